// SPDX-License-Identifier: BSD-2-Clause
// Set-up at creation: the reduced ratio, the filter and the priming of the work block.
#include "resample/design.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "resample/bessel_lanes.h"
#include "resample/kernel_simd.h"

namespace audioconv {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr uint32_t kPrimedCapacity = 10 * kHistory;

// The slot of coefficient h[n] as n moves by one: n = t × L − rest with rest in 0 .. L − 1 (for
// n > 0), and h[0], the only coefficient with t = 0, at slot 0.
struct SlotWalk {
    uint64_t t;
    uint64_t rest;
    uint32_t period;
    uint64_t slot() const { return 40 * rest + t; }
    void up() {
        if (rest == 0) {
            t += 1;
            rest = period;
        }
        rest -= 1;
    }
    void down() {
        rest += 1;
        if (rest == period) {
            t -= 1;
            rest = 0;
        }
    }
};

SlotWalk slotWalk(uint64_t n, uint32_t up) {
    const uint64_t t = (n + up - 1) / up;
    return SlotWalk{t, t * up - n, up};
}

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

void designFilter(double* filter,
                  uint32_t in_rate,
                  uint32_t out_rate,
                  uint32_t up,
                  uint32_t taps,
                  const CpuFeatures& cpu) {
    const double i0_beta = besselSeries(kWindowBeta * 0.5);
    const double lower_rate = static_cast<double>(std::min(in_rate, out_rate));
    const double fc = ((lower_rate * 0.5) / static_cast<double>(in_rate)) / static_cast<double>(up);
    const uint32_t centre = taps / 2;
    filter[filterSlot(centre, up)] = (fc + fc) * static_cast<double>(up);
    const double d = (i0_beta * kPi) / static_cast<double>(up);
    const double omega = fc * kTwoPi;
    // A batch of taps at a time, side by side where the CPU allows; the sines are taken in tap
    // order, and every value is the one of the tap-by-tap loop. The slots of the taps above and
    // below the centre are followed step by step rather than divided out for each tap.
    constexpr uint32_t kBatch = 256;
    double window_arg[kBatch];
    double window[kBatch];
    double sines[kBatch];
    double value[kBatch];
    SlotWalk above = slotWalk(centre + 1, up);
    SlotWalk below = slotWalk(centre - 1, up);
    for (uint32_t first = 1; first <= centre; first += kBatch) {
        const uint32_t batch = centre - first + 1 < kBatch ? centre - first + 1 : kBatch;
        windowArgumentsMany(first, batch, centre, window_arg, cpu);
        besselSeriesMany(window_arg, window, batch, cpu);
        for (uint32_t i = 0; i < batch; ++i)
            sines[i] = std::sin(omega * static_cast<double>(first + i));
        tapValuesMany(sines, window, first, batch, d, value, cpu);
        for (uint32_t i = 0; i < batch; ++i) {
            filter[above.slot()] = value[i];
            filter[below.slot()] = value[i];
            above.up();
            below.down();
        }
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
    designFilter(rs.rs_filter, rs.rs_in_rate, rs.rs_out_rate, up, rs.rs_taps, cpu);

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
