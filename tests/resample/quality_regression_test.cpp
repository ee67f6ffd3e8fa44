// SPDX-License-Identifier: BSD-2-Clause
// The resampler's measured quality, through the public calls. The output is exact to the bit,
// so these figures move only when the filter or the run changes: a tight tolerance, and a
// failure means a real change. bench/quality measures the same figures with the same code and
// writes them to key_figures.csv beside the peers'; when a change is meant, copy the library's
// new figures here and regenerate docs/quality.md's plots and table.
#include <cmath>
#include <iomanip>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "quality_library.h"
#include "quality_measure.h"

namespace {

struct StoredFigure {
    const char* name;
    double value;
};

// clang-format off
const StoredFigure kStoredFigures[] = {
    {"48k->44.1k gain at 20 kHz (dB)", -0.280600},
    {"48k->44.1k gain at 22 kHz (dB)", -5.727705},
    {"48k->44.1k -0.1 dB point (Hz)", 19605.109800},
    {"48k->44.1k -3 dB point (Hz)", 21416.072797},
    {"48k->44.1k alias of 22.5 kHz (dB)", -9.141049},
    {"48k->44.1k alias of 23 kHz (dB)", -13.775677},
    {"96k->48k alias of 40 kHz (dB)", -101.663648},
    {"44.1k->48k images of 20 kHz (dB)", -33.747910},
    {"48k->44.1k THD+N of 997 Hz at -1 dBFS in 24 bits (dB)", -105.978283},
    {"48k->44.1k THD+N of 997 Hz at -1 dBFS in 16 bits (dB)", -96.555169},
};
// clang-format on

// Six decimals are stored; what a different libm may change in the measuring code is far
// smaller, what any change of a coefficient does is far larger.
constexpr double kTolerance = 2e-6;

TEST(QualityRegression, KeyFiguresAsStored) {
    const std::vector<quality::Figure> figures = quality::keyFigures(quality::resampleWithLibrary);
    ASSERT_EQ(figures.size(), std::size(kStoredFigures));
    for (size_t i = 0; i < figures.size(); ++i) {
        SCOPED_TRACE(kStoredFigures[i].name);
        EXPECT_EQ(figures[i].name, kStoredFigures[i].name);
        EXPECT_NEAR(figures[i].value, kStoredFigures[i].value, kTolerance)
            << std::fixed << std::setprecision(6) << "measured " << figures[i].value;
    }
}

// The gain of the designed filter at f Hz for the virtual rate in_rate * L, without L: what a
// tone of f Hz comes out with, and for f above the output Nyquist what its alias does.
double designedGainDb(uint32_t in_rate, uint32_t out_rate, double f) {
    const std::vector<double> h = resample_test::refFilter(in_rate, out_rate);
    const resample_test::RefRatio r = resample_test::refRatio(in_rate, out_rate);
    const size_t centre = h.size() / 2;
    const double w = 2 * 3.141592653589793 * f / (double(in_rate) * r.up);
    double sum = h[centre];
    for (size_t n = 1; n <= centre; ++n) sum += 2 * h[centre + n] * std::cos(w * double(n));
    return 20 * std::log10(std::abs(sum) / r.up);
}

// The measuring code itself, against the filter's response worked out from its formula: gains
// through the passband and the transition, and an alias whose level is the response there.
TEST(QualityRegression, MeasuredGainIsTheDesignedResponse) {
    const quality::Conversion down{48000, 44100};
    for (uint32_t f : {1000u, 18000u, 20000u, 21000u, 22000u}) {
        SCOPED_TRACE(f);
        const quality::ToneReading r =
            quality::measureTone(quality::resampleWithLibrary, down, {f});
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.gain_db, designedGainDb(48000, 44100, f), 1e-4);
        EXPECT_NEAR(r.phase_rad, 0.0, 1e-6);  // no delay
    }
    for (uint32_t f : {22500u, 23000u}) {
        SCOPED_TRACE(f);
        const quality::ToneReading r =
            quality::measureTone(quality::resampleWithLibrary, down, {f});
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.residual_db, designedGainDb(48000, 44100, f), 0.01);
    }
}

}  // namespace
