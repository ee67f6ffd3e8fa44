// SPDX-License-Identifier: BSD-2-Clause
// End-to-end tests of the audioconv binary: real files in and out, compared with what the library
// produces for the same input through its C API, plus pipes, bad inputs and the progress bar.
#include <audio_converter.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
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
using tooltest::readBytes;
using tooltest::readFile;
using tooltest::RunResult;
using tooltest::writeBytes;
using tooltest::readSoundFile;
using tooltest::SoundFile;
using tooltest::writeSoundFile;
using tooltest::libraryConvert;
using tooltest::settings;

// Base fixture for the tests below. run() and shell() start the real binary as a child process
// inside the fixture's folder dir_, so names in the arguments are relative to that folder, and
// both return exit code, standard output and standard error together. filesLeft() then shows what
// the run left on disk.
class AudioconvTest : public tooltest::ToolFolderTest {
protected:
    // Runs the tool in the test's folder; `redirect` may add "< in" or "> out" parts.
    RunResult run(const std::vector<std::string>& args, const std::string& redirect = "") const {
        std::string command = quote(AUDIOCONV_BINARY);
        // Each argument is quoted on its own, so patterns such as out_%d_%s.raw or names with
        // spaces reach the tool unchanged. The redirect part is appended without quotes because
        // the shell has to interpret its < and > signs.
        for (const std::string& a : args) {
            command += ' ';  // appended apart: g++ 12 at -O3 warns falsely on " " + string
            command += quote(a);
        }
        return shell(command + " " + redirect);
    }

    // Runs a shell command in the test's folder; its standard error (and standard output, unless
    // the command redirects it) is kept.
    RunResult shell(const std::string& given) const {
        // The cd happens in the child shell, so the working directory of the test process never
        // changes. In a list or pipeline, the 2> binds to the last command only.
        std::string command = "cd " + quote(dir_.string()) + " && " + given + " 2>" +
                              quote((dir_ / "stderr.txt").string());
        // A > anywhere in the text counts as a redirection, even inside quotes, and then
        // stdout.txt is not created and r.out does not hold the command's output. The 2> added
        // above is not looked at, since only the given text is searched.
        if (given.find('>') == std::string::npos) {
            command += " >" + quote((dir_ / "stdout.txt").string());
        }
        // Without this, a command that redirects its own output would leave the stdout.txt of an
        // earlier run in place, and its text would be taken for the output of this one.
        fs::remove(dir_ / "stdout.txt");
        RunResult r;
        const int status = std::system(command.c_str());
        // An exit code lies between 0 and 255, so -1 cannot be confused with one: it means that
        // the shell did not end by a normal exit.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(dir_ / "stdout.txt");
        r.err = readFile(dir_ / "stderr.txt");
        return r;
    }

    // Only the named files remain: no output and no temporary file was left behind.
    std::vector<std::string> filesLeft() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            // These two are the capture files of shell(), not products of the tool, so they are
            // left out of the comparison.
            if (n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
        }
        // The order of directory_iterator is unspecified; sorting lets two listings be compared as
        // vectors.
        std::sort(names.begin(), names.end());
        return names;
    }

};

// ---- Test material --------------------------------------------------------------------------

// A deterministic signal with full-scale corners: a sine per channel plus a little noise, at the
// given depth, left-justified in 32 bits.
std::vector<int32_t> testSignal(unsigned channels, size_t frames, unsigned bits) {
    // Samples are interleaved: frame i holds its channels at i * channels + ch, the layout that
    // pcmBytes() and the sound file helpers are fed with.
    std::vector<int32_t> samples(channels * frames);
    // The fixed seed makes each call with the same arguments return the same samples, so the tool
    // and the library reference can be given identical input.
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            // A linear congruential step; the unsigned product wraps modulo 2^32 by definition, so
            // the sequence is the same on every platform.
            noise = noise * 1664525u + 1013904223u;
            // noise >> 8 has 24 bits, so dividing by 8388608 and subtracting 1 gives a value from
            // -1 to just under 1. The sum therefore stays within 0.6 + 0.2 = 0.8 in magnitude, and
            // the cast to int32_t below cannot overflow.
            const double v = 0.6 * std::sin(0.01 * (ch + 1) * static_cast<double>(i)) +
                             0.2 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            // The size of one quantization step in 32-bit terms: 65536 for 16 bits, 256 for 24.
            // Rounding down to a multiple of it clears the low bits, so a trip through a file of
            // that depth loses nothing. At 16 bits, v = 0.5 gives 1073741823.5 / 65536 = 16383.99,
            // floored to 16383, which is stored as 0x3FFF0000.
            const double step = std::ldexp(1.0, 32 - static_cast<int>(bits));
            samples[i * channels + ch] =
                static_cast<int32_t>(std::floor(v * 2147483647.0 / step) * step);
        }
    }
    return samples;
}

