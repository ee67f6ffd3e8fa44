// SPDX-License-Identifier: BSD-2-Clause
// End-to-end tests of FLAC through pipes: what audioconv writes into a pipe is a whole FLAC
// stream that flac and sox accept, and a FLAC stream read from a pipe (made by flac, or by
// audioconv itself into a pipe) decodes to the samples it holds. FLAC, WAV and MPEG transport
// streams read the same from every kind of standard input: a pipe, a redirected file, a socket;
// a terminal is refused.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "shell_pipeline.h"
#include "tool_test_support.h"

namespace {

struct PipeCase {
    const char* name;
    unsigned channels;
    unsigned bits;
};
void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class AudioconvPipeTest : public tooltest::ToolFolderTest,
                          public ::testing::WithParamInterface<PipeCase> {
protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        const PipeCase& c = GetParam();
        // Samples as sox reads them from the original, to compare every decode with.
        const tooltest::RunResult made =
            run("$AUDIOCONV generate in.wav -q --signal noise --frames 30000 -c " +
                std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
                " && sox in.wav -t s32 want.s32");
        ASSERT_EQ(made.code, 0) << made.err;
    }
    tooltest::RunResult run(const std::string& script) const {
        return tooltest::runPipeline(dir_, script);
    }
    std::string bytes(const std::string& name) const { return tooltest::readFile(path(name)); }
};

TEST_P(AudioconvPipeTest, FlacWrittenIntoAPipeIsAWholeStream) {
    const tooltest::RunResult r =
        run("$AUDIOCONV convert in.wav - -t flac -q | flac -t -s - && "
            "$AUDIOCONV convert in.wav - -t flac -q | cat > piped.flac && "
            "$AUDIOCONV convert in.wav file.flac -q && "
            "sox -t flac piped.flac -t s32 got.s32");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(bytes("got.s32"), bytes("want.s32"));
    // Nothing is appended: the stream is as long as the one written into a file, whose
    // STREAMINFO block was filled in afterwards.
    EXPECT_EQ(bytes("piped.flac").size(), bytes("file.flac").size());
}

TEST_P(AudioconvPipeTest, FlacReadFromAPipeDecodesExactly) {
    const tooltest::RunResult r =
        run("flac -s -c in.wav | $AUDIOCONV convert - from_flac.wav -q && "
            "$AUDIOCONV convert in.wav - -t flac -q | $AUDIOCONV convert - round_trip.wav -q && "
            "sox from_flac.wav -t s32 from_flac.s32 && sox round_trip.wav -t s32 round_trip.s32");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(bytes("from_flac.s32"), bytes("want.s32"));
    EXPECT_EQ(bytes("round_trip.s32"), bytes("want.s32"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, AudioconvPipeTest,
                         ::testing::Values(PipeCase{"Stereo16", 2, 16},
                                           PipeCase{"FivePointOne24", 6, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// A FLAC stream whose metadata is larger than what the reader keeps of the start (a 3 MB
// padding block), and a pipe that carries no FLAC at all, which libsndfile reads as before.
TEST(AudioconvPipeEdges, LargeMetadataAndOtherFormatsStillRead) {
    const auto dir = std::filesystem::path(AUDIOCONV_TEST_TMP) / "AudioconvPipeEdges";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const tooltest::RunResult r = tooltest::runPipeline(
        dir,
        "$AUDIOCONV generate in.wav -q --frames 20000 && sox in.wav -t s32 want.s32 && "
        "flac -s --padding=3000000 -c in.wav | $AUDIOCONV convert - padded.wav -q && "
        "cat in.wav | $AUDIOCONV convert - wav.wav -q && "
        "sox padded.wav -t s32 padded.s32 && sox wav.wav -t s32 wav.s32");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(tooltest::readFile(dir / "padded.s32"), tooltest::readFile(dir / "want.s32"));
    EXPECT_EQ(tooltest::readFile(dir / "wav.s32"), tooltest::readFile(dir / "want.s32"));
}

enum class StdinKind { kPipe, kFile, kSocket };
void PrintTo(StdinKind k, std::ostream* os) {
    *os << (k == StdinKind::kPipe ? "pipe" : k == StdinKind::kFile ? "file" : "socket");
}

class AudioconvStandardInput : public tooltest::ToolFolderTest,
                               public ::testing::WithParamInterface<StdinKind> {
protected:
    tooltest::RunResult convert(const std::string& input, const std::string& output) const {
        const std::string command = "$AUDIOCONV convert - " + output + " -q";
        switch (GetParam()) {
            case StdinKind::kPipe:
                return tooltest::runPipeline(dir_, "cat " + input + " | " + command);
            case StdinKind::kFile:
                return tooltest::runPipeline(dir_, command + " < " + input);
            case StdinKind::kSocket:
                break;
        }
        return tooltest::runPipelineOnSocket(dir_, command, input);
    }
};

TEST_P(AudioconvStandardInput, FlacWavAndTransportStreamsDecodeExactly) {
    const tooltest::RunResult made = tooltest::runPipeline(
        dir_,
        "$AUDIOCONV generate in.wav -q --signal noise --frames 20000 && "
        "sox in.wav -t s32 want.s32 && flac -s -c in.wav > in.flac && "
        "ffmpeg -v error -i in.wav -strict -2 -c:a s302m -f mpegts in.ts");
    ASSERT_EQ(made.code, 0) << made.err;
    for (const char* input : {"in.flac", "in.wav", "in.ts"}) {
        const std::string output = std::string(input) + ".wav";
        const tooltest::RunResult r = convert(input, output);
        ASSERT_EQ(r.code, 0) << input << ": " << r.err;
        ASSERT_EQ(tooltest::runPipeline(dir_, "sox " + output + " -t s32 got.s32").code, 0);
        EXPECT_EQ(tooltest::readFile(path("got.s32")), tooltest::readFile(path("want.s32")))
            << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AudioconvStandardInput,
                         ::testing::Values(StdinKind::kPipe, StdinKind::kFile, StdinKind::kSocket),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// libsndfile would seek in a terminal, and FLAC lose sync: the tool says what is wrong instead.
TEST(AudioconvStandardInputEdges, TerminalIsRefused) {
    const auto dir = std::filesystem::path(AUDIOCONV_TEST_TMP) / "AudioconvStandardInputEdges";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const tooltest::RunResult r =
        tooltest::runPipelineOnTerminal(dir, "$AUDIOCONV convert - out.wav");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("standard input: it is a terminal"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

}  // namespace
