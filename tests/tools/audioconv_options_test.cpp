// SPDX-License-Identifier: BSD-2-Clause
// Everyday options and messages of audioconv: output types from extensions, formats, --version,
// -b on float input, --no-clobber, replacing files (modes kept, write-protected ones refused),
// nothing left by a killed run, the filter-size limit, the AES3 mismatch message, a broken pipe
// and the percentage of piped input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using tooltest::readFile;
using tooltest::RunResult;
using tooltest::runIn;
using tooltest::writeBytes;

class OptionsTest : public tooltest::ToolFolderTest {
protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        ASSERT_EQ(runIn(dir_, {"generate", "in.wav", "-d", "0.05", "-q"}).code, 0);
    }
    RunResult run(const std::vector<std::string>& args, const std::string& redirect = "") const {
        return runIn(dir_, args, redirect);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(OptionsTest, OutputTypesComeFromKnownExtensionsOnly) {
    for (const char* name : {"out.mp3", "out.ogg", "out.opus", "out.au"}) {
        const RunResult r = run({"convert", "in.wav", name});
        EXPECT_EQ(r.code, 2) << name;
        EXPECT_NE(r.err.find("known are .raw, .wav"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path(name)));
    }
    EXPECT_EQ(run({"convert", "in.wav", "out.au", "-t", "raw", "-q"}).code, 0);
    EXPECT_EQ(fs::file_size(path("out.au")), 2400u * 4);  // headerless 16-bit stereo
    for (const char* name : {"out.302", "out.302m"}) {
        ASSERT_EQ(run({"convert", "in.wav", name, "-q"}).code, 0) << name;
        const RunResult info = run({"info", name});
        EXPECT_NE(info.out.find("raw aes3 16-bit"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("frames:     2400"), std::string::npos) << info.out;
    }
    const RunResult formats = run({"formats"});
    EXPECT_EQ(formats.code, 0);
    for (const char* listed : {".rf64", ".aif", ".flac", ".caf", "ts     .ts ", "m2ts   .m2ts .mts",
                               ".302 .302m", "pcm-split", "float", "into a pipe: streamed"}) {
        EXPECT_NE(formats.out.find(listed), std::string::npos) << listed;
    }
}

TEST_F(OptionsTest, VersionAsAnOptionAndACommand) {
    const RunResult option = run({"--version"});
    EXPECT_EQ(option.code, 0) << option.err;
    EXPECT_EQ(option.out.rfind("audioconv ", 0), 0u) << option.out;
    EXPECT_EQ(run({"version"}).out, option.out);
    EXPECT_EQ(run({}).code, 2);
}

// "audioconv help [COMMAND]" is the command's --help, as in git; a mistyped command or option
// is named with the likely one, not buried in a list of every word CLI11 did not expect.
TEST_F(OptionsTest, HelpAsACommandAndMistypedNamesGetTheLikelyOne) {
    EXPECT_EQ(run({"help", "convert"}).out, run({"convert", "--help"}).out);
    EXPECT_NE(run({"help", "convert"}).out.find("Usage: audioconv convert"), std::string::npos);
    EXPECT_EQ(run({"help"}).out, run({"--help"}).out);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } mistyped[] = {
        {{"conver", "in.wav", "out.wav"},
         "audioconv: 'conver' is not a command; the commands are convert, info, generate, formats "
         "or version (did you mean 'audioconv convert'?)\n"},
        {{"frobnicate"}, "'frobnicate' is not a command; the commands are convert, info, "
                         "generate, formats or version (audioconv --help)\n"},
        {{"convert", "in.wav", "out.wav", "--rat", "44100"},
         "audioconv: the following argument was not expected: --rat (did you mean --rate?)\n"},
        {{"info", "in.wav", "--in-rat=44100"}, "(did you mean --in-rate?)\n"},
        {{"--verison"}, "(did you mean --version?)\n"},
    };
    for (const auto& c : mistyped) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.args[0];
        EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    }
}

