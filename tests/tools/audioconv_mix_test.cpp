// SPDX-License-Identifier: BSD-2-Clause
// The mixes of audioconv: the conventional ("standard") matrices users of sox and ffmpeg expect,
// the library's built-in ones under --mix library, --gain, and --print-matrix.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mixes.h"
#include "tool_test_support.h"

namespace {

using tooltest::PrintTo;

namespace fs = std::filesystem;
using tooltest::libraryConvert;
using tooltest::readSoundFile;
using tooltest::RunResult;
using tooltest::runIn;
using tooltest::settings;
using tooltest::writeSoundFile;

// Checks the mixing gains of the command-line tool by running it on generated sound files and
// comparing the result with direct library calls given hand-written 8 by 8 matrices. The noise,
// byte and matrix helpers prepare the same samples for both paths, so a wrong gain or route shows
// up as a differing sample. A table of cases drives the main comparison. The remaining tests check
// the tool's copy of the built-in matrices, the sample levels themselves and the printed gains.
constexpr double kR = 0.7071067811865476;

// The seed fixes the whole sequence, so a failure repeats with the same samples. Values span the
// full 32-bit range, negative ones included.
std::vector<int32_t> noise(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int32_t> v(count);
    for (int32_t& x : v) x = static_cast<int32_t>(random());
    return v;
}

std::vector<uint8_t> bytesOf(const std::vector<int32_t>& samples) {
    std::vector<uint8_t> b(samples.size() * 4);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

// The flag and the 64 gains are set together. The copy goes through a byte pointer at the field's
// offset, so it forms no double pointer into the struct and assumes nothing about alignment.
void setMatrix(AudioConverterSettings& s, const tool::Matrix& m) {
    s.use_custom_matrix = 1;
    std::memcpy(reinterpret_cast<uint8_t*>(&s) + offsetof(AudioConverterSettings, custom_matrix),
                m.data(), sizeof(double) * 64);
}

// The tool's copy of the built-in rules gives the library's matrix bit for bit: converting with it
// as a custom matrix delivers the same bytes as the library's own choice.
TEST(LibraryMatrix, EqualsTheLibrarysBuiltInMatrix) {
    // Each bit is one speaker position. The 17 distinct masks make 272 ordered pairs of different
    // layouts, among them single speakers and pairs without any front channel.
    const uint32_t masks[] = {0x01, 0x02, 0x03, 0x04, 0x07, 0x0B, 0x0C, 0x23, 0x30,
                              0x33, 0x37, 0x3F, 0xC7, 0xCF, 0xF7, 0xFF, 0x08};
    for (uint32_t in : masks) {
        for (uint32_t out : masks) {
            if (in == out) continue;
            // The channel count is the number of bits set: 0x33 has bits 0, 1, 4 and 5, hence 4
            // channels.
            const unsigned in_channels = static_cast<unsigned>(__builtin_popcount(in));
            AudioConverterSettings s = settings(in_channels, 32, AUDIO_CONVERTER_PCM, 48000);
            s.in_channel_mask = in;
            s.out_channel_mask = out;
            s.out_channels = static_cast<uint8_t>(__builtin_popcount(out));
            // 500 frames. As every mask is below 256, in * 256 + out gives each pair its own seed.
            const std::vector<uint8_t> input = bytesOf(noise(in_channels * 500, in * 256 + out));
            // This has to run before setMatrix, which changes the same settings: afterwards the
            // library's own choice could no longer be observed.
            const std::vector<uint8_t> built_in = libraryConvert(s, input, input.size());
            setMatrix(s, tool::libraryMatrix(in, out, in_channels));
            EXPECT_EQ(libraryConvert(s, input, input.size()), built_in)
                << std::hex << in << " -> " << out;
        }
    }
}

// Position matrices written out from the conventions, apart from the tool's code.
tool::Matrix matrixOf(std::initializer_list<std::tuple<unsigned, unsigned, double>> gains) {
    // Rows are input positions and columns output positions, both numbered by mask bit and not by
    // channel order in the file. {2, 1, g} lands in m[17], and the back left of a quad file is row
    // 4 although it is the third channel. Routes not listed stay at zero.
    tool::Matrix m{};
    for (const auto& [a, b, g] : gains) m[8 * a + b] = g;
    return m;
}

struct MixCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters GoogleTest accepts there.
    const char* name;
    const char* in_mask;
    std::vector<std::string> options;
    // Written as a number next to the options that should lead to it, so the expected layout does
    // not depend on how the tool reads them.
    uint32_t out_mask;
    tool::Matrix matrix;  // what the tool must give the library; all zero: the built-in matrix
    const char* summary;  // in the summary line
};

using MixTest = tooltest::ToolFolderTest;

class StandardMixTest : public tooltest::ToolFolderTest,
                        public ::testing::WithParamInterface<MixCase> {};

// The same samples take two routes: through a 24-bit file and the tool, and straight into the
// library with the expected matrix. Both outputs must agree in every sample, without tolerance.
TEST_P(StandardMixTest, ConvertsThroughTheConventionalMatrix) {
    const MixCase& c = GetParam();
    const unsigned in_channels =
        static_cast<unsigned>(__builtin_popcount(tool::parseMask(c.in_mask)));
    const std::vector<int32_t> input = noise(in_channels * 3000, 7);
    std::vector<int32_t> at24(input);
    // The library must get exactly what the tool reads back: 0x12345678 becomes 0x12345600. With
    // the low byte left in, the two routes would start from different input.
    for (int32_t& x : at24) x &= ~0xFF;  // what a 24-bit file holds
    const fs::path in = path("in.wav");
    writeSoundFile(in, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, in_channels, 48000, at24);
    std::vector<std::string> args = {"convert", "in.wav", "out.wav", "--in-mask", c.in_mask, "-b",
                                     "24"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = runIn(dir_, args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;

    // Input depth is 32 because at24 keeps its 24-bit values in 32-bit words; only the output is
    // set to 24 bits below.
    AudioConverterSettings s = settings(in_channels, 32, AUDIO_CONVERTER_PCM, 48000);
    s.in_channel_mask = tool::parseMask(c.in_mask);
    s.out_channel_mask = c.out_mask;
    s.out_channels = static_cast<uint8_t>(__builtin_popcount(c.out_mask));
    s.out_bits = 24;
    // An all-zero matrix is the table's marker for the library's own choice, so a case cannot ask
    // for a silent mix.
    if (c.matrix != tool::Matrix{}) setMatrix(s, c.matrix);
    const std::vector<uint8_t> bytes = bytesOf(at24);
    const std::vector<uint8_t> want = libraryConvert(s, bytes, bytes.size());
    const tooltest::SoundFile out = readSoundFile(path("out.wav"));
    // The library packs 24-bit samples into 3 bytes. Equal lengths also keep the indexing of want
    // in the loop within bounds.
    ASSERT_EQ(out.samples.size() * 3, want.size());
    for (size_t i = 0; i < out.samples.size(); ++i) {
        // Joins three bytes, lowest first, and moves them to the top of the word as readSoundFile
        // delivers them: 56 34 12 becomes 0x12345600. The shifts are unsigned so that the top bit
        // can become the sign.
        const int32_t expected = static_cast<int32_t>(
            (static_cast<uint32_t>(want[3 * i]) | static_cast<uint32_t>(want[3 * i + 1]) << 8 |
             static_cast<uint32_t>(want[3 * i + 2]) << 16)
            << 8);
        ASSERT_EQ(out.samples[i], expected) << "sample " << i;
    }
}

// About 0.414214, with 0.292893 for centre and back. One output side then sums to 0.414214 + 2 *
// 0.292893 = 1, so full-scale inputs add up to full scale at most.
const double kLoRo51 = 1.0 / (1.0 + kR + kR);       // fronts; centre and backs get r times it
// About 0.320377, with 0.226541 for each of the three folded channels; again one side sums to 1.
const double kLoRo71 = 1.0 / (1.0 + kR + kR + kR);  // centre, backs and sides at -3 dB
// About 0.585786, with 0.414214 for the centre. The backs are scaled like the fronts, which keeps
// the balance between front and back.
const double kCentreFolded = 1.0 / (1.0 + kR);       // fronts; the centre gets r times it

// In the mono average the centre keeps its whole Lo/Ro gain, 0.292893, because it is in both
// sides, while a back channel is in one side only and gets half, 0.146447.
INSTANTIATE_TEST_SUITE_P(
    Mixes, StandardMixTest,
    ::testing::Values(
        MixCase{"MonoToStereoBothAt0dB", "mono", {"-c", "2"}, 0x03,
                matrixOf({{0, 0, 1.0}, {0, 1, 1.0}}), "mix: standard (mono into FL and FR"},
        MixCase{"MonoTo51FrontPair", "mono", {"--mask", "5.1"}, 0x3F,
                matrixOf({{0, 0, 1.0}, {0, 1, 1.0}}), "mono into FL and FR"},
        MixCase{"StereoToMonoAverage", "stereo", {"-c", "1"}, 0x01,
                matrixOf({{0, 0, 0.5}, {1, 0, 0.5}}), "average of both channels"},
        MixCase{"FiveOneToStereoLoRo", "5.1", {"-c", "2"}, 0x03,
                matrixOf({{0, 0, 1.0 * kLoRo51}, {1, 1, 1.0 * kLoRo51},
                          {2, 0, kR * kLoRo51}, {2, 1, kR * kLoRo51},
                          {4, 0, kR * kLoRo51}, {5, 1, kR * kLoRo51}}),
                "ITU-R BS.775 Lo/Ro"},
        MixCase{"FiveOneToMonoTheAverageOfLoRo", "5.1", {"-c", "1"}, 0x01,
                matrixOf({{0, 0, 0.5 * kLoRo51}, {1, 0, 0.5 * kLoRo51},
                          {2, 0, kR * kLoRo51}, {4, 0, 0.5 * (kR * kLoRo51)},
                          {5, 0, 0.5 * (kR * kLoRo51)}}),
                "the average of Lo/Ro"},
        MixCase{"FiveOneToQuadCentreIntoTheFronts", "5.1", {"-c", "4"}, 0x33,
                matrixOf({{0, 0, 1.0 * kCentreFolded}, {1, 1, 1.0 * kCentreFolded},
                          {2, 0, kR * kCentreFolded}, {2, 1, kR * kCentreFolded},
                          {4, 4, 1.0 * kCentreFolded}, {5, 5, 1.0 * kCentreFolded}}),
                "centre into FL and FR at -3 dB, LFE left out"},
        MixCase{"SevenOneToStereoLoRo", "7.1", {"-c", "2"}, 0x03,
                matrixOf({{0, 0, 1.0 * kLoRo71}, {1, 1, 1.0 * kLoRo71},
                          {2, 0, kR * kLoRo71}, {2, 1, kR * kLoRo71},
                          {4, 0, kR * kLoRo71}, {5, 1, kR * kLoRo71},
                          {6, 0, kR * kLoRo71}, {7, 1, kR * kLoRo71}}),
                "LFE left out"},
        MixCase{"SevenOneToFiveOneSidesIntoBacks", "7.1", {"--mask", "5.1"}, 0x3F,
                matrixOf({{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0},
                          {4, 4, 1.0}, {5, 5, 1.0}, {6, 4, kR}, {7, 5, kR}}),
                "sides folded into the backs"},
        MixCase{"SideFiveOneRelabelledAsFiveOne", "FL+FR+FC+LFE+SL+SR", {"--mask", "5.1"}, 0x3F,
                matrixOf({{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0},
                          {6, 4, 1.0}, {7, 5, 1.0}}),
                "the side pair as the back pair, 0 dB"},
        MixCase{"QuadToSideQuad", "quad", {"--mask", "FL+FR+SL+SR"}, 0xC3,
                matrixOf({{0, 0, 1.0}, {1, 1, 1.0}, {4, 6, 1.0}, {5, 7, 1.0}}),
                "the back pair as the side pair"},
        MixCase{"StereoTo51IsTheLibrarys", "stereo", {"--mask", "5.1"}, 0x3F, tool::Matrix{},
                "mix: library built-in"},
        MixCase{"LibraryFamilyOn51ToStereo", "5.1", {"-c", "2", "--mix", "library"}, 0x03,
                tool::Matrix{}, "mix: library built-in"},
        MixCase{"GainOnTheSameLayout", "stereo", {"--gain", "-6"}, 0x03,
                matrixOf({{0, 0, std::pow(10.0, -6.0 / 20.0)},
                          {1, 1, std::pow(10.0, -6.0 / 20.0)}}),
                "gain -6.00 dB"},
        MixCase{"GainOnTheLibrarysMatrix", "5.1", {"-c", "2", "--mix", "library", "--gain", "3"},
                0x03,
                [] {
                    tool::Matrix m = tool::libraryMatrix(0x3F, 0x03, 6);
                    // The gain multiplies every entry of the built-in matrix: 3 dB is a factor of
                    // about 1.412538, and zero routes stay zero.
                    for (double& v : m) v = v * std::pow(10.0, 3.0 / 20.0);
                    return m;
                }(),
                "library built-in, gain +3.00 dB"}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

// The mono file to stereo gives both channels equal to the input, and stereo to mono the mean:
// the point of the standard mixes, checked on the samples themselves.
TEST_F(MixTest, StandardMixesKeepLevelsAsUsersExpect) {
    std::vector<int32_t> mono(2000), stereo(4000);
    for (size_t i = 0; i < mono.size(); ++i) {
        // Values run from -30000 to 29999 and fit 16 bits. They stay unshifted until both stereo
        // samples are derived, so the shift of mono[i] has to come last.
        mono[i] = static_cast<int32_t>((i * 7919) % 60000) - 30000;
        stereo[2 * i] = mono[i] << 16;
        // The right channel is the left at about half size with opposite sign, so a mix that took
        // one side only, or added without halving, would miss the expected mean.
        stereo[2 * i + 1] = -(mono[i] / 2) * 65536;
        mono[i] <<= 16;
    }
    writeSoundFile(path("m.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, mono);
    writeSoundFile(path("lr.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, stereo);
    ASSERT_EQ(runIn(dir_, {"convert", "m.wav", "m2.wav", "-c", "2", "-q"}).code, 0);
    // 24 bits are needed because a mean can end in a half step of 16 bits: for i = 1, left -22081
    // and right 11040 average to -5520.5.
    ASSERT_EQ(runIn(dir_, {"convert", "lr.wav", "lr1.wav", "-c", "1", "-b", "24", "-q"}).code, 0);
    const tooltest::SoundFile up = readSoundFile(path("m2.wav"));
    const tooltest::SoundFile down = readSoundFile(path("lr1.wav"));
    ASSERT_EQ(up.samples.size(), 4000u);
    ASSERT_EQ(down.samples.size(), 2000u);
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(up.samples[2 * i], mono[i]);
        ASSERT_EQ(up.samples[2 * i + 1], mono[i]);
        // Each side is halved as a double before adding, so the sum cannot overflow an integer and
        // the mean is exact.
        const double mean = stereo[2 * i] * 0.5 + stereo[2 * i + 1] * 0.5;
        ASSERT_EQ(down.samples[i], static_cast<int32_t>(mean) & ~0xFF) << i;  // 24 bits kept
    }
}

TEST_F(MixTest, PrintMatrixShowsTheGainsAndWritesNothing) {
    ASSERT_EQ(runIn(dir_, {"generate", "in.wav", "--mask", "5.1", "-d", "0.01", "-q"}).code, 0);
    const RunResult standard = runIn(dir_, {"convert", "in.wav", "--print-matrix", "-c", "2"});
    ASSERT_EQ(standard.code, 0) << standard.err;
    EXPECT_NE(standard.out.find("ITU-R BS.775"), std::string::npos) << standard.out;
    // The centre's gain is kR * kLoRo51, about 0.292893, the same on both sides.
    EXPECT_NE(standard.out.find("FC        0.292893   0.292893"), std::string::npos)
        << standard.out;
    EXPECT_NE(standard.out.find("LFE       0.000000   0.000000"), std::string::npos);
    const RunResult library = runIn(
        dir_, {"convert", "in.wav", "x.wav", "--print-matrix", "-c", "2", "--mix", "library"});
    ASSERT_EQ(library.code, 0) << library.err;
    // The opposite signs of the back left channel belong to the built-in matrix, so finding them
    // shows that --mix library also governs what is printed.
    EXPECT_NE(library.out.find("BL       -0.184699   0.184699"), std::string::npos)
        << library.out;
    // An output name was given in the second run, yet printing the matrix must not create that
    // file.
    EXPECT_FALSE(fs::exists(path("x.wav")));
    const RunResult info = runIn(dir_, {"info", "in.wav"});
    EXPECT_NE(info.out.find("to stereo standard (ITU-R BS.775"), std::string::npos) << info.out;
    // Makes a file with side channels in place of backs, so that info has to describe the way to
    // 5.1 as a relabelling at full level.
    ASSERT_EQ(runIn(dir_, {"convert", "in.wav", "side.wav", "--mask", "FL+FR+FC+LFE+SL+SR", "-q"})
                  .code,
              0);
    const RunResult side = runIn(dir_, {"info", "side.wav"});
    EXPECT_NE(side.out.find("; to 5.1 standard (the side pair as the back pair, 0 dB)"),
              std::string::npos)
        << side.out;
}

}  // namespace
