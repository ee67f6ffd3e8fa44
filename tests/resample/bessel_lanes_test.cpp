// SPDX-License-Identifier: BSD-2-Clause
// The window's Bessel series on many arguments at once gives besselSeries's sums bit for bit, on
// every path this CPU has, for the arguments the design takes (including the edges, where the
// series stops after one term, and the centre, where it runs longest) and for any count.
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

}  // namespace