// Left-justified samples as little-endian pcm bytes of the given depth (8-bit unsigned).
std::vector<uint8_t> pcmBytes(const std::vector<int32_t>& samples, unsigned bits) {
    std::vector<uint8_t> bytes;
    for (int32_t x : samples) {
        // The cast to unsigned comes first so that the shift brings in zeros rather than copies of
        // the sign. For 16 bits 0x12340000 becomes 0x1234 and goes out as the bytes 34 12. bits
        // has to be 8, 16, 24 or 32, as the loop below writes bits / 8 whole bytes.
        uint32_t v = static_cast<uint32_t>(x) >> (32 - bits);
        // Flipping the top bit turns signed values into the unsigned form of 8-bit pcm: silence
        // 0x00 becomes 0x80, and the lowest value 0x80 becomes 0x00.
        if (bits == 8) v ^= 0x80u;
        for (unsigned b = 0; b < bits / 8; ++b) bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    return bytes;
}

// The inverse of pcmBytes(): it turns packed little-endian bytes back into left-justified samples,
// so that output of different depths can be compared in one form.
std::vector<int32_t> samplesOfPcm(const std::vector<uint8_t>& bytes, unsigned bits) {
    std::vector<int32_t> samples;
    const unsigned width = bits / 8;
    // Bytes at the end that do not fill a sample are ignored, and the condition also keeps bytes[i
    // + b] inside the vector.
    for (size_t i = 0; i + width <= bytes.size(); i += width) {
        uint32_t v = 0;
        for (unsigned b = 0; b < width; ++b) v |= static_cast<uint32_t>(bytes[i + b]) << (8 * b);
        if (bits == 8) v ^= 0x80u;
        // No sign extension is needed, because the shift moves the sample's sign bit to bit 31. At
        // 24 bits the bytes 56 34 12 form 0x123456 and then 0x12345600.
        samples.push_back(static_cast<int32_t>(v << (32 - bits)));
    }
    return samples;
}

// ---- Containers ------------------------------------------------------------------------------

struct ContainerCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    const char* input;  // written by the test with libsndfile
    // The container and subtype flags of libsndfile. The test takes its input depth from the
    // subtype: 24 for PCM_24 and 16 for anything else.
    int input_format;
    unsigned in_channels;
    int in_rate;
    const char* output;
    // Extra command line arguments. The reference conversion is built from the out_ fields below
    // and not from these strings, so the two have to describe the same output; changing one means
    // changing the other.
    std::vector<std::string> options;
    unsigned out_channels;
    uint32_t out_mask;  // 0: the input's
    // Not read for float output, where the reference is set to 32 bits.
    unsigned out_bits;
    uint32_t out_rate;
    bool out_float;
};

class ContainerTest : public AudioconvTest, public ::testing::WithParamInterface<ContainerCase> {};

