// SPDX-License-Identifier: BSD-2-Clause
// End-to-end tests of how audioconv reads its inputs and its command line: file layouts that the
// eight positions cannot express and --in-mask replacing them, AIFF channel maps, matrix and rate
// options, and AES3 streams that end inside a frame.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

using tooltest::PrintTo;

namespace fs = std::filesystem;
using tooltest::quote;
using tooltest::readFile;
using tooltest::RunResult;
using tooltest::writeBytes;

class AudioconvInputTest : public tooltest::ToolFolderTest {
protected:
    RunResult run(const std::vector<std::string>& args) const {
        std::string command = "cd " + quote(dir_.string()) + " && " + quote(AUDIOCONV_BINARY);
        for (const std::string& a : args) {
            command += ' ';
            command += quote(a);
        }
        command += " >" + quote((dir_ / "stdout.txt").string()) + " 2>" +
                   quote((dir_ / "stderr.txt").string());
        RunResult r;
        const int status = std::system(command.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(dir_ / "stdout.txt");
        r.err = readFile(dir_ / "stderr.txt");
        return r;
    }

    bool exists(const std::string& name) const { return fs::exists(path(name)); }

};

void put16le(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32le(std::vector<uint8_t>& b, uint32_t v) {
    put16le(b, v & 0xFFFFu);
    put16le(b, v >> 16);
}
void put16be(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32be(std::vector<uint8_t>& b, uint32_t v) {
    put16be(b, v >> 16);
    put16be(b, v & 0xFFFFu);
}
void putTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));  // g++ 12 at -O3 warns
}                                                                          // falsely on insert

// 16-bit samples, a different ramp in each channel.
std::vector<int16_t> rampSamples(unsigned channels, unsigned frames) {
    std::vector<int16_t> s;
    for (unsigned i = 0; i < frames; ++i) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            s.push_back(static_cast<int16_t>(static_cast<int>(ch * 4000 + i * 37) - 16000));
        }
    }
    return s;
}

// A 16-bit WAVE_FORMAT_EXTENSIBLE file with the given speaker mask, written byte by byte so that
// any mask can be tried (libsndfile writes only the masks it can make from a channel map).
std::vector<uint8_t> wavex(unsigned channels, uint32_t mask, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b;
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    putTag(b, "RIFF");
    put32le(b, 4 + 8 + 40 + 8 + data_bytes);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32le(b, 40);
    put16le(b, 0xFFFE);
    put16le(b, channels);
    put32le(b, 48000);
    put32le(b, 48000 * 2 * channels);
    put16le(b, 2 * channels);
    put16le(b, 16);
    put16le(b, 22);
    put16le(b, 16);
    put32le(b, mask);
    const uint8_t pcm_guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), pcm_guid, pcm_guid + 16);
    putTag(b, "data");
    put32le(b, data_bytes);
    for (int16_t s : samples) put16le(b, static_cast<uint16_t>(s));
    return b;
}