// Rates as sox and ffmpeg users write them: "48k", "44.1k"; and a whole number with a zero
// fraction. A fraction of a Hz stays refused.
TEST_F(OptionsTest, RatesTakeSoxsKiloSuffixAndZeroFractions) {
    for (const auto& [text, rate] : std::vector<std::pair<std::string, int>>{
             {"48k", 48000}, {"44.1k", 44100}, {"11.025K", 11025}, {"44100.0", 44100}}) {
        SCOPED_TRACE(text);
        const RunResult r = run({"convert", "in.wav", "out.wav", "-r", text, "--force", "-q"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(tooltest::readSoundFile(path("out.wav")).info.samplerate, rate);
    }
    for (const std::string text : {"44.1", "44.1005k", "48kk", "4e4"}) {
        EXPECT_NE(run({"convert", "in.wav", "out.wav", "-r", text}).err.find(
                      "--rate: " + text + " is not a whole number of Hz"),
                  std::string::npos)
            << text;
    }
    EXPECT_NE(run({"convert", "in.wav", "out.wav", "--block-bytes", "64k"}).err.find(
                  "64k is not a whole number of bytes"),
              std::string::npos);
}

// A file converted to "-" without -t goes out raw, as documented; a note says so, since sox and
// ffmpeg users expect a header there. Asking for raw, or raw input, gets none.
TEST_F(OptionsTest, RawOutputOnStandardOutputFromAFileIsNoted) {
    const std::string note = "note: standard output gets raw samples, no header; give -t wav";
    EXPECT_NE(run({"convert", "in.wav", "-"}).err.find(note), std::string::npos);
    EXPECT_EQ(run({"convert", "in.wav", "-", "-t", "raw"}).err.find(note), std::string::npos);
    ASSERT_EQ(run({"convert", "in.wav", "in.raw", "-q"}).code, 0);
    EXPECT_EQ(run({"convert", "in.raw", "-"}).err.find(note), std::string::npos);
}

TEST_F(OptionsTest, GenerateSummaryDescribesTheSignalOnce) {
    const RunResult generated = run({"generate", "tone.wav", "-d", "0.01"});
    EXPECT_NE(generated.err.find("generated sine signal (16-bit, peak -6 dBFS, 48000 Hz"),
              std::string::npos)
        << generated.err;
}

TEST_F(OptionsTest, DepthOnFloatInputGivesIntegersAndFormatFloatStaysFloat) {
    ASSERT_EQ(run({"generate", "f.wav", "-f", "float", "-d", "0.01", "-q"}).code, 0);
    ASSERT_EQ(run({"convert", "f.wav", "i24.wav", "-b", "24", "-q"}).code, 0);
    ASSERT_EQ(run({"convert", "f.wav", "f32.wav", "-b", "32", "-f", "float", "-q"}).code, 0);
    SF_INFO info = {};
    SNDFILE* f = sf_open(path("i24.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    f = sf_open(path("f32.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);

    // FLAC holds at most 24 bits: float and 32-bit input go there as 24-bit samples, as sox
    // writes them; -f float into FLAC stays a clear refusal.
    ASSERT_EQ(run({"generate", "i32.wav", "-b", "32", "-d", "0.01", "-q"}).code, 0);
    for (const char* input : {"f.wav", "i32.wav"}) {
        SCOPED_TRACE(input);
        const RunResult r = run({"convert", input, "out.flac", "--force", "-q"});
        ASSERT_EQ(r.code, 0) << r.err;
        f = sf_open(path("out.flac").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        sf_close(f);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    }
    EXPECT_EQ(run({"convert", "f.wav", "x.flac", "-f", "float"}).code, 4);
}

TEST_F(OptionsTest, NoClobberKeepsAnExistingFile) {
    writeBytes(path("out.wav"), {1, 2, 3});
    for (const char* flag : {"-n", "--no-clobber"}) {
        const RunResult r = run({"convert", "in.wav", "out.wav", flag});
        EXPECT_EQ(r.code, 6);
        EXPECT_NE(r.err.find("'out.wav' exists"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(path("out.wav")), std::string("\x01\x02\x03"));
    }
    EXPECT_EQ(run({"convert", "in.wav", "new.wav", "-n", "-q"}).code, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.wav", "new.wav", "out.wav"}));
}

TEST_F(OptionsTest, AReplacedFileKeepsItsModeAndAWriteProtectedOneNeedsForce) {
    const auto modeOf = [&](const char* name) {
        struct stat st = {};
        ::stat(path(name).c_str(), &st);
        return st.st_mode & 07777;
    };
    writeBytes(path("private.wav"), {0});
    ::chmod(path("private.wav").c_str(), 0600);
    ASSERT_EQ(run({"convert", "in.wav", "private.wav", "-q"}).code, 0);
    EXPECT_EQ(modeOf("private.wav"), 0600u);
    EXPECT_GT(fs::file_size(path("private.wav")), 1u);

    writeBytes(path("locked.wav"), {0});
    ::chmod(path("locked.wav").c_str(), 0444);
    const RunResult refused = run({"convert", "in.wav", "locked.wav"});
    EXPECT_EQ(refused.code, 6);
    EXPECT_NE(refused.err.find("write-protected (mode 0444); give --force"), std::string::npos)
        << refused.err;
    EXPECT_EQ(fs::file_size(path("locked.wav")), 1u);
    ASSERT_EQ(run({"convert", "in.wav", "locked.wav", "--force", "-q"}).code, 0);
    EXPECT_EQ(modeOf("locked.wav"), 0444u);
    EXPECT_GT(fs::file_size(path("locked.wav")), 1u);
}

// The output exists only as an unnamed file until the end, so a run killed outright (no handler
// can remove anything) leaves no temporary file.
TEST_F(OptionsTest, AKilledRunLeavesNothingBehind) {
    const std::string script = "cd " + tooltest::quote(dir_.string()) +
                               "\nmkfifo feed\n(sleep 3 > feed &)\n" +
                               tooltest::quote(AUDIOCONV_BINARY) +
                               " convert feed out.wav --in-format pcm -q &\n"
                               "pid=$!\nsleep 0.5\nkill -KILL $pid\nwait $pid\nexit 0\n";
    ASSERT_EQ(std::system(script.c_str()), 0);
    fs::remove(path("feed"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.wav"}));
}

TEST_F(OptionsTest, ARatioWhoseFilterIsTooLargeIsRefusedWithItsSize) {
    writeBytes(path("in.raw"), std::vector<uint8_t>(40, 0));
    const RunResult r = run({"convert", "in.raw", "out.raw", "--in-format", "pcm", "--in-rate",
                             "1", "-r", "60000001"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("the ratio 1 : 60000001 needs a filter of 18311 MB, more than "
                         "--max-filter-mb 256"),
              std::string::npos)
        << r.err;
    const RunResult low = run({"convert", "in.wav", "out.wav", "-r", "44100", "--max-filter-mb",
                               "1", "-q"});
    EXPECT_EQ(low.code, 0) << low.err;  // 147 : 160 needs 51 kB: 1 MB
    const RunResult lower = run({"convert", "in.wav", "out.wav", "-r", "44101",
                                 "--max-filter-mb", "10"});
    EXPECT_EQ(lower.code, 4);
    EXPECT_NE(lower.err.find("the ratio 48000 : 44101 needs a filter of 14 MB"), std::string::npos)
        << lower.err;
}

TEST_F(OptionsTest, Aes3MismatchNamesTheHeadersDepthFirst) {
    ASSERT_EQ(run({"convert", "in.wav", "s.aes3", "-b", "24", "-q"}).code, 0);
    const RunResult r = run({"convert", "s.aes3", "out.wav", "--in-bits", "16"});
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.err.find("it says 24 bits where the stream is read as 16"), std::string::npos)
        << r.err;
}

TEST_F(OptionsTest, ABrokenPipeSaysHowMuchHadGoneOut) {
    ASSERT_EQ(run({"generate", "long.wav", "-d", "5", "-q"}).code, 0);
    // A reader gone before the first byte fails FLAC's first write inside libFLAC's set-up.
    struct Case {
        std::string type, reader, gone_out;
    };
    for (const Case& c : std::vector<Case>{
             {"raw", "head -c 10 > /dev/null", " bytes had already gone out"},
             {"wav", "head -c 10 > /dev/null", " bytes had already gone out"},
             {"flac", "head -c 10 > /dev/null", "the start of a FLAC stream (up to "},
             {"flac", "true", "the start of a FLAC stream (up to "}}) {
        SCOPED_TRACE(c.type + " | " + c.reader);
        run({"convert", "long.wav", "-", "-t", c.type}, "2> err.txt | " + c.reader);
        const std::string err = readFile(path("err.txt"));
        EXPECT_NE(err.find("cannot write standard output: Broken pipe; "), std::string::npos)
            << err;
        EXPECT_NE(err.find(c.gone_out), std::string::npos) << err;
    }
}

TEST_F(OptionsTest, PipedInputShowsAPercentageWhenTheHeaderGivesTheLength) {
    const RunResult r = run({"convert", "-", "out.wav", "--progress"}, "< in.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
    // The bar's times keep the form of a clock from the first line on.
    EXPECT_NE(r.err.find("] 0:00  "), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Batch mode: one output per input in the folder, the new extension, a failing file reported
// while the others go on, the worst exit status, and a summary table. A missing folder is made
// (with its parents); a file in its place is refused.
TEST_F(OptionsTest, BatchConvertsEveryFileAndReportsTheFailures) {
    ASSERT_EQ(runIn(dir_, {"generate", "b.aiff", "-d", "0.02", "-c", "1", "-q"}).code, 0);
    writeBytes(path("broken.wav"), {'R', 'I', 'F', 'F'});
    const RunResult r = runIn(dir_, {"convert", "-o", "out", "--type", "flac", "--jobs", "2",
                                     "in.wav", "broken.wav", "b.aiff", "-r", "44100"});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(fs::exists(path("out/in.flac")));
    EXPECT_TRUE(fs::exists(path("out/b.flac")));
    EXPECT_FALSE(fs::exists(path("out/broken.flac")));
    EXPECT_NE(r.err.find("audioconv: broken.wav: cannot read broken.wav"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("in.wav      ok            2205"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("broken.wav  exit 3"), std::string::npos) << r.err;
    const tooltest::SoundFile b = tooltest::readSoundFile(path("out/b.flac"));
    EXPECT_EQ(b.info.samplerate, 44100);
    EXPECT_EQ(b.info.channels, 1);

    // Without --type the input's extension stays; -n applies to every file.
    const RunResult again = runIn(dir_, {"convert", "-o", "out", "in.wav", "-n", "-q"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(fs::exists(path("out/in.wav")));
    EXPECT_EQ(runIn(dir_, {"convert", "-o", "out", "in.wav", "-n", "-q"}).code, 6);
    EXPECT_EQ(runIn(dir_, {"convert", "-o", ".", "in.wav", "-q"}).code, 6);  // itself
    EXPECT_EQ(runIn(dir_, {"convert", "-o", "new/deeper", "in.wav", "-q"}).code, 0);
    EXPECT_TRUE(fs::exists(path("new/deeper/in.wav")));
    const RunResult not_folder = runIn(dir_, {"convert", "-o", "b.aiff", "in.wav", "-q"});
    EXPECT_EQ(not_folder.code, 6);
    EXPECT_NE(not_folder.err.find("cannot make the output folder 'b.aiff'"), std::string::npos)
        << not_folder.err;
}

}  // namespace