// The input samples take two routes: through a file, the tool and a second file, and directly
// through the library as bytes. The results have to match exactly, with no tolerance, so a fault
// in reading, settings or writing shows as a difference.
TEST_P(ContainerTest, OutputEqualsTheLibrarysConversionOfTheSameInput) {
    const ContainerCase& c = GetParam();
    const unsigned in_bits = (c.input_format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 24 : 16;
    // Enough frames to need several calls when there are many channels. With 6 channels a call
    // takes 65536 / 24 = 2730 frames, so the input is split into 2730, 2730 and 540; in stereo a
    // call takes 8192 and one is enough.
    const size_t frames = 6000;
    const std::vector<int32_t> input = testSignal(c.in_channels, frames, in_bits);
    writeSoundFile(path(c.input), c.input_format, c.in_channels, c.in_rate, input);

    std::vector<std::string> args = {"convert", c.input, c.output, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;

    // The reference feeds the file's own depth, in the tool's calls of 65536 / (4 x channels)
    // frames.
    AudioConverterSettings s =
        settings(c.in_channels, in_bits, AUDIO_CONVERTER_PCM, static_cast<uint32_t>(c.in_rate));
    s.out_channels = static_cast<uint8_t>(c.out_channels);
    s.out_channel_mask = c.out_mask;
    s.out_bits = static_cast<uint8_t>(c.out_float ? 32 : c.out_bits);
    s.out_format = c.out_float ? AUDIO_CONVERTER_FLOAT : AUDIO_CONVERTER_PCM;
    s.out_sample_rate = c.out_rate;
    const size_t call_frames = 65536 / (4 * c.in_channels);
    // The last argument is the size of a call in bytes and covers whole frames: 6 channels at 24
    // bits give 2730 * 6 * 3 = 49140.
    const std::vector<uint8_t> expected =
        libraryConvert(s, pcmBytes(input, in_bits), call_frames * c.in_channels * in_bits / 8);

    const SoundFile out = readSoundFile(path(c.output), c.out_float);
    EXPECT_EQ(out.info.channels, static_cast<int>(c.out_channels));
    EXPECT_EQ(out.info.samplerate, static_cast<int>(c.out_rate));
    if (c.out_float) {
        // The library returns bytes, so they are copied into real floats rather than read through
        // a cast pointer.
        std::vector<float> floats(expected.size() / 4);
        std::memcpy(floats.data(), expected.data(), expected.size());
        // The sizes must agree before memcmp, which would otherwise read past the shorter buffer.
        // Comparing bytes is stricter than ==, as it also tells 0.0 from -0.0.
        ASSERT_EQ(out.floats.size(), floats.size());
        EXPECT_EQ(0, std::memcmp(out.floats.data(), floats.data(), expected.size()));
    } else {
        const std::vector<int32_t> want = samplesOfPcm(expected, c.out_bits);
        ASSERT_EQ(out.samples.size(), want.size());
        EXPECT_EQ(out.samples, want);
    }
}

// An option left out means that the output is expected to keep the input's value: FlacTo96kRf64
// passes no --bits and expects 16. out_mask is set in the cases where the channel count changes,
// 0x3F for six channels and 0x03 for two. The two cases that reduce channels, 6 to 2 and 8 to 6,
// pass --mix library, because the reference is given no matrix here.
INSTANTIATE_TEST_SUITE_P(
    Files, ContainerTest,
    ::testing::Values(ContainerCase{"WavStereoTo51At441k",
                                    "in.wav",
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                    2,
                                    48000,
                                    "out.wav",
                                    {"--rate", "44100", "--bits", "24", "--channels", "6"},
                                    6,
                                    0x3F,
                                    24,
                                    44100,
                                    false},
                      ContainerCase{"FlacTo96kRf64",
                                    "in.flac",
                                    SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                    2,
                                    48000,
                                    "out.rf64",
                                    {"--rate", "96000"},
                                    2,
                                    0,
                                    16,
                                    96000,
                                    false},
                      ContainerCase{"Wav51DownmixToAiff",
                                    "in.wav",
                                    SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
                                    6,
                                    44100,
                                    "out.aiff",
                                    {"--channels", "2", "--bits", "16", "--rate", "48000",
                                     "--mix", "library"},
                                    2,
                                    0x03,
                                    16,
                                    48000,
                                    false},
                      ContainerCase{"W64ToFloatCaf",
                                    "in.w64",
                                    SF_FORMAT_W64 | SF_FORMAT_PCM_16,
                                    2,
                                    48000,
                                    "out.caf",
                                    {"--format", "float", "--rate", "32000"},
                                    2,
                                    0,
                                    32,
                                    32000,
                                    true},
                      ContainerCase{"CafTo8BitWav",
                                    "in.caf",
                                    SF_FORMAT_CAF | SF_FORMAT_PCM_24,
                                    1,
                                    22050,
                                    "out.wav",
                                    {"--bits", "8"},
                                    1,
                                    0,
                                    8,
                                    22050,
                                    false},
                      ContainerCase{"Rf64ToW64",
                                    "in.rf64",
                                    SF_FORMAT_RF64 | SF_FORMAT_PCM_16,
                                    8,
                                    48000,
                                    "out.w64",
                                    {"--mask", "5.1", "--rate", "24000", "--mix", "library"},
                                    6,
                                    0x3F,
                                    16,
                                    24000,
                                    false},
                      ContainerCase{"AiffToFlac24",
                                    "in.aiff",
                                    SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                    4,
                                    48000,
                                    "out.flac",
                                    {"--bits", "24", "--rate", "44100"},
                                    4,
                                    0,
                                    24,
                                    44100,
                                    false}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return info.param.name; });

// ---- Raw formats -----------------------------------------------------------------------------

struct RawCase {
    // The format's name on the command line; code is the library's constant for the same format.
    // The test sends one to the tool and the other to the reference, so both have to name the same
    // thing.
    const char* format;
    int code;
    unsigned bits;
};

// GoogleTest finds this overload by argument lookup and uses it to describe the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.format << ' ' << c.bits << " bits"; }

class RawFormatTest : public AudioconvTest, public ::testing::WithParamInterface<RawCase> {};

// A WAV goes out as the raw format and comes back; both directions equal the library's own bytes.
TEST_P(RawFormatTest, RawOutputAndInputEqualTheLibrarysBytes) {
    const RawCase& c = GetParam();
    const size_t frames = 5001;  // odd: the pair formats hold the last frame back
    const std::vector<int32_t> input = testSignal(2, frames, 16);
    writeSoundFile(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, input);
    const std::string bits = std::to_string(c.bits);

    // Each conversion option here has its counterpart in to_raw below, including the frame size of
    // 3000, and the two must be changed together.
    RunResult r = run({"convert", "in.wav", "out.raw", "--format", c.format, "--bits", bits,
                       "--rate", "44100", "--frame-size", "3000", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    AudioConverterSettings to_raw = settings(2, 16, AUDIO_CONVERTER_PCM, 48000);
    to_raw.out_format = static_cast<uint8_t>(c.code);
    to_raw.out_bits = static_cast<uint8_t>(c.bits);
    to_raw.out_sample_rate = 44100;
    to_raw.out_frame_size = 3000;
    // 16384 * 4 is 65536 bytes, more than the 5001 * 4 = 20004 bytes of input, so the library gets
    // everything in one call. The tool's 8192 stereo frames per call hold it all as well.
    const std::vector<uint8_t> raw = libraryConvert(to_raw, pcmBytes(input, 16), 16384 * 4);
    if (c.code == AUDIO_CONVERTER_AES3) {
        // The tool packs the library's frames anew into packets of one --frame-size each (the
        // packets are checked in audioconv_output_test.cpp); the frames are the library's.
        auto payload = [](const std::vector<uint8_t>& s) {
            std::vector<uint8_t> p;
            // Each packet starts with a header of 4 bytes whose first two give the payload length,
            // high byte first. 00 0A means 10 bytes, so at moves from 0 to 14. The loop advances
            // inside its body, by at least the 4 header bytes, so it ends even on empty payloads.
            for (size_t at = 0; at + 4 <= s.size();) {
                // The length is capped at what remains, so a shortened last packet cannot lead
                // past the end. The loop condition guarantees at least 4 bytes from at, which
                // keeps the subtraction from wrapping.
                const size_t n = std::min<size_t>(static_cast<size_t>(s[at]) << 8 | s[at + 1],
                                                  s.size() - at - 4);
                p.insert(p.end(), s.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         s.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
                at += 4 + n;
            }
            return p;
        };
        EXPECT_EQ(payload(readBytes(path("out.raw"))), payload(raw));
    } else {
        EXPECT_EQ(readBytes(path("out.raw")), raw);
    }

    // Blocks of 1000 bytes do not fit every frame size: a stereo frame of 24-bit pcm has 6 bytes,
    // and 1000 = 166 * 6 + 4, so blocks end inside a frame and the rest has to be carried over. No
    // channel count is passed, while the reference assumes 2.
    r = run({"convert", "out.raw", "back.wav", "--in-format", c.format, "--in-bits", bits,
             "--in-rate", "44100", "--format", "pcm", "--bits", "32", "--block-bytes", "1000",
             "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    AudioConverterSettings from_raw = settings(2, c.bits, c.code, 44100);
    from_raw.out_format = AUDIO_CONVERTER_PCM;
    from_raw.out_bits = 32;
    // The reference decodes the library's own bytes in calls of the same 1000 bytes. For AES3 the
    // tool reads its own packets instead, which may be divided differently, yet the decoded
    // samples have to be equal.
    const std::vector<int32_t> want = samplesOfPcm(libraryConvert(from_raw, raw, 1000), 32);
    const SoundFile back = readSoundFile(path("back.wav"));
    EXPECT_EQ(back.samples, want);
    // Guards against two empty results passing as equal. 5001 frames at 48000 Hz become about 4594
    // at 44100 Hz, or some 9189 samples, so 8000 leaves room for what the formats hold back.
    EXPECT_GT(want.size(), 2 * 4000u);
}

INSTANTIATE_TEST_SUITE_P(Formats, RawFormatTest,
                         ::testing::Values(RawCase{"pcm", AUDIO_CONVERTER_PCM, 8},
                                           RawCase{"pcm", AUDIO_CONVERTER_PCM, 24},
                                           RawCase{"pcm", AUDIO_CONVERTER_PCM, 32},
                                           RawCase{"pcm-split", AUDIO_CONVERTER_PCM_SPLIT, 20},
                                           RawCase{"pcm-split", AUDIO_CONVERTER_PCM_SPLIT, 24},
                                           RawCase{"pcm-be", AUDIO_CONVERTER_PCM_BE, 16},
                                           RawCase{"pcm-be", AUDIO_CONVERTER_PCM_BE, 20},
                                           RawCase{"aes3", AUDIO_CONVERTER_AES3, 16},
                                           RawCase{"aes3", AUDIO_CONVERTER_AES3, 24},
                                           RawCase{"float", AUDIO_CONVERTER_FLOAT, 32}),
                         [](const ::testing::TestParamInfo<RawCase>& info) {
                             std::string n =
                                 std::string(info.param.format) + std::to_string(info.param.bits);
                             // Test names may not contain a hyphen, so pcm-be with 16 bits becomes
                             // pcmbe16. The names stay unique without it.
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

// ---- Pipes -----------------------------------------------------------------------------------

TEST_F(AudioconvTest, StandardInputAndOutputGiveTheSameBytesAsFiles) {
    const std::vector<int32_t> input = testSignal(2, 7000, 16);
    writeBytes(path("in.raw"), pcmBytes(input, 16));
    // Both runs share these options, so the file names and the redirection are the only things
    // that differ between them.
    const std::vector<std::string> options = {"--in-format", "pcm",   "--in-bits", "16",
                                              "--in-rate",   "48000", "--rate",    "96000",
                                              "--format",    "float", "--quiet"};
    std::vector<std::string> files = {"convert", "in.raw", "files.raw"};
    files.insert(files.end(), options.begin(), options.end());
    ASSERT_EQ(run(files).code, 0);
    std::vector<std::string> pipe = {"convert", "-", "-"};
    pipe.insert(pipe.end(), options.begin(), options.end());
    const RunResult r = run(pipe, "< in.raw > piped.raw");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readBytes(path("piped.raw")), readBytes(path("files.raw")));
    // The full length would be 7000 frames * 2 for the doubled rate * 2 channels * 4 bytes =
    // 112000 bytes. The 64 bytes of slack are 8 stereo float frames, and the check keeps two empty
    // outputs from passing as equal.
    EXPECT_GT(readBytes(path("files.raw")).size(), 7000u * 2 * 2 * 4 - 64);

    // A WAV read from a pipe converts as the file does.
    writeSoundFile(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, input);
    // With no options the depth, rate and channels stay those of the WAV, so the raw output must
    // be the input's pcm bytes with no header, as the last check below confirms.
    ASSERT_EQ(run({"convert", "in.wav", "wav.raw", "--quiet"}).code, 0);
    ASSERT_EQ(run({"convert", "-", "-", "--quiet"}, "< in.wav > wavpipe.raw").code, 0);
    EXPECT_EQ(readBytes(path("wavpipe.raw")), readBytes(path("wav.raw")));
    EXPECT_EQ(readBytes(path("wav.raw")), pcmBytes(input, 16));
}

// ---- Bad input -------------------------------------------------------------------------------

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    // The expected exit status. In the table, 2 goes with a malformed pattern, 3 with an input
    // that cannot be opened, 4 with refused settings, 5 with broken data inside the input and 6
    // with an output that cannot be created.
    int code;
    // A part of the expected error text; it is searched for anywhere in standard error.
    const char* message;
};

class BadInputTest : public AudioconvTest, public ::testing::WithParamInterface<BadCase> {};

// All the input files are made for each case, whichever one it uses, so that the listing taken
// before the run differs from the one after it only by what the tool itself left behind.
TEST_P(BadInputTest, ClearMessageExitCodeAndNoOutput) {
    const BadCase& c = GetParam();
    writeSoundFile(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000,
                   testSignal(2, 3000, 16));
    // 1000 stereo 16-bit frames of 4 bytes and 3 bytes more, the remainder named in the
    // PartialFrame message.
    writeBytes(path("odd.raw"), std::vector<uint8_t>(4003, 0));
    writeBytes(path("garbage.wav"), std::vector<uint8_t>(1000, 0x55));
    // Two good stereo 16-bit AES3 packets of 2 frames, then one that claims 24 bits.
    std::vector<uint8_t> aes3;
    for (int p = 0; p < 3; ++p) {
        // The first two bytes announce 10 bytes of payload, so a packet takes 14 bytes and the
        // third header starts at byte 2 * 14 = 28. BadAes3Header reads blocks of 7 bytes, so four
        // blocks come before that header and the reported offset has to be counted across them.
        aes3.insert(aes3.end(), {0x00, 0x0A, 0x00, static_cast<uint8_t>(p == 2 ? 0x20 : 0x00)});
        aes3.insert(aes3.end(), 10, 0x00);
    }
    writeBytes(path("bad.aes3"), aes3);
    // Taken after the inputs are written and before the tool runs, so any output or temporary file
    // that survives the failure makes the last check fail.
    const std::vector<std::string> before = filesLeft();

    const RunResult r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // rfind with position 0 can match only at the start, so this requires that the tool's prefix
    // is the very first thing on standard error.
    EXPECT_EQ(r.err.rfind("audioconv: ", 0), 0u) << r.err;
    EXPECT_EQ(filesLeft(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadCase{"MissingFile", {"convert", "nothing.wav", "out.wav"}, 3, "No such file"},
        BadCase{"NotAnAudioFile", {"convert", "garbage.wav", "out.wav"}, 3, "as an audio file"},
        BadCase{"FloatIntoFlac", {"convert", "in.wav", "out.flac", "-f", "float"}, 4,
                "FLAC files hold integer samples of 8 to 24 bits, not float ones: give -b 24"},
        BadCase{"ThirtyTwoBitsIntoFlac", {"convert", "in.wav", "out.flac", "-b", "32"}, 4,
                "FLAC files hold integer samples of 8 to 24 bits, not 32-bit ones"},
        BadCase{"AFolderAsInput", {"convert", ".", "out.wav"}, 3, "cannot read '.': it is a folder"},
        BadCase{"RefusedSettings",
                {"convert", "in.wav", "out.raw", "--bits", "12"},
                4,
                "V10:Invalid output bits per sample (12) for PCM"},
        BadCase{"BrokenOrder",
                {"convert", "in.wav", "out.wav", "--order", "1,3"},
                4,
                "has channel 3, but there are only 2 channels"},
        BadCase{"PartialFrame",
                {"convert", "odd.raw", "out.wav", "--in-format", "pcm", "--in-bits", "16"},
                5,
                "ends with 3 bytes that do not make a whole frame"},
        BadCase{"BadAes3Header",
                {"convert", "bad.aes3", "out.wav", "--block-bytes", "7"},
                5,
                "bad AES3 packet header at byte 28"},
        BadCase{"UnwritableOutput",
                {"convert", "in.wav", "no/such/dir/out.wav"},
                6,
                "cannot create 'no/such/dir/out.wav'"},
        BadCase{"RawFormatInWav",
                {"convert", "in.wav", "out.wav", "--format", "aes3"},
                4,
                "raw stream format"},
        BadCase{"PatternWithFormatDirective",
                {"convert", "in.wav", "--split-channels", "out_%d_%s.raw"},
                2,
                "only one %d"},
        BadCase{"AesSplit",
                {"convert", "in.wav", "--split-channels", "o_%d.raw", "--format", "aes3"},
                4,
                "cannot be split"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Writing to /dev/full always fails with "no space left on device". The output is short enough to
// wait in a buffer, so the failure may appear only when that buffer is flushed, and it still has
// to reach the exit code.
TEST_F(AudioconvTest, WriteErrorOnStandardOutputFails) {
    writeSoundFile(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000,
                   testSignal(2, 3000, 16));
    const RunResult r = run({"convert", "in.wav", "-", "--quiet"}, "> /dev/full");
    EXPECT_EQ(r.code, 6);
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
}

TEST_F(AudioconvTest, InfoReportsAes3PacketsAndTheFirstBadHeader) {
    std::vector<uint8_t> aes3;
    for (int p = 0; p < 3; ++p) {
        // In the third header the low four bits of the last byte, the alignment bits, are 3
        // instead of 0, which is what the report has to name.
        aes3.insert(aes3.end(), {0x00, 0x0A, 0x00, static_cast<uint8_t>(p == 2 ? 0x23 : 0x00)});
        aes3.insert(aes3.end(), 10, 0x00);
    }
    writeBytes(path("s.aes3"), aes3);
    const RunResult r = run({"info", "s.aes3"});
    EXPECT_EQ(r.code, 5);
    // The sound part of the stream is still reported although the exit code is 5: two packets of 2
    // frames make 4 frames, and the bad header follows at byte 2 * 14 = 28.
    EXPECT_NE(r.out.find("packets:    2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames:     4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("at byte 28"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("alignment"), std::string::npos) << r.out;
}

// ---- Channels --------------------------------------------------------------------------------

TEST_F(AudioconvTest, SplitChannelsOutAndInRoundTrip) {
    const std::vector<int32_t> input = testSignal(4, 3001, 24);
    writeSoundFile(path("in.wav"), SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 4, 48000, input);
    ASSERT_EQ(run({"convert", "in.wav", "--split-channels", "ch%d.raw", "--quiet"}).code, 0);
    for (unsigned ch = 0; ch < 4; ++ch) {
        std::vector<int32_t> channel;
        // Picks one channel out of the interleaved input: for ch = 1 the indexes are 1, 5, 9 and
        // so on. The file names count from 1, hence the ch + 1 below.
        for (size_t i = ch; i < input.size(); i += 4) channel.push_back(input[i]);
        EXPECT_EQ(samplesOfPcm(readBytes(path("ch" + std::to_string(ch + 1) + ".raw")), 24),
                  channel)
            << "channel " << ch + 1;
    }
    // The same pattern now names the inputs. No channel count is given, so the 4 expected below
    // has to come from the files ch1.raw to ch4.raw. A block of 999 bytes holds 333 whole samples
    // of 3 bytes.
    const RunResult r = run({"convert", "ch%d.raw", "back.wav", "--in-split", "--in-format", "pcm",
                             "--in-bits", "24", "--block-bytes", "999", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    const SoundFile back = readSoundFile(path("back.wav"));
    EXPECT_EQ(back.info.channels, 4);
    EXPECT_EQ(back.samples, input);
}

TEST_F(AudioconvTest, CustomOrderAndMatrixReachTheLibrary) {
    const std::vector<int32_t> input = testSignal(2, 2000, 16);
    writeSoundFile(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, input);
    // Channels in --order count from 1, so 2,1 gives the first output channel the second input
    // channel, as the loop below checks for each frame.
    ASSERT_EQ(run({"convert", "in.wav", "swapped.wav", "--order", "2,1", "--quiet"}).code, 0);
    const SoundFile swapped = readSoundFile(path("swapped.wav"));
    // The loop below indexes both vectors by the input's size, so a shorter result must stop the
    // test here.
    ASSERT_EQ(swapped.samples.size(), input.size());
    for (size_t i = 0; i < input.size(); i += 2) {
        ASSERT_EQ(swapped.samples[i], input[i + 1]);
        ASSERT_EQ(swapped.samples[i + 1], input[i]);
    }

    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the tool reads it.
    std::ofstream(path("mono.txt")) << "# left and right, each at half gain\n"
                                       "0.5 0 0 0 0 0 0 0\n"
                                       "0.5 0 0 0 0 0 0 0\n";
    ASSERT_EQ(run({"convert", "in.wav", "mono.wav", "--channels", "1", "--matrix-file", "mono.txt",
                   "--quiet"})
                  .code,
              0);
    AudioConverterSettings s = settings(2, 16, AUDIO_CONVERTER_PCM, 48000);
    s.out_channels = 1;
    s.out_channel_mask = 0x01;
    s.use_custom_matrix = 1;
    // The matrix is stored row by row with 8 entries to a row, one row per input channel. The
    // first entry of the file's second line is therefore at 1 * 8 + 0 = 8, and the output is half
    // of left plus half of right.
    s.custom_matrix[0] = 0.5;
    s.custom_matrix[8] = 0.5;
    EXPECT_EQ(readSoundFile(path("mono.wav")).samples,
              samplesOfPcm(libraryConvert(s, pcmBytes(input, 16), 1 << 16), 16));
}

// Positions 0 to 5 are WAVE's first six speakers; 6 and 7 are the side pair (WAVE bits 9 and 10),
// or the front left/right of centre pair (bits 6 and 7) in a file without sides.
TEST_F(AudioconvTest, WaveChannelMasksMapToPositions) {
    const std::vector<int32_t> input = testSignal(8, 100, 16);
    writeBytes(path("in8.raw"), pcmBytes(input, 16));
    ASSERT_EQ(run({"convert", "in8.raw", "out71.wav", "--in-format", "pcm", "--in-channels", "8",
                   "--quiet"})
                  .code,
              0);
    const std::vector<uint8_t> wav = readBytes(path("out71.wav"));
    // The mask read below ends at byte 43, so the file must be at least that long for the copy to
    // stay inside the vector.
    ASSERT_GT(wav.size(), 44u);
    uint32_t wave_mask = 0;
    // Byte 40 is 12 bytes of RIFF header, 8 of chunk header and 20 into the format data, which
    // holds when the fmt chunk comes first.
    std::memcpy(&wave_mask, wav.data() + 40, 4);  // dwChannelMask of WAVE_FORMAT_EXTENSIBLE
    // 0x3F stands for the first six speakers and 0x600 for bits 9 and 10, the side pair.
    EXPECT_EQ(wave_mask, 0x63Fu);

    struct MaskCase {
        std::vector<int> map;
        const char* layout;
    };
    // Both layouts have to end with the tool's bits 6 and 7, which make 0xC0. Added to 0x0F for
    // the first four positions this gives 0xCF, and added to 0x03 for left and right it gives
    // 0xC3.
    const MaskCase cases[] = {
        {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
         "0xCF (FL FR FC LFE SL SR)"},
        {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
          SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER},
         "0xC3 (FL FR SL SR)"},
    };
    for (const MaskCase& m : cases) {
        SF_INFO info = {};
        info.channels = static_cast<int>(m.map.size());
        info.samplerate = 48000;
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path("layout.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // The map is set between opening and the first write, so that it goes into the header.
        // sf_command takes a pointer that is not const, hence the cast.
        sf_command(f, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(m.map.data()),
                   static_cast<int>(m.map.size() * sizeof(int)));
        std::vector<int32_t> zeros(m.map.size() * 10, 0);
        sf_writef_int(f, zeros.data(), 10);
        // Closing completes the file, so it has to come before the tool opens it.
        sf_close(f);
        const RunResult r = run({"info", "layout.wav"});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find(m.layout), std::string::npos) << r.out;
    }
}

// ---- Generate, version, discard ---------------------------------------------------------------

TEST_F(AudioconvTest, GenerateWritesTheAskedSignal) {
    ASSERT_EQ(run({"generate", "sine.wav", "--rate", "32000", "--channels", "3", "--duration",
                   "0.5", "--level", "-6", "--bits", "24", "--quiet"})
                  .code,
              0);
    const SoundFile sine = readSoundFile(path("sine.wav"));
    // Half a second at 32000 Hz. libsndfile counts frames, so the three channels do not multiply
    // the number.
    EXPECT_EQ(sine.info.frames, 16000);
    EXPECT_EQ(sine.info.channels, 3);
    int32_t peak = 0;
    for (int32_t x : sine.samples) peak = std::max(peak, std::abs(x));
    // -6 dB is 10^(-6/20) = 0.501 of full scale, so the level is checked as the peak of the sine
    // and not as its mean power.
    EXPECT_NEAR(peak / 2147483648.0, 0.501, 0.002);

    // No --bits is given, so the 24 bits looked for in the report below are what the tool picks
    // for this format by itself.
    ASSERT_EQ(run({"generate", "imp.aes3", "--signal", "impulse", "--format", "aes3", "--frames",
                   "48000", "--quiet"})
                  .code,
              0);
    const RunResult info = run({"info", "imp.aes3"});
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.out.find("frames:     48000"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("bits:       24"), std::string::npos) << info.out;
}

TEST_F(AudioconvTest, DiscardTailDropsTheResamplersLastSamples) {
    writeSoundFile(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000,
                   testSignal(1, 4800, 16));
    ASSERT_EQ(run({"convert", "in.wav", "full.wav", "--rate", "96000", "--quiet"}).code, 0);
    ASSERT_EQ(
        run({"convert", "in.wav", "cut.wav", "--rate", "96000", "--discard-tail", "--quiet"}).code,
        0);
    const sf_count_t full = readSoundFile(path("full.wav")).info.frames;
    // 4800 frames at twice the rate make exactly 9600, which needs the samples the resampler still
    // holds when the input ends. With --discard-tail the count has to be lower; the test does not
    // fix by how much.
    EXPECT_EQ(full, 9600);
    EXPECT_LT(readSoundFile(path("cut.wav")).info.frames, full);
}

TEST_F(AudioconvTest, VersionShowsTheLibrarysTexts) {
    const RunResult r = run({"version"});
    EXPECT_EQ(r.code, 0);
    // The text searched for stops after VQPLATFORM_, so the rest of the platform's name may vary.
    EXPECT_NE(r.out.find("library   11.4.0.3740 (platform VQPLATFORM_"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("; getInfo item 3, its one value: 1)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("audioconv 11.4.0"), std::string::npos) << r.out;
}

// ---- Progress and summary -------------------------------------------------------------------

TEST_F(AudioconvTest, ProgressOnlyWhenAskedOrOnATerminal) {
    writeSoundFile(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000,
                   testSignal(2, 48000, 16));
    // shell() sends standard error to a file, so the tool sees no terminal and has to leave the
    // bar out, while the summary line still appears.
    RunResult r = run({"convert", "in.wav", "a.wav"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err.find("progress"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("48000 frames"), std::string::npos) << r.err;  // the summary line

    r = run({"convert", "in.wav", "b.wav", "--progress"});
    EXPECT_NE(r.err.find("progress: 100% ["), std::string::npos) << r.err;

    // When both options are given --quiet wins: standard error has to be completely empty, with
    // neither bar nor summary.
    r = run({"convert", "in.wav", "c.wav", "--quiet", "--progress"});
    EXPECT_EQ(r.err, "");

    // On a terminal (script(1) gives it one) the bar appears by itself once the delay is over.
    const std::string tool = quote(AUDIOCONV_BINARY);
    // script copies what its terminal shows to its own standard output, which goes to tty.txt,
    // while its log goes to /dev/null; -e passes on the tool's exit code. The inner command is
    // quoted as a whole although the tool's path is quoted already, because two shells read it in
    // turn. The delay of 0 lets the bar appear even in a conversion this short.
    const auto on_terminal = [&](const std::string& extra) {
        const std::string inner = tool + " convert in.wav d.wav --progress-delay 0 " + extra;
        return shell("script -qec " + quote(inner) + " /dev/null > tty.txt").code == 0
                   ? readFile(path("tty.txt"))
                   : std::string("script failed");
    };
    EXPECT_NE(on_terminal("").find("100% ["), std::string::npos);
    EXPECT_EQ(on_terminal("--no-progress").find("100% ["), std::string::npos);
}

}  // namespace