// A 16-bit 48 kHz AIFF file with a CHAN chunk that names its layout by a tag only (as ffmpeg
// writes a 5.1 file: no channel descriptions follow).
std::vector<uint8_t> aiffWithChanChunk(unsigned channels, uint32_t layout_tag,
                                       const std::vector<int16_t>& samples) {
    std::vector<uint8_t> body;
    putTag(body, "AIFF");
    putTag(body, "CHAN");
    put32be(body, 12);
    put32be(body, layout_tag);
    put32be(body, 0);  // channel bitmap
    put32be(body, 0);  // number of channel descriptions
    putTag(body, "COMM");
    put32be(body, 18);
    put16be(body, channels);
    put32be(body, static_cast<uint32_t>(samples.size() / channels));
    put16be(body, 16);
    const uint8_t rate48k[10] = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    body.insert(body.end(), rate48k, rate48k + 10);
    putTag(body, "SSND");
    put32be(body, static_cast<uint32_t>(8 + samples.size() * 2));
    put32be(body, 0);
    put32be(body, 0);
    for (int16_t s : samples) put16be(body, static_cast<uint16_t>(s));
    std::vector<uint8_t> b;
    putTag(b, "FORM");
    put32be(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

struct WavContents {
    int channels = 0;
    uint32_t wave_mask = 0;  // 0 when the file is not WAVE_FORMAT_EXTENSIBLE
    std::vector<int16_t> samples;
};

WavContents readWav(const fs::path& file) {
    WavContents w;
    SF_INFO info = {};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << file << ": " << sf_strerror(nullptr);
    if (f == nullptr) return w;
    w.channels = info.channels;
    w.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_short(f, w.samples.data(), info.frames);
    sf_close(f);
    const std::string bytes = readFile(file);
    if (bytes.size() > 44 && static_cast<uint8_t>(bytes[20]) == 0xFE &&
        static_cast<uint8_t>(bytes[21]) == 0xFF) {
        std::memcpy(&w.wave_mask, bytes.data() + 40, 4);
    }
    return w;
}

// ---- File layouts the eight positions cannot express ------------------------------------------

struct UnplaceableCase {
    const char* name;
    unsigned channels;
    uint32_t file_mask;  // WAVE speaker bits
    const char* why;     // part of the refusal
    const char* in_mask;
    uint32_t written_mask;  // the WAVE mask of the converted file
};

class UnplaceableLayoutTest : public AudioconvInputTest,
                              public ::testing::WithParamInterface<UnplaceableCase> {};

// Without --in-mask the file is refused with a hint to give one; with it the file converts under
// the given layout (the file's own map is not used), and info describes the file either way.
TEST_P(UnplaceableLayoutTest, InMaskReplacesTheFilesLayout) {
    const UnplaceableCase& c = GetParam();
    const std::vector<int16_t> samples = rampSamples(c.channels, 500);
    writeBytes(path("in.wav"), wavex(c.channels, c.file_mask, samples));

    const RunResult refused = run({"convert", "in.wav", "out.wav"});
    EXPECT_EQ(refused.code, 3) << refused.err;
    EXPECT_NE(refused.err.find(c.why), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("give the layout with --in-mask"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(exists("out.wav"));

    const RunResult info = run({"info", "in.wav"});
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("layout:     not representable"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(c.why), std::string::npos) << info.out;

    const RunResult converted = run({"convert", "in.wav", "out.wav", "--in-mask", c.in_mask, "-q"});
    ASSERT_EQ(converted.code, 0) << converted.err;
    const WavContents out = readWav(path("out.wav"));
    EXPECT_EQ(out.channels, static_cast<int>(c.channels));
    EXPECT_EQ(out.wave_mask, c.written_mask);
    EXPECT_EQ(out.samples, samples);  // same layout in and out: passed through unchanged
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnplaceableLayoutTest,
    ::testing::Values(
        // FL FR FC BC
        UnplaceableCase{"FourWithBackCentre", 4, 0x107, "channel 4 is for back centre",
                        "FL+FR+FC+BL", 0x17},
        // FL FR FC LFE BC SL SR
        UnplaceableCase{"SixPointOne", 7, 0x70F, "channel 5 is for back centre", "7.0", 0x637},
        // FL FR FC BL BR BC
        UnplaceableCase{"Hexagonal", 6, 0x137, "channel 6 is for back centre", "5.1", 0x3F},
        // a mask with fewer speakers than channels
        UnplaceableCase{"MaskShorterThanChannels", 6, 0x3, "channel 3 is for an unnamed speaker",
                        "0x3F", 0x3F}),
    [](const ::testing::TestParamInfo<UnplaceableCase>& info) { return info.param.name; });

// libsndfile claims a channel map for an AIFF CHAN chunk without reading one, so the tool never
// asks: the file takes the default layout, and info and convert say why.
TEST_F(AudioconvInputTest, AiffTakesTheDefaultLayoutForItsChannels) {
    const std::vector<int16_t> samples = rampSamples(6, 700);
    writeBytes(path("in.aiff"), aiffWithChanChunk(6, 0x00790006, samples));

    const RunResult info = run({"info", "in.aiff"});
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("layout:     0x3F (5.1: FL FR FC LFE BL BR), the default (AIFF "
                            "channel maps are not read)"),
              std::string::npos)
        << info.out;

    const RunResult converted = run({"convert", "in.aiff", "out.wav"});
    ASSERT_EQ(converted.code, 0) << converted.err;
    EXPECT_NE(converted.err.find("AIFF channel maps are not read; the input takes the default "
                                 "layout for 6 channels"),
              std::string::npos)
        << converted.err;
    const WavContents out = readWav(path("out.wav"));
    EXPECT_EQ(out.wave_mask, 0x3Fu);
    EXPECT_EQ(out.samples, samples);

    // --in-mask still sets the layout, and then there is nothing to note.
    const RunResult masked = run({"convert", "in.aiff", "side.wav", "--in-mask", "0xCF"});
    ASSERT_EQ(masked.code, 0) << masked.err;
    EXPECT_EQ(masked.err.find("AIFF channel maps"), std::string::npos) << masked.err;
    EXPECT_EQ(readWav(path("side.wav")).wave_mask, 0x60Fu);
}

// ---- FLAC layouts ---------------------------------------------------------------------------------

// FLAC files carry a layout other than FLAC's default as the WAVE mask in the Vorbis comment
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK (ffmpeg and flac write it); it maps as a WAV file's mask does.
TEST_F(AudioconvInputTest, AFlacFilesChannelMaskTagGivesItsLayout) {
    if (std::system("command -v metaflac > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "metaflac is not installed";
    }
    struct Case {
        const char* tag;
        unsigned channels;
        int code;
        const char* layout;  // part of info's layout line, or of the refusal
    };
    const Case cases[] = {
        {"0xf", 4, 0, "layout:     0x0F (FL FR FC LFE)\n"},
        {"0x3f", 6, 0, "layout:     0x3F (5.1: FL FR FC LFE BL BR)\n"},
        {"0x60F", 6, 0, "layout:     0xCF (FL FR FC LFE SL SR)\n"},  // 5.1 with side speakers
        {"0x7", 4, 3, "its WAVEFORMATEXTENSIBLE_CHANNEL_MASK tag 0x7 names 3 speakers for 4 "
                      "channels; give the layout with --in-mask"},
        {"0x107", 4, 3, "channel 4 is for back centre"},
        {"none", 4, 0, "layout:     0x33 (quad: FL FR BL BR), the default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        fs::remove(path("in.flac"));
        std::vector<int32_t> samples(100 * c.channels, 0);
        tooltest::writeSoundFile(path("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, c.channels,
                                 48000, samples);
        if (std::string(c.tag) != "none") {
            ASSERT_EQ(std::system(("metaflac --set-tag=WAVEFORMATEXTENSIBLE_CHANNEL_MASK=" +
                                   std::string(c.tag) + " " + quote(path("in.flac").string()))
                                      .c_str()),
                      0);
        }
        const RunResult info = run({"info", "in.flac"});
        EXPECT_NE(info.out.find(c.layout), std::string::npos) << info.out;
        const RunResult converted = run({"convert", "in.flac", "out.wav", "-q"});
        EXPECT_EQ(converted.code, c.code) << converted.err;
        if (c.code != 0) {
            EXPECT_NE(converted.err.find(c.layout), std::string::npos) << converted.err;
        }
        fs::remove(path("out.wav"));
    }
}

// ---- Command-line values refused ----------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;
};

class RefusedOptionTest : public AudioconvInputTest,
                          public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RefusedOptionTest, UsageErrorAndNoOutput) {
    const UsageCase& c = GetParam();
    writeBytes(path("in.wav"), wavex(2, 0x3, rampSamples(2, 100)));
    std::ofstream(path("nine.txt")) << "1 0 0 0 0 0 0 0\n0 1 0 0 0 0 0 0 0\n";
    std::ofstream(path("comments.txt")) << "# nothing but a comment\n\n";
    std::vector<std::string> args = {"convert", "in.wav", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // CLI11's errors too are one line in the tool's own form.
    EXPECT_EQ(r.err.rfind("audioconv: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(exists("out.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptionTest,
    ::testing::Values(
        UsageCase{"NineGains",
                  {"-c", "1", "--matrix", "1 0 0 0 0 0 0 0 5"},
                  "matrix row 1 has 9 gains; a row holds exactly eight"},
        UsageCase{"SevenGains",
                  {"-c", "1", "--matrix", "1 0 0 0 0 0 0; 1 0 0 0 0 0 0 0"},
                  "matrix row 1 has 7 gains"},
        UsageCase{"NineGainsInAFile",
                  {"-c", "2", "--matrix-file", "nine.txt"},
                  "matrix row 2 has 9 gains"},
        UsageCase{"EmptyMatrix", {"-c", "1", "--matrix", ""}, "empty matrix"},
        UsageCase{"BlankMatrix", {"-c", "1", "--matrix", " ; "}, "empty matrix"},
        UsageCase{"MatrixFileWithoutRows",
                  {"-c", "1", "--matrix-file", "comments.txt"},
                  "empty matrix"},
        UsageCase{"EmptyMask", {"--mask", ""}, "empty channel mask"},
        UsageCase{"EmptyInMask", {"--in-mask", ""}, "empty channel mask"},
        UsageCase{"ZeroRate", {"-r", "0"}, "--rate: 0 is outside 1 to 2147483647 Hz"},
        UsageCase{"NegativeRate", {"--rate", "-48000"}, "--rate"},
        UsageCase{"FractionalRate", {"--rate", "44100.5"}, "44100.5 is not a whole number of Hz"},
        UsageCase{"RateWithoutValue", {"--rate"}, "--rate: the value is missing"},
        UsageCase{"GainNotANumber", {"--gain", "loud"}, "--gain: loud is not a number"},
        UsageCase{"GainOutOfRange", {"--gain", "61"}, "--gain: 61 is outside -120 to 60 dB"},
        UsageCase{"ChannelsOutOfRange", {"-c", "9"}, "--channels: 9 is outside 1 to 8"},
        UsageCase{"InRateAgainstTheHeader",
                  {"--in-rate", "44100"},
                  "--in-rate 44100 applies to raw input only; in.wav (WAV 16-bit) says 48000 Hz: "
                  "leave --in-rate out"},
        UsageCase{"InBitsAgainstTheHeader", {"--in-bits", "24"}, "in.wav (WAV 16-bit) says 16 bits"},
        UsageCase{"InChannelsAgainstTheHeader", {"--in-channels", "6"}, "says 2 channels"},
        UsageCase{"UnknownOption",
                  {"--foo"},
                  "audioconv: the following argument was not expected: --foo (audioconv "
                  "convert --help)\n"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

TEST_F(AudioconvInputTest, RawValuesThatAgreeWithAFileAreAcceptedAndAFileReadAsRawIsNamed) {
    writeBytes(path("in.wav"), wavex(2, 0x3, rampSamples(2, 100)));
    const RunResult agreeing = run({"convert", "in.wav", "out.wav", "--in-rate", "48000",
                                    "--in-bits", "16", "--in-channels", "2", "-q"});
    EXPECT_EQ(agreeing.code, 0) << agreeing.err;
    const RunResult info = run({"info", "in.wav", "--in-rate", "96000"});
    EXPECT_EQ(info.code, 2);
    EXPECT_NE(info.err.find("says 48000 Hz"), std::string::npos) << info.err;

    // --in-format reads any file as a raw stream, as asked, and says what the file looks like.
    const RunResult raw = run({"convert", "in.wav", "raw.wav", "--in-format", "pcm"});
    EXPECT_EQ(raw.code, 0) << raw.err;
    EXPECT_NE(raw.err.find("warning: in.wav: it begins as a WAV file does, yet is read as raw pcm "
                           "16-bit, header and all"),
              std::string::npos)
        << raw.err;
    EXPECT_EQ(run({"convert", "in.wav", "out.raw", "-q"}).code, 0);
    const RunResult plain = run({"convert", "out.raw", "back.wav", "--in-rate", "44100"});
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(plain.err.find("warning"), std::string::npos) << plain.err;
}

// ---- AES3 streams that end inside a frame -------------------------------------------------------

// Stereo 16-bit AES3: a packet of two 5-byte frames, then `tail` more bytes.
std::vector<uint8_t> aes3Stream(const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> b = {0x00, 0x0A, 0x00, 0x00};
    b.insert(b.end(), 10, 0x00);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

TEST_F(AudioconvInputTest, InfoAndConvertAgreeOnAnAes3StreamThatEndsInsideAFrame) {
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        int code;
        const char* trailing;  // info's line, or null when there is none
        const char* frames = "frames:     2\n";
    };
    const std::vector<uint8_t> cut_packet = {0xFF, 0xFF, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Case cases[] = {
        {"whole", {}, 0, nullptr},
        {"inside a frame", {0x00, 0x05, 0x00, 0x00, 0x11, 0x22}, 5, "trailing:   2 bytes"},
        {"inside a header", {0x00, 0x05}, 5, "trailing:   2 bytes"},
        {"a packet cut short", cut_packet, 5, "65525 more payload bytes", "frames:     4\n"},
        {"a header alone", {0x00, 0x0A, 0x00, 0x00}, 5, "10 more payload bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("s.aes3"), aes3Stream(c.tail));
        const RunResult info = run({"info", "s.aes3"});
        EXPECT_EQ(info.code, c.code) << info.out;
        EXPECT_NE(info.out.find(c.frames), std::string::npos) << info.out;
        if (c.trailing != nullptr) {
            EXPECT_NE(info.out.find(c.trailing), std::string::npos) << info.out;
        } else {
            EXPECT_EQ(info.out.find("trailing:"), std::string::npos) << info.out;
        }
        const RunResult converted = run({"convert", "s.aes3", "out.wav", "-q"});
        EXPECT_EQ(converted.code, c.code) << converted.err;
        EXPECT_EQ(exists("out.wav"), c.code == 0);
        // As for other partial inputs, --ignore-partial converts what is whole, with a warning.
        const RunResult ignored = run({"convert", "s.aes3", "out.wav", "--ignore-partial"});
        EXPECT_EQ(ignored.code, 0) << ignored.err;
        EXPECT_EQ(ignored.err.find("warning") != std::string::npos, c.code != 0) << ignored.err;
        fs::remove(path("out.wav"));
    }
}

}  // namespace
