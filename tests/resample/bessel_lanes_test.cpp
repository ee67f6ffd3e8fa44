// SPDX-License-Identifier: BSD-2-Clause
// The window's Bessel series on many arguments at once gives besselSeries's sums bit for bit, on
// every path this CPU has, for the arguments the design takes (including the edges, where the
// series stops after one term, and the centre, where it runs longest) and for any count; and the
// filter designed with it is the tap-by-tap design, bit for bit, on every path.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "resample/bessel_lanes.h"
#include "resample/design.h"

namespace {

std::vector<audioconv::CpuFeatures> pathsOfThisCpu() {
    const audioconv::CpuFeatures cpu = audioconv::probeCpu();
    std::vector<audioconv::CpuFeatures> paths = {audioconv::CpuFeatures{}};
    if (cpu.avx2) {
        audioconv::CpuFeatures avx2{};
        avx2.avx2 = true;
        paths.push_back(avx2);
    }
    if (cpu.avx512) paths.push_back(cpu);
    return paths;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(BesselLanes, SameSumsAsTheSeriesOnEveryPath) {
    // The window arguments of a large and a small design, then edge cases.
    std::vector<double> y;
    for (uint32_t centre : {20u * 44101u, 20u * 2u}) {
        for (uint32_t n = 1; n <= centre; n += (centre > 1000 ? 7 : 1)) {
            const double r = static_cast<double>(n) / static_cast<double>(centre);
            y.push_back(std::sqrt(1.0 - r * r) * 9.0 * 0.5);
        }
    }
    for (double v : {0.0, 1e-300, 1e-8, 0.01, 0.5, 1.0, 4.5, 4.499999999, 12.0, 100.0})
        y.push_back(v);
    std::vector<double> want(y.size());
    for (size_t i = 0; i < y.size(); ++i) want[i] = audioconv::besselSeries(y[i]);
    for (const audioconv::CpuFeatures& cpu : pathsOfThisCpu()) {
        SCOPED_TRACE(testing::Message() << "avx2 " << cpu.avx2 << ", avx512 " << cpu.avx512);
        // Counts that leave every remainder of a vector.
        for (uint32_t count : {static_cast<uint32_t>(y.size()), 1u, 7u, 9u, 17u}) {
            std::vector<double> got(count, -1.0);
            audioconv::besselSeriesMany(y.data() + y.size() - count, got.data(), count, cpu);
            for (uint32_t i = 0; i < count; ++i) {
                const size_t at = y.size() - count + i;
                ASSERT_TRUE(sameBits(got[i], want[at]))
                    << "y = " << y[at] << ": " << got[i] << " computed, " << want[at] << " expected";
            }
        }
    }
}

// The design as written tap by tap: each coefficient from its own series, in tap order.
std::vector<double> tapByTap(uint32_t in_rate, uint32_t out_rate, uint32_t up, uint32_t taps) {
    std::vector<double> h(taps);
    const double i0_beta = audioconv::besselSeries(4.5);
    const double lower = static_cast<double>(std::min(in_rate, out_rate));
    const double fc = ((lower * 0.5) / static_cast<double>(in_rate)) / static_cast<double>(up);
    const uint32_t centre = taps / 2;
    h[audioconv::filterSlot(centre, up)] = (fc + fc) * static_cast<double>(up);
    const double d = (i0_beta * 3.141592653589793) / static_cast<double>(up);
    for (uint32_t n = 1; n <= centre; ++n) {
        const double r = static_cast<double>(n) / static_cast<double>(centre);
        const double i0_n = audioconv::besselSeries(std::sqrt(1.0 - r * r) * 9.0 * 0.5);
        const double v = (std::sin((fc * 6.283185307179586) * static_cast<double>(n)) * i0_n) /
                         (static_cast<double>(n) * d);
        h[audioconv::filterSlot(centre + n, up)] = v;
        h[audioconv::filterSlot(centre - n, up)] = v;
    }
    return h;
}

TEST(BesselLanes, DesignedFilterIsTheTapByTapOne) {
    // L of 48000 (many batches), 160 and 147 (a last batch shorter than the others), 2 and 1.
    const uint32_t rates[][2] = {{47999, 48000}, {44100, 48000}, {48000, 44100},
                                 {48000, 96000}, {96000, 48000}};
    for (const auto& rate : rates) {
        const uint32_t g = audioconv::commonDivisor(rate[0], rate[1]);
        const uint32_t up = rate[1] / g;
        const uint32_t taps = 40 * up + 1;
        const std::vector<double> want = tapByTap(rate[0], rate[1], up, taps);
        for (const audioconv::CpuFeatures& cpu : pathsOfThisCpu()) {
            SCOPED_TRACE(testing::Message() << rate[0] << " -> " << rate[1] << ", avx2 "
                                            << cpu.avx2 << ", avx512 " << cpu.avx512);
            std::vector<double> got(taps);
            audioconv::designFilter(got.data(), rate[0], rate[1], up, taps, cpu);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), taps * sizeof(double)), 0);
        }
    }
}

}  // namespace
