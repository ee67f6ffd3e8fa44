// SPDX-License-Identifier: BSD-2-Clause
// End-to-end tests of where and how audioconv writes: outputs that already exist as links,
// devices or FIFOs, the size limits of the 32-bit containers, what a failed run says about a
// stream it already wrote to, and the packets of an AES3 output.
#include <audio_converter.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

class AudioconvOutputTest : public tooltest::ToolFolderTest {
protected:
    // Runs the tool in the test's folder; `redirect` may add "< in", "> out" or a pipe. Standard
    // error is kept; standard output goes to /dev/null unless redirected.
    RunResult run(const std::vector<std::string>& args, const std::string& redirect = "",
                  const std::string& env = "") const {
        std::string command = "cd " + quote(dir_.string()) + " && " + env + " " +
                              quote(AUDIOCONV_BINARY);
        for (const std::string& a : args) {
            command += ' ';
            command += quote(a);
        }
        command += ' ';
        command += redirect.empty() ? std::string(">/dev/null") : redirect;
        command += " 2>" + quote((dir_ / "stderr.txt").string());
        RunResult r;
        const int status = std::system(command.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = readFile(dir_ / "stderr.txt");
        return r;
    }

    // Runs the tool with standard input from `input` and standard output into a pipe whose
    // reader keeps the bytes in `output`; the tool's own exit code is returned.
    RunResult runIntoPipe(const std::vector<std::string>& args, const std::string& input,
                          const std::string& output) const {
        std::string command = "cd " + quote(dir_.string()) + " && { " + quote(AUDIOCONV_BINARY);
        for (const std::string& a : args) {
            command += ' ';
            command += quote(a);
        }
        command += " <" + quote(input) + " 2>stderr.txt; echo $? >rc.txt; } | cat >" +
                   quote(output);
        std::system(command.c_str());
        RunResult r;
        const std::vector<uint8_t> rc = readBytes(dir_ / "rc.txt");
        fs::remove(dir_ / "rc.txt");
        r.code = rc.empty() ? -1 : std::stoi(std::string(rc.begin(), rc.end()));
        r.err = readFile(dir_ / "stderr.txt");
        return r;
    }

    // The names in the test's folder, without the captured standard error.
    std::vector<std::string> filesLeft() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n != "stderr.txt") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

};

// ---- Outputs that already exist ----------------------------------------------------------------

// A regular file is replaced through its link; the link stays a link. A link to a file not made
// yet creates that file.
TEST_F(AudioconvOutputTest, ThroughASymbolicLinkTheTargetIsReplacedAndTheLinkStays) {
    ASSERT_EQ(run({"generate", "in.wav", "-d", "0.05", "-q"}).code, 0);
    ASSERT_EQ(run({"convert", "in.wav", "plain.raw", "-q"}).code, 0);
    const std::vector<uint8_t> want = readBytes(path("plain.raw"));
    ASSERT_FALSE(want.empty());

    writeBytes(path("target.raw"), {1, 2, 3});
    fs::create_symlink("target.raw", path("link.raw"));
    fs::create_directory(path("sub"));
    fs::create_symlink("sub/new.raw", path("dangling.raw"));
    for (const char* name : {"link.raw", "dangling.raw"}) {
        const RunResult r = run({"convert", "in.wav", name, "-q"});
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_TRUE(fs::is_symlink(path(name))) << name;
    }
    EXPECT_EQ(readBytes(path("target.raw")), want);
    EXPECT_EQ(readBytes(path("sub/new.raw")), want);
    EXPECT_EQ(filesLeft(), (std::vector<std::string>{"dangling.raw", "in.wav", "link.raw",
                                                     "plain.raw", "sub", "target.raw"}));
    EXPECT_EQ(fs::directory_iterator(path("sub"))->path().filename(), "new.raw");

    // A failed run leaves the file behind the link as it was, and the link.
    writeBytes(path("odd.raw"), std::vector<uint8_t>(1001, 0x11));
    const RunResult r = run({"convert", "odd.raw", "link.raw", "--in-format", "pcm", "-q"});
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_TRUE(fs::is_symlink(path("link.raw")));
    EXPECT_EQ(readBytes(path("target.raw")), want);
}

