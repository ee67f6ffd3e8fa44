// SPDX-License-Identifier: BSD-2-Clause
// --dither tpdf: reducing a quiet 24-bit tone to 16 bits leaves no DC offset and no harmonics
// above the noise, where truncation (the default, the library's exact output) leaves both; and
// every output format is dithered alike, AES3 included.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

using tooltest::readSoundFile;
using tooltest::RunResult;
using tooltest::runIn;

class DitherTest : public tooltest::ToolFolderTest {};

// Level in dBFS of the sine at `frequency` (a whole number of cycles in the signal).
double toneLevel(const std::vector<double>& x, double frequency, double rate) {
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double phase = 6.283185307179586 * frequency * static_cast<double>(n) / rate;
        re += x[n] * std::cos(phase);
        im += x[n] * std::sin(phase);
    }
    const double amplitude = 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
    return 20.0 * std::log10(amplitude + 1e-30);
}

struct Measured {
    double dc_lsb;
    double worst_harmonic_db;
};

Measured measure16(const std::string& file) {
    const tooltest::SoundFile f = readSoundFile(file);
    std::vector<double> x(f.samples.size());
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = f.samples[i] / 2147483648.0;  // full scale 1.0
        sum += f.samples[i] / 65536.0;       // in 16-bit steps
    }
    double worst = -400.0;
    for (int h = 2; h <= 7; ++h) worst = std::fmax(worst, toneLevel(x, 1000.0 * h, 48000.0));
    return {sum / static_cast<double>(x.size()), worst};
}

TEST_F(DitherTest, TpdfRemovesTheOffsetAndTheHarmonicsOfTruncation) {
    ASSERT_EQ(runIn(dir_, {"generate", "tone.wav", "-c", "1", "-l", "-80", "--freq", "1000", "-b",
                           "24", "-d", "1", "-q"})
                  .code,
              0);
    ASSERT_EQ(runIn(dir_, {"convert", "tone.wav", "cut.wav", "-b", "16", "-q"}).code, 0);
    const RunResult r = runIn(dir_, {"convert", "tone.wav", "tpdf.wav", "-b", "16", "--dither",
                                     "tpdf", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Measured cut = measure16(path("cut.wav"));
    const Measured tpdf = measure16(path("tpdf.wav"));
    EXPECT_LT(cut.dc_lsb, -0.4);  // truncation: about -0.5 of a step
    EXPECT_GT(cut.worst_harmonic_db, -110.0);
    EXPECT_LT(std::fabs(tpdf.dc_lsb), 0.05);
    EXPECT_LT(tpdf.worst_harmonic_db, -120.0);
}

TEST_F(DitherTest, Aes3OutputIsDitheredLikePcm) {
    ASSERT_EQ(runIn(dir_, {"generate", "in.wav", "-s", "noise", "-l", "-40", "-b", "24", "-d",
                           "0.1", "-q"})
                  .code,
              0);
    ASSERT_EQ(runIn(dir_, {"convert", "in.wav", "pcm.wav", "-b", "16", "-r", "44100", "--dither",
                           "tpdf", "-q"})
                  .code,
              0);
    ASSERT_EQ(runIn(dir_, {"convert", "in.wav", "out.aes3", "-b", "16", "-r", "44100",
                           "--dither", "tpdf", "-q"})
                  .code,
              0);
    ASSERT_EQ(runIn(dir_, {"convert", "out.aes3", "back.wav", "--in-rate", "44100", "-q"}).code,
              0);
    const tooltest::SoundFile pcm = readSoundFile(path("pcm.wav"));
    const tooltest::SoundFile back = readSoundFile(path("back.wav"));
    ASSERT_FALSE(pcm.samples.empty());
    EXPECT_EQ(back.samples, pcm.samples);
    ASSERT_EQ(runIn(dir_, {"convert", "in.wav", "plain.wav", "-b", "16", "-r", "44100", "-q"}).code,
              0);
    EXPECT_NE(readSoundFile(path("plain.wav")).samples, pcm.samples);  // dither did something
}

}  // namespace
