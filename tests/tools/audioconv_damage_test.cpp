// SPDX-License-Identifier: BSD-2-Clause
// Damaged inputs: files shorter than their headers say (read from a file and through a pipe), a
// data size of 0, channel files of unequal length or with a partial last frame, an AIFF rate that
// is no finite positive number; warnings by default, failures under --strict.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

using tooltest::PrintTo;

namespace fs = std::filesystem;
using tooltest::readBytes;
using tooltest::RunResult;
using tooltest::runIn;
using tooltest::writeBytes;

// Runs the command-line tool on damaged audio files and checks its exit code, its error text and
// whether out.wav exists. Sound files come from the tool's own generate command, are altered in
// memory and written back to the test folder. Short files, a zero data size and channel files of
// unequal length give a warning and exit code 0, while --strict turns them into exit code 5 with
// no output file. A partial last frame or an unusable AIFF rate gives 5 even without --strict.
class DamageTest : public tooltest::ToolFolderTest {
protected:
    // A one-second 16-bit stereo file of the given type, made by the tool.
    std::vector<uint8_t> made(const std::string& name) {
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(runIn(dir_, {"generate", name, "-d", "1", "-q"}).code, 0);
        return readBytes(path(name));
    }
};

// Gives the offset of the first place where the four bytes occur, or b.size() if there is none.
// Adding 4 to i, instead of subtracting it from the size, keeps the unsigned bound from wrapping
// on inputs shorter than a tag.
size_t find(const std::vector<uint8_t>& b, const char* tag) {
    for (size_t i = 0; i + 4 <= b.size(); ++i) {
        if (std::memcmp(&b[i], tag, 4) == 0) return i;
    }
    return b.size();
}

struct DamageCase {
    const char* name;
    const char* file;
    bool piped;
    const char* warning;
};

class ShortFileTest : public DamageTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ShortFileTest, WarnsWithTheFramesPromisedAndFoundAndFailsUnderStrict) {
    const DamageCase& c = GetParam();
    std::vector<uint8_t> bytes = made(c.file);
    const std::string name = std::string("cut_") + c.file;
    // The expected warning also selects the damage: a row that mentions a data size of 0 gets its
    // size field cleared, and the others are cut short. Rewording that warning in the table would
    // change what the row does to the file.
    if (std::string(c.warning).find("data size of 0") != std::string::npos) {
        const size_t data = find(bytes, "data");
        // The 32-bit size directly follows the four-character tag; the samples themselves stay in
        // place.
        std::memset(&bytes[data + 4], 0, 4);
    } else {
        // A frame takes 4 bytes, so the full file holds 192000 bytes of samples. In the WAV case,
        // 100000 less a 44-byte header leaves 99956 bytes, which is the 24989 frames expected
        // below. The other types have longer headers and so yield fewer frames.
        bytes.resize(100000);  // the header promises 48000 frames
    }
    writeBytes(path(name), bytes);
    // The name "-" makes the tool read standard input, which the redirect fills from the same
    // damaged file.
    const std::string input = c.piped ? "-" : name;
    const std::string redirect = c.piped ? "< " + tooltest::quote(name) : "";
    const RunResult warned = runIn(dir_, {"convert", input, "out.wav"}, redirect);
    EXPECT_EQ(warned.code, 0) << warned.err;
    EXPECT_NE(warned.err.find(c.warning), std::string::npos) << warned.err;
    EXPECT_TRUE(fs::exists(path("out.wav")));
    // Without this, the file left by the first run would make the strict run seem to have written
    // output.
    fs::remove(path("out.wav"));
    const RunResult strict = runIn(dir_, {"convert", input, "out.wav", "--strict"}, redirect);
    EXPECT_EQ(strict.code, 5) << strict.err;
    EXPECT_NE(strict.err.find(c.warning), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShortFileTest,
    ::testing::Values(
        DamageCase{"WavCutShort", "in.wav", false,
                   "ends early: its header promises 48000 frames, 24989 were found"},
        DamageCase{"WavCutShortThroughAPipe", "in.wav", true,
                   "standard input ends early: its header promises 48000 frames, 24989 were"},
        DamageCase{"AiffCutShort", "in.aiff", false, "its header promises 48000 frames, 24986"},
        DamageCase{"Rf64CutShort", "in.rf64", false, "its header promises 48000 frames, 24974"},
        DamageCase{"W64CutShort", "in.w64", false, "its header promises 48000 frames, 24974"},
        DamageCase{"WavDataSizeZero", "in.wav", false, "gives a data size of 0, yet the file is"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Each raw file holds one channel at 2 bytes a sample, so 100 and 60 bytes are the 50 and 30
// frames named in the warning.
TEST_F(DamageTest, ChannelFilesOfUnequalLengthWarnAndAPartialFrameNamesItsFile) {
    writeBytes(path("ch_1.raw"), std::vector<uint8_t>(100, 1));
    writeBytes(path("ch_2.raw"), std::vector<uint8_t>(60, 2));
    const std::vector<std::string> args = {"convert", "ch_%d.raw", "out.wav", "--in-split",
                                           "--in-format", "pcm"};
    const RunResult warned = runIn(dir_, args);
    EXPECT_EQ(warned.code, 0) << warned.err;
    EXPECT_NE(warned.err.find("differ in length (ch_1.raw 50, ch_2.raw 30 frames)"),
              std::string::npos)
        << warned.err;
    std::vector<std::string> strict = args;
    strict.push_back("--strict");
    // Removed so that the check below speaks for the strict run alone.
    fs::remove(path("out.wav"));
    EXPECT_EQ(runIn(dir_, strict).code, 5);
    EXPECT_FALSE(fs::exists(path("out.wav")));

    // 101 bytes are 50 whole frames and 1 byte over. The arguments are those without --strict, so
    // the refusal does not depend on that option.
    writeBytes(path("ch_2.raw"), std::vector<uint8_t>(101, 2));
    const RunResult partial = runIn(dir_, args);
    EXPECT_EQ(partial.code, 5);
    EXPECT_NE(partial.err.find("audioconv: ch_2.raw (one file per channel) ends with 1 bytes"),
              std::string::npos)
        << partial.err;
}

TEST_F(DamageTest, AnAiffRateThatIsNoFinitePositiveNumberIsRefused) {
    const std::vector<uint8_t> good = made("in.aiff");
    // The rate lies 16 bytes after the start of the tag: 4 for the tag, 4 for the chunk size, 2
    // for the channel count, 4 for the frame count and 2 for the sample size.
    const size_t rate = find(good, "COMM") + 16;
    struct Case {
        const char* name;
        std::vector<uint8_t> extended;  // 80-bit big-endian
        const char* message;
    };
    const Case cases[] = {
        {"infinity", {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, "not a finite number"},
        {"NaN", {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, "not a finite number"},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a positive number"},
        {"negative", {0xC0, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, "not a positive number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts again from the sound file, so the rate is the only damage.
        std::vector<uint8_t> bytes = good;
        // Ten bytes replace ten in place, which leaves the chunk sizes and the file length
        // correct.
        std::copy(c.extended.begin(), c.extended.end(), bytes.begin() + static_cast<long>(rate));
        writeBytes(path("bad.aiff"), bytes);
        const RunResult r = runIn(dir_, {"convert", "bad.aiff", "out.wav"});
        EXPECT_EQ(r.code, 5);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
}

}  // namespace
