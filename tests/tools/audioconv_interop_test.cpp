// SPDX-License-Identifier: BSD-2-Clause
// audioconv among the programs its users have: its standard mixes agree with sox's and ffmpeg's
// (to one step of 24 bits; they mix in floating point and round), ffmpeg and flac read its FLAC
// and WAV output bit for bit. Skipped where sox or ffmpeg is not installed.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using tooltest::quote;
using tooltest::readSoundFile;
using tooltest::runIn;

bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;
}

class InteropTest : public tooltest::ToolFolderTest {
protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        if (!installed("sox") || !installed("ffmpeg") || !installed("flac")) {
            GTEST_SKIP() << "sox, ffmpeg or flac is not installed";
        }
    }
    int shell(const std::string& command) const {
        return std::system(("cd " + quote(dir_.string()) + " && " + command).c_str());
    }
};

// Largest difference in 24-bit steps between two files of the same shape.
int largestDifference(const fs::path& a, const fs::path& b) {
    const tooltest::SoundFile x = readSoundFile(a), y = readSoundFile(b);
    EXPECT_EQ(x.samples.size(), y.samples.size());
    EXPECT_FALSE(x.samples.empty());
    int largest = 0;
    for (size_t i = 0; i < std::min(x.samples.size(), y.samples.size()); ++i) {
        largest = std::max(largest, std::abs((x.samples[i] >> 8) - (y.samples[i] >> 8)));
    }
    return largest;
}

TEST_F(InteropTest, StandardMixesAgreeWithSoxAndFfmpeg) {
    ASSERT_EQ(shell("sox -n -r 48000 -c 2 -b 24 lr.wav synth 0.1 sine 440 sine 660"), 0);
    ASSERT_EQ(shell("sox -n -r 48000 -c 6 -b 24 six.wav synth 0.1 sine 440 sine 550 sine 660 "
                    "sine 50 sine 770 sine 880 vol 0.3"),
              0);
    ASSERT_EQ(shell("sox lr.wav -c 1 sox_mono.wav && "
                    "ffmpeg -v error -i lr.wav -ac 1 -c:a pcm_s24le ffmpeg_mono.wav && "
                    "ffmpeg -v error -i six.wav -ac 2 -c:a pcm_s24le ffmpeg_stereo.wav && "
                    "ffmpeg -v error -i six.wav -ac 1 -c:a pcm_s24le ffmpeg_six_mono.wav && "
                    "ffmpeg -v error -i six.wav -af aformat=channel_layouts=quad -c:a pcm_s24le "
                    "ffmpeg_quad.wav"),
              0);
    ASSERT_EQ(runIn(dir_, {"convert", "lr.wav", "mono.wav", "-c", "1", "-q"}).code, 0);
    ASSERT_EQ(runIn(dir_, {"convert", "six.wav", "stereo.wav", "-c", "2", "-q"}).code, 0);
    ASSERT_EQ(runIn(dir_, {"convert", "six.wav", "six_mono.wav", "-c", "1", "-q"}).code, 0);
    ASSERT_EQ(runIn(dir_, {"convert", "six.wav", "quad.wav", "-c", "4", "-q"}).code, 0);
    EXPECT_LE(largestDifference(path("mono.wav"), path("sox_mono.wav")), 1);
    EXPECT_LE(largestDifference(path("mono.wav"), path("ffmpeg_mono.wav")), 1);
    EXPECT_LE(largestDifference(path("stereo.wav"), path("ffmpeg_stereo.wav")), 1);
    EXPECT_LE(largestDifference(path("six_mono.wav"), path("ffmpeg_six_mono.wav")), 1);
    EXPECT_LE(largestDifference(path("quad.wav"), path("ffmpeg_quad.wav")), 1);
}

TEST_F(InteropTest, FfmpegAndFlacReadOurFilesBitForBit) {
    ASSERT_EQ(runIn(dir_, {"generate", "ours.flac", "--mask", "5.1", "-s", "noise", "-b", "24",
                           "-d", "0.1", "-q"})
                  .code,
              0);
    ASSERT_EQ(runIn(dir_, {"convert", "ours.flac", "ours.wav", "-q"}).code, 0);
    EXPECT_EQ(shell("flac -s -t ours.flac"), 0);
    ASSERT_EQ(shell("ffmpeg -v error -i ours.flac -c:a pcm_s24le -rf64 never ff.wav"), 0);
    EXPECT_EQ(largestDifference(path("ours.wav"), path("ff.wav")), 0);
    ASSERT_EQ(shell("sox ours.wav sox.wav"), 0);
    EXPECT_EQ(largestDifference(path("ours.wav"), path("sox.wav")), 0);
}