// A FIFO is written in place and stays a FIFO: a reader gets every byte.
TEST_F(AudioconvOutputTest, AFifoIsWrittenInPlace) {
    ASSERT_EQ(run({"generate", "in.wav", "-d", "0.2", "-q"}).code, 0);
    ASSERT_EQ(run({"convert", "in.wav", "plain.raw", "-q"}).code, 0);
    const std::string fifo = path("fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::vector<uint8_t> got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            got.insert(got.end(), buffer, buffer + n);
        }
        ::close(fd);
    });
    const RunResult r = run({"convert", "in.wav", "fifo", "-t", "raw", "-q"});
    // Should the tool never have opened the FIFO, this releases the reader with an end of file.
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    reader.join();

    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(got, readBytes(path("plain.raw")));
    struct stat st = {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(filesLeft(), (std::vector<std::string>{"fifo", "in.wav", "plain.raw"}));
}

// A character device (a null device made here) is written in place, by a successful run and by a
// failing one, and is never replaced or removed.
TEST_F(AudioconvOutputTest, ACharacterDeviceIsWrittenInPlaceAndNeverRemoved) {
    const std::string node = path("null").string();
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    const int probe = ::open(node.c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened here";
    ::close(probe);
    ASSERT_EQ(run({"generate", "in.wav", "-d", "0.05", "-q"}).code, 0);
    writeBytes(path("odd.raw"), std::vector<uint8_t>(1001, 0x11));

    const std::vector<std::vector<std::string>> runs = {
        {"convert", "in.wav", "null", "-t", "raw", "-q"},
        {"convert", "in.wav", "null", "-t", "wav", "-q"},
        {"convert", "odd.raw", "null", "--in-format", "pcm", "-q"},
    };
    const int codes[] = {0, 0, 5};
    for (size_t i = 0; i < runs.size(); ++i) {
        const RunResult r = run(runs[i]);
        EXPECT_EQ(r.code, codes[i]) << runs[i][2] << " " << r.err;
        struct stat st = {};
        ASSERT_EQ(::lstat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "run " << i;
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    EXPECT_EQ(filesLeft(), (std::vector<std::string>{"in.wav", "null", "odd.raw"}));
}


// ---- Containers with 32-bit sizes ----------------------------------------------------------------

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct SizeCase {
    const char* name;
    const char* output;
    bool from_pipe;       // a raw stream of unknown length: only the written count can tell
    uint64_t field_max;   // the largest size field value the run may use
    int code;
};

class ContainerSizeTest : public AudioconvOutputTest,
                          public ::testing::WithParamInterface<SizeCase> {};

// 1000 stereo 16-bit frames are 4000 bytes of data behind a 44-byte WAV header (54 for AIFF): the
// RIFF size of the whole is 4036. A limit lowered for the test stands in for 2^32 - 1.
TEST_P(ContainerSizeTest, AnOutputPastThe32BitSizesIsRefusedAndLeavesNoFile) {
    const SizeCase& c = GetParam();
    ASSERT_EQ(run({"generate", "in.raw", "--frames", "1000", "-q"}).code, 0);
    const std::string env = "AUDIOCONV_TEST_SIZE_FIELD_MAX=" + std::to_string(c.field_max);
    const RunResult r =
        c.from_pipe ? run({"convert", "-", c.output, "--in-format", "pcm", "--block-bytes", "600",
                           "--frame-size", "400", "-q"},
                          "< in.raw >/dev/null", env)
                    : run({"convert", "in.raw", c.output, "-q"}, "", env);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code != 0) {
        EXPECT_NE(r.err.find("32-bit"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("write rf64 or w64"), std::string::npos) << r.err;
        EXPECT_EQ(filesLeft(), std::vector<std::string>{"in.raw"});
        return;
    }
    SF_INFO info = {};
    SNDFILE* f = sf_open(path(c.output).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.frames, 1000);
    if (std::string(c.output) == "out.wav") {
        const std::vector<uint8_t> bytes = readBytes(path(c.output));
        EXPECT_EQ(le32(bytes, 4), 4036u);
        EXPECT_EQ(le32(bytes, 40), 4000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ContainerSizeTest,
    ::testing::Values(SizeCase{"WavFromAFile", "out.wav", false, 2000, 6},
                      SizeCase{"WavStreamRefusedWhileWriting", "out.wav", true, 2000, 6},
                      SizeCase{"WavOneByteTooMany", "out.wav", true, 4035, 6},
                      SizeCase{"WavExactFit", "out.wav", true, 4036, 0},
                      SizeCase{"AiffStreamRefusedWhileWriting", "out.aiff", true, 2000, 6},
                      SizeCase{"AiffFromAFileOneByteTooMany", "out.aiff", false, 4045, 6},
                      SizeCase{"AiffExactFit", "out.aiff", true, 4046, 0},
                      SizeCase{"Rf64HasNoSuchLimit", "out.rf64", true, 100, 0},
                      SizeCase{"W64HasNoSuchLimit", "out.w64", true, 100, 0},
                      SizeCase{"CafHasNoSuchLimit", "out.caf", false, 100, 0},
                      SizeCase{"FlacHasNoSuchLimit", "out.flac", false, 100, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// ---- WAV into a pipe -----------------------------------------------------------------------------

struct PipedWavCase {
    const char* name;
    std::vector<std::string> options;
    uint32_t fmt_size;  // 16, or 40 for WAVE_FORMAT_EXTENSIBLE
    uint32_t tag;       // 1 pcm, 3 float, 0xFFFE extensible
    uint32_t channels;
    uint32_t bits;
    uint32_t wave_mask;  // extensible only
};

class PipedWavTest : public AudioconvOutputTest,
                     public ::testing::WithParamInterface<PipedWavCase> {};

// libsndfile cannot write WAV into a pipe; the tool writes ffmpeg's streamed form, both sizes
// 0xFFFFFFFF, with the samples a WAV file of the same conversion holds. Its 4 GiB limit does not
// apply (the limit is lowered to 1000 bytes here).
TEST_P(PipedWavTest, AStreamedWavHoldsWhatTheFileHolds) {
    const PipedWavCase& c = GetParam();
    ASSERT_EQ(run({"generate", "in.wav", "--frames", "1000", "-s", "noise", "-b", "24", "-q"}).code,
              0);
    std::vector<std::string> args = {"convert", "in.wav", "-", "-t", "wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ::setenv("AUDIOCONV_TEST_SIZE_FIELD_MAX", "1000", 1);
    const RunResult piped = runIntoPipe(args, "/dev/null", "piped.wav");
    ::unsetenv("AUDIOCONV_TEST_SIZE_FIELD_MAX");
    ASSERT_EQ(piped.code, 0) << piped.err;
    args[2] = "file.wav";
    ASSERT_EQ(run(args).code, 0);

    const std::vector<uint8_t> b = readBytes(path("piped.wav"));
    const size_t data = 12 + 8 + c.fmt_size;
    ASSERT_GT(b.size(), data + 8);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(b, 16), c.fmt_size);
    EXPECT_EQ(le32(b, 20) & 0xFFFF, c.tag);
    EXPECT_EQ(le32(b, 20) >> 16, c.channels);
    EXPECT_EQ(le32(b, 32) >> 16, c.bits);
    if (c.fmt_size == 40) {
        EXPECT_EQ(le32(b, 40), c.wave_mask);
    }
    EXPECT_EQ(std::string(b.begin() + data, b.begin() + data + 4), "data");
    EXPECT_EQ(le32(b, data + 4), 0xFFFFFFFFu);

    const tooltest::SoundFile want = tooltest::readSoundFile(path("file.wav"));
    const tooltest::SoundFile got = tooltest::readSoundFile(path("piped.wav"));
    EXPECT_EQ(got.info.channels, want.info.channels);
    EXPECT_EQ(got.info.samplerate, want.info.samplerate);
    EXPECT_EQ(got.samples, want.samples);
    EXPECT_EQ(got.samples.size(), 1000u * c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PipedWavTest,
    ::testing::Values(PipedWavCase{"Stereo16", {"-b", "16"}, 16, 1, 2, 16, 0},
                      PipedWavCase{"Mono8", {"-c", "1", "-b", "8"}, 16, 1, 1, 8, 0},
                      PipedWavCase{"Float", {"-f", "float"}, 16, 3, 2, 32, 0},
                      PipedWavCase{"FiveOne24", {"--mask", "5.1"}, 40, 0xFFFE, 6, 24, 0x3F},
                      PipedWavCase{"SevenOne32", {"--mask", "7.1", "-b", "32"}, 40, 0xFFFE, 8,
                                   32, 0x63F},
                      PipedWavCase{"ReorderedHasNoMask",
                                   {"--mask", "5.1", "--order", "2,1,3,4,5,6"},
                                   40, 0xFFFE, 6, 24, 0}),
    [](const ::testing::TestParamInfo<PipedWavCase>& info) { return info.param.name; });

// The other types need to go back to the start: refused before anything is written, saying what
// goes into a pipe.
TEST_F(AudioconvOutputTest, OtherContainersIntoAPipeAreRefusedWithWhatToDo) {
    ASSERT_EQ(run({"generate", "in.wav", "--frames", "100", "-q"}).code, 0);
    for (const char* type : {"aiff", "rf64", "w64", "caf"}) {
        const RunResult r = runIntoPipe({"convert", "in.wav", "-", "-t", type}, "/dev/null",
                                        "piped.out");
        EXPECT_EQ(r.code, 6) << type;
        EXPECT_NE(r.err.find("into standard output, which cannot seek"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("into a pipe write wav, flac or raw"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Error :"), std::string::npos) << r.err;
        EXPECT_EQ(fs::file_size(path("piped.out")), 0u) << type;
    }
}

// ---- Broadcast WAV ------------------------------------------------------------------------------

// The bext chunk goes to WAV and RF64 outputs, its time reference counted at the output rate;
// where it cannot go, a note says so.
TEST_F(AudioconvOutputTest, TheBextChunkIsCarriedOverOrANoteSaysItIsNot) {
    {
        SF_INFO format = {};
        format.samplerate = 48000;
        format.channels = 2;
        format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path("bwf.wav").c_str(), SFM_WRITE, &format);
        ASSERT_NE(f, nullptr);
        SF_BROADCAST_INFO bext = {};
        std::strcpy(bext.originator, "Desk 4");
        bext.time_reference_low = 172800000;  // one hour at 48 kHz
        ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        const std::vector<short> silence(2 * 4800, 0);
        sf_writef_short(f, silence.data(), 4800);
        sf_close(f);
    }
    struct Case {
        const char* output;
        std::vector<std::string> options;
        uint32_t time_reference;  // 0: no bext expected, and a note
    };
    const Case cases[] = {
        {"same.wav", {}, 172800000},
        {"resampled.wav", {"-r", "44100"}, 158760000},
        {"five.rf64", {"--mask", "5.1", "-r", "96000"}, 345600000},
        {"lost.flac", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"convert", "bwf.wav", c.output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("Broadcast WAV (bext) chunk, with its time reference, is not copied") ==
                      std::string::npos,
                  c.time_reference != 0)
            << r.err;
        if (c.time_reference == 0) continue;
        SF_INFO format = {};
        SNDFILE* f = sf_open(path(c.output).c_str(), SFM_READ, &format);
        ASSERT_NE(f, nullptr);
        SF_BROADCAST_INFO bext = {};
        EXPECT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        sf_close(f);
        EXPECT_EQ(bext.time_reference_low, c.time_reference);
        EXPECT_EQ(std::string(bext.originator), "Desk 4");
    }
    EXPECT_EQ(run({"info", "bwf.wav"}, ">info.txt").code, 0);
    EXPECT_NE(readFile(path("info.txt")).find("bext:       time reference 172800000 (1:00:00.000 "
                                              "at 48000 Hz), originator Desk 4"),
              std::string::npos);
    const RunResult piped = runIntoPipe({"convert", "bwf.wav", "-", "-t", "wav"}, "/dev/null",
                                        "piped.wav");
    EXPECT_NE(piped.err.find("not copied: a streamed WAV holds none"), std::string::npos)
        << piped.err;
}

// Title, artist and the other text tags go to every type that holds them, as sox and ffmpeg
// keep them; where they cannot go, a note says so.
TEST_F(AudioconvOutputTest, TextTagsAreCarriedOverOrANoteSaysTheyAreNot) {
    {
        SF_INFO format = {};
        format.samplerate = 44100;
        format.channels = 2;
        format.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path("tagged.flac").c_str(), SFM_WRITE, &format);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(sf_set_string(f, SF_STR_TITLE, "First Hour"), 0);
        ASSERT_EQ(sf_set_string(f, SF_STR_ARTIST, "The Testers"), 0);
        const std::vector<short> silence(2 * 441, 0);
        sf_writef_short(f, silence.data(), 441);
        sf_close(f);
    }
    for (const char* output : {"out.wav", "out.flac", "out.aiff", "out.caf", "out.rf64"}) {
        SCOPED_TRACE(output);
        const RunResult r = run({"convert", "tagged.flac", output, "-r", "48000"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("text tags"), std::string::npos) << r.err;
        SF_INFO format = {};
        SNDFILE* f = sf_open(path(output).c_str(), SFM_READ, &format);
        ASSERT_NE(f, nullptr);
        const char* title = sf_get_string(f, SF_STR_TITLE);
        const char* artist = sf_get_string(f, SF_STR_ARTIST);
        EXPECT_EQ(std::string(title ? title : ""), "First Hour");
        EXPECT_EQ(std::string(artist ? artist : ""), "The Testers");
        sf_close(f);
    }
    const RunResult lost = run({"convert", "tagged.flac", "out.w64"});
    EXPECT_NE(lost.err.find("note: out.w64: the input's text tags (title, artist) are not all "
                            "copied: W64 holds none"),
              std::string::npos)
        << lost.err;
}

// ---- What a failed run says it wrote -----------------------------------------------------------

// Two good 2-channel 16-bit AES3 packets of 4 frames (5 bytes each), then a header whose
// alignment bits are set.
std::vector<uint8_t> aes3WithBadThirdHeader() {
    std::vector<uint8_t> s;
    for (int p = 0; p < 3; ++p) {
        s.insert(s.end(), {0x00, 0x14, 0x00, static_cast<uint8_t>(p == 2 ? 0x01 : 0x00)});
        for (int i = 0; i < 20; ++i) s.push_back(static_cast<uint8_t>(p * 20 + i));
    }
    return s;
}

// The number the message gives before " bytes had already gone to".
long long statedBytes(const std::string& err) {
    const size_t at = err.find(" bytes had already gone to standard output");
    if (at == std::string::npos) return -1;
    const size_t start = err.find_last_of(' ', at - 1) + 1;
    return std::stoll(err.substr(start, at - start));
}

struct FailureCase {
    const char* name;
    std::vector<uint8_t> input;
    std::vector<std::string> args;
    bool into_pipe;        // else the output is a file, which is removed
    long long out_bytes;   // what reached standard output; -1: nothing was said to have gone
};

class FailureReportTest : public AudioconvOutputTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureReportTest, TheMessageSaysWhatAlreadyWentOut) {
    const FailureCase& c = GetParam();
    writeBytes(path("in.raw"), c.input);
    const RunResult r = c.into_pipe ? runIntoPipe(c.args, "in.raw", "got.raw") : run(c.args);
    EXPECT_EQ(r.code, 5) << r.err;
    if (c.out_bytes < 0) {
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(filesLeft(), std::vector<std::string>{"in.raw"});
        return;
    }
    EXPECT_EQ(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot be taken back"), std::string::npos) << r.err;
    EXPECT_EQ(statedBytes(r.err), c.out_bytes) << r.err;
    EXPECT_EQ(static_cast<long long>(readBytes(path("got.raw")).size()), c.out_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureReportTest,
    ::testing::Values(
        FailureCase{"PartialFrameIntoAPipe", std::vector<uint8_t>(1001, 0x22),
                    {"convert", "-", "-", "--in-format", "pcm"}, true, 1000},
        FailureCase{"BadAes3HeaderIntoAPipe", aes3WithBadThirdHeader(),
                    {"convert", "-", "-", "--in-format", "aes3", "-f", "pcm"}, true, 32},
        FailureCase{"PartialFrameIntoAFile", std::vector<uint8_t>(1001, 0x22),
                    {"convert", "in.raw", "out.raw", "--in-format", "pcm"}, false, -1},
        FailureCase{"BadAes3HeaderIntoAFile", aes3WithBadThirdHeader(),
                    {"convert", "in.raw", "out.raw", "--in-format", "aes3", "-f", "pcm"}, false,
                    -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---- AES3 packets ---------------------------------------------------------------------------------

using tooltest::MemoryStream;

struct Packets {
    std::vector<size_t> payload_sizes;
    std::vector<std::vector<uint8_t>> codes;  // header bytes 2 and 3 of each packet
    std::vector<uint8_t> payload;             // all payloads in order
    size_t rest = 0;                          // bytes after the last whole packet
};

Packets splitPackets(const std::vector<uint8_t>& s) {
    Packets p;
    size_t at = 0;
    while (at + 4 <= s.size()) {
        const size_t size = static_cast<size_t>(s[at]) << 8 | s[at + 1];
        if (at + 4 + size > s.size()) break;
        p.payload_sizes.push_back(size);
        p.codes.push_back({s[at + 2], s[at + 3]});
        p.payload.insert(p.payload.end(), s.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         s.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
        at += 4 + size;
    }
    p.rest = s.size() - at;
    return p;
}

struct PacketCase {
    const char* name;
    unsigned channels;
    unsigned bits;
    uint32_t rate;
    std::vector<std::string> options;
    size_t packet_frames;  // expected for every packet but the last
};

class Aes3PacketTest : public AudioconvOutputTest,
                       public ::testing::WithParamInterface<PacketCase> {};

// The library ends every data call with a short packet; the file has packets of exactly the
// configured frames, only the last one shorter, and the frames are the library's own.
TEST_P(Aes3PacketTest, PacketsHaveTheConfiguredFramesAndTheLibrarysPayload) {
    const PacketCase& c = GetParam();
    ASSERT_EQ(run({"generate", "in.raw", "--frames", "30011", "-s", "noise", "-q"}).code, 0);
    std::vector<std::string> args = {"convert", "in.raw", "out.aes3", "--in-format", "pcm",
                                     "-f", "aes3", "-c", std::to_string(c.channels), "-b",
                                     std::to_string(c.bits), "-r", std::to_string(c.rate), "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;

    AudioConverterSettings s{};
    s.in_channels = 2;
    s.in_bits = 16;
    s.in_format = AUDIO_CONVERTER_PCM;
    s.in_channel_mask = 0x03;
    s.in_sample_rate = 48000;
    s.out_channels = static_cast<uint8_t>(c.channels);
    s.out_bits = static_cast<uint8_t>(c.bits);
    s.out_format = AUDIO_CONVERTER_AES3;
    s.out_channel_mask = c.channels == 2 ? 0x03u : (c.channels == 4 ? 0x33u : 0xFFu);
    s.out_sample_rate = c.rate;
    s.out_frame_size = 65535;
    AudioConverter* converter = audioConverterNew(nullptr, &s);
    ASSERT_NE(converter, nullptr);
    MemoryStream stream;
    ASSERT_EQ(audioConverterInit(converter, &stream.base), 0);
    const std::vector<uint8_t> input = readBytes(path("in.raw"));
    ASSERT_EQ(audioConverterPutBytes(converter, input.data(), static_cast<uint32_t>(input.size())),
              0);
    ASSERT_EQ(audioConverterDone(converter, 0), 0);
    audioConverterFree(converter);
    const Packets want = splitPackets(stream.bytes);
    ASSERT_EQ(want.rest, 0u);

    const Packets got = splitPackets(readBytes(path("out.aes3")));
    EXPECT_EQ(got.rest, 0u);
    ASSERT_GE(got.payload_sizes.size(), 3u);
    const size_t frame = c.channels * (c.bits + 4) / 8;
    for (size_t i = 0; i + 1 < got.payload_sizes.size(); ++i) {
        ASSERT_EQ(got.payload_sizes[i], c.packet_frames * frame) << "packet " << i;
        EXPECT_EQ(got.codes[i], want.codes[0]) << "packet " << i;
    }
    EXPECT_GT(got.payload_sizes.back(), 0u);
    EXPECT_LE(got.payload_sizes.back(), c.packet_frames * frame);
    EXPECT_EQ(got.payload_sizes.back() % frame, 0u);
    EXPECT_EQ(got.codes.back(), want.codes[0]);
    EXPECT_TRUE(got.payload == want.payload);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Aes3PacketTest,
    ::testing::Values(
        PacketCase{"DefaultIs1920Frames", 2, 24, 96000, {}, 1920},
        PacketCase{"FrameSizeIsOnePacket", 4, 20, 44100, {"--frame-size", "1000", "--block-bytes", "777"}, 83},
        PacketCase{"PayloadStaysWithin16Bits", 8, 16, 48000, {"--frame-size", "200000"}, 3276},
        PacketCase{"PacketsLongerThanADataCall", 2, 16, 32000,
                   {"--frame-size", "30004", "--block-bytes", "1000"}, 6000}),
    [](const ::testing::TestParamInfo<PacketCase>& info) { return info.param.name; });

// ---- The channel mask of a reordered output -------------------------------------------------------

// The WAVE format tag and, for WAVE_FORMAT_EXTENSIBLE, the channel mask of a WAV or RF64 file.
std::pair<uint32_t, uint32_t> waveFormatAndMask(const std::vector<uint8_t>& file) {
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = le32(file, at + 4);
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 4), "fmt ")) {
            const uint32_t tag = file[at + 8] | file[at + 9] << 8;
            return {tag, tag == 0xFFFE ? le32(file, at + 8 + 20) : 0};
        }
        at += 8 + size + (size & 1);
    }
    return {0, 0};
}

struct MaskCase {
    const char* name;
    const char* mask;  // of the generated input
    const char* order;  // "" for none
    const char* output;
    uint32_t format_tag;
    uint32_t written_mask;
};

class ReorderedMaskTest : public AudioconvOutputTest,
                          public ::testing::WithParamInterface<MaskCase> {};

// libsndfile writes its default mask for 4, 6 and 8 channels; an order that no mask describes
// must leave none, as the note says, and the samples as they were.
TEST_P(ReorderedMaskTest, AnOrderNoMaskDescribesLeavesNone) {
    const MaskCase& c = GetParam();
    ASSERT_EQ(run({"generate", "in.wav", "--mask", c.mask, "-s", "noise", "-d", "0.05", "-q"}).code,
              0);
    std::vector<std::string> args = {"convert", "in.wav", c.output};
    std::vector<std::string> raw_args = {"convert", "in.wav", "same.raw", "-q"};
    if (*c.order != '\0') {
        for (auto* a : {&args, &raw_args}) {
            a->push_back("--order");
            a->push_back(c.order);
        }
    }
    const RunResult r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(run(raw_args).code, 0);

    const auto [tag, mask] = waveFormatAndMask(readBytes(path(c.output)));
    EXPECT_EQ(tag, c.format_tag);
    EXPECT_EQ(mask, c.written_mask);
    EXPECT_EQ(r.err.find("carries no mask") != std::string::npos, *c.order != '\0') << r.err;

    SF_INFO info = {};
    SNDFILE* f = sf_open(path(c.output).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    const std::vector<uint8_t> raw = readBytes(path("same.raw"));
    ASSERT_EQ(raw.size(), samples.size() * 2);
    EXPECT_EQ(0, std::memcmp(raw.data(), samples.data(), raw.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ReorderedMaskTest,
    ::testing::Values(MaskCase{"Wav51", "5.1", "1,2,3,4,6,5", "o.wav", 0xFFFE, 0},
                      MaskCase{"Rf64Quad", "quad", "2,1,0,0,3,4", "o.rf64", 0xFFFE, 0},
                      MaskCase{"Wav71", "7.1", "1,2,3,4,5,6,8,7", "o.wav", 0xFFFE, 0},
                      MaskCase{"WavStereoHasNoMaskAnyway", "stereo", "2,1", "o.wav", 1, 0},
                      MaskCase{"Wav51InOrderKeepsItsMask", "5.1", "", "o.wav", 0xFFFE, 0x3F},
                      MaskCase{"Wav71InOrderKeepsItsMask", "7.1", "", "o.wav", 0xFFFE, 0x63F}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

}  // namespace
