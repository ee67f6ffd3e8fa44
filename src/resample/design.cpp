// SPDX-License-Identifier: BSD-2-Clause
// Set-up at creation: the reduced ratio, the filter and the priming of the work block.
#include "resample/design.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "resample/kernel_simd.h"

namespace audioconv {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kBeta = 9.0;
constexpr uint32_t kPrimedCapacity = 10 * kHistory;

}  // namespace

uint32_t commonDivisor(uint32_t a, uint32_t b) {
    // Subtracting the smaller from the larger until both are equal leaves the larger at its
    // remainder each time the roles swap; a remainder of 0 means the smaller one divides it.
    while (a != b) {
        if (a > b) {
            const uint32_t rest = a % b;
            a = rest == 0 ? b : rest;
        } else {
            const uint32_t rest = b % a;
            b = rest == 0 ? a : rest;
        }
    }
    return a;
}

double besselSeries(double y, uint32_t* terms) {
    double sum = 1.0;
    double term = 1.0;
    uint32_t k = 1;
    do {
        term = term * (y / static_cast<double>(k));
        sum = sum + term * term;
        k = k + 1;
    } while (term > sum * 0.0001);
    if (terms != nullptr) *terms = k - 1;
    return sum;
}

void designFilter(double* filter, uint32_t in_rate, uint32_t out_rate, uint32_t up, uint32_t taps) {
    const double i0_beta = besselSeries(kBeta * 0.5);
    const double lower_rate = static_cast<double>(std::min(in_rate, out_rate));
    const double fc = ((lower_rate * 0.5) / static_cast<double>(in_rate)) / static_cast<double>(up);
    const uint32_t centre = taps / 2;
    filter[filterSlot(centre, up)] = (fc + fc) * static_cast<double>(up);
    const double d = (i0_beta * kPi) / static_cast<double>(up);
    for (uint32_t n = 1; n <= centre; ++n) {
        const double r = static_cast<double>(n) / static_cast<double>(centre);
        const double a = std::sqrt(1.0 - r * r) * kBeta * 0.5;
        const double i0_n = besselSeries(a);
        const double v = (std::sin((fc * kTwoPi) * static_cast<double>(n)) * i0_n) /
                         (static_cast<double>(n) * d);
        filter[filterSlot(centre + n, up)] = v;
        filter[filterSlot(centre - n, up)] = v;
    }
}

int initResampler(Resampler& rs,
                  const Host& host,
                  const CpuFeatures& cpu,
                  uint32_t in_rate,
                  uint32_t out_rate,
                  uint32_t channels,
                  SampleBlock& work) {
    rs.rs_history = kHistory;
    rs.rs_in_rate = in_rate;
    rs.rs_out_rate = out_rate;
    rs.rs_channels = channels;
    rs.kernel = chooseResampleKernel(cpu);
    if (rs.rs_in_rate == rs.rs_out_rate) return 0;

    const uint32_t g = commonDivisor(rs.rs_in_rate, rs.rs_out_rate);
    const uint32_t up = rs.rs_out_rate / g;
    // Beyond this the filter length no longer fits its signed 32-bit count.
    if (up > kMaxUp) return 1;
    rs.rs_up = up;
    rs.rs_down = rs.rs_in_rate / g;
    rs.rs_taps = (up * 40u) | 1u;

    rs.rs_filter =
        static_cast<double*>(allocateBytes(host, uint64_t{rs.rs_taps} * sizeof(double)));
    if (rs.rs_filter == nullptr) return 1;
    designFilter(rs.rs_filter, rs.rs_in_rate, rs.rs_out_rate, up, rs.rs_taps);

    // All eight arrays, whatever the channel count: the decoder writes every input channel.
    if (growSampleBlock(host, work, kPrimedCapacity, kMaxChannels) != 0) return 1;
    for (int32_t* array : work.data) std::memset(array, 0, kHistory * sizeof(int32_t));
    work.count = kHistory;
    return 0;
}

void releaseResampler(Resampler& rs, const Host& host) {
    if (rs.rs_filter != nullptr) releaseBytes(host, rs.rs_filter);
    rs.rs_filter = nullptr;
}

}  // namespace audioconv