// A FLAC output carries its layout in the WAVEFORMATEXTENSIBLE_CHANNEL_MASK tag, as flac and
// ffmpeg write it, wherever a reader could take another one without it (flac and ffmpeg read 5
// and 6 channels with the side pair, this tool with the back pair): ffprobe, flac -d and the
// tool itself read the layout written, from a file and from a pipe.
TEST_F(InteropTest, FlacOutputsCarryTheirLayoutForFlacAndFfmpeg) {
    const struct {
        const char* mask;
        const char* tag;  // "" for none
        const char* ffmpeg_layout;
        const char* ours;
    } cases[] = {
        {"5.1", "0x003F", "5.1", "0x3F"},
        {"FL+FR+FC+LFE+SL+SR", "0x060F", "5.1(side)", "0xCF"},
        {"5.0", "0x0037", "5.0", "0x37"},
        {"7.0", "0x0637", "7.0", "0xF7"},
        {"2.1", "0x000B", "2.1", "0x0B"},
        {"7.1", "", "7.1", "0xFF"},
        {"quad", "", "quad", "0x33"},
    };
    const std::string probe = "ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        ASSERT_EQ(runIn(dir_, {"generate", "out.flac", "--mask", c.mask, "-d", "0.01", "--force",
                               "-q"})
                      .code,
                  0);
        ASSERT_EQ(shell("metaflac --export-tags-to=tags.txt out.flac && flac -s -t out.flac && " +
                        probe + "out.flac > file.txt && flac -s -d -f out.flac -o d.wav && " +
                        probe + "d.wav > decoded.txt && " + quote(AUDIOCONV_BINARY) +
                        " convert out.flac - -t flac -q | " + probe + "- > piped.txt"),
                  0);
        EXPECT_EQ(tooltest::readFile(path("tags.txt")),
                  *c.tag ? "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=" + std::string(c.tag) + "\n" : "");
        const std::string layout = std::string(c.ffmpeg_layout) + "\n";
        EXPECT_EQ(tooltest::readFile(path("file.txt")), layout);
        EXPECT_EQ(tooltest::readFile(path("decoded.txt")), layout);
        EXPECT_EQ(tooltest::readFile(path("piped.txt")), layout);
        EXPECT_EQ(runIn(dir_, {"info", "out.flac"}, ">info.txt").code, 0);
        EXPECT_NE(tooltest::readFile(path("info.txt")).find(std::string("layout:     ") + c.ours),
                  std::string::npos)
            << tooltest::readFile(path("info.txt"));
    }
    // A custom order names no mask: no tag, and a note on what the readers will take.
    ASSERT_EQ(runIn(dir_, {"generate", "in.wav", "--mask", "5.1", "-d", "0.01", "-q"}).code, 0);
    const tooltest::RunResult reordered =
        runIn(dir_, {"convert", "in.wav", "re.flac", "--order", "2,1,3,4,5,6"});
    ASSERT_EQ(reordered.code, 0) << reordered.err;
    EXPECT_NE(reordered.err.find("carries no channel layout, so flac and ffmpeg will read its "
                                 "channels as FL FR FC LFE SL SR"),
              std::string::npos)
        << reordered.err;
}

// ffmpeg writes a WAV into a pipe with its sizes at 0xFFFFFFFF, sox with its own placeholders
// (a WAV data size near 2 GiB, an AIFF frame count near 2^30), each meaning unknown: not a file
// that ends early, so --strict passes.
TEST_F(InteropTest, AStreamFromFfmpegOrSoxIsNotTakenForAShortFile) {
    ASSERT_EQ(runIn(dir_, {"generate", "in.wav", "-d", "0.1", "-q"}).code, 0);
    ASSERT_EQ(runIn(dir_, {"generate", "in51.wav", "--mask", "5.1", "-b", "24", "-d", "0.1", "-q"})
                  .code,
              0);
    for (const auto& [input, streamer] : std::vector<std::pair<std::string, std::string>>{
             {"in.wav", "ffmpeg -v error -i in.wav -f wav -"},
             {"in.wav", "sox -V1 in.wav -t wav -"},
             {"in51.wav", "sox -V1 in51.wav -t wav -"},
             {"in.wav", "sox -V1 in.wav -t aiff -"},
             {"in51.wav", "sox -V1 in51.wav -t aiff -"}}) {
        SCOPED_TRACE(streamer);
        ASSERT_EQ(shell(streamer + " 2> /dev/null | " + quote(AUDIOCONV_BINARY) +
                        " convert - out.wav --strict --force 2> err.txt"),
                  0)
            << tooltest::readFile(path("err.txt"));
        EXPECT_EQ(tooltest::readFile(path("err.txt")).find("ends early"), std::string::npos);
        EXPECT_EQ(readSoundFile(path("out.wav")).samples, readSoundFile(path(input)).samples);
    }
}

// The WAV the tool streams into a pipe (sizes 0xFFFFFFFF, as ffmpeg's) reads in sox and ffmpeg to
// the samples that went in.
TEST_F(InteropTest, SoxAndFfmpegReadTheWavWeStreamIntoAPipe) {
    ASSERT_EQ(runIn(dir_, {"generate", "in.wav", "--mask", "5.1", "-s", "noise", "-b", "24", "-d",
                           "0.1", "-q"})
                  .code,
              0);
    const std::string ours = quote(AUDIOCONV_BINARY) + " convert in.wav - -t wav -q | ";
    ASSERT_EQ(shell(ours + "sox -V1 -t wav - sox.wav"), 0);
    ASSERT_EQ(shell(ours + "ffmpeg -v error -f wav -i - -c:a pcm_s24le ff.wav"), 0);
    EXPECT_EQ(largestDifference(path("in.wav"), path("sox.wav")), 0);
    EXPECT_EQ(largestDifference(path("in.wav"), path("ff.wav")), 0);
    EXPECT_EQ(readSoundFile(path("ff.wav")).info.channels, 6);
}

}  // namespace
