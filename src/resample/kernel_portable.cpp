// SPDX-License-Identifier: BSD-2-Clause
// The portable kernel, for CPUs without the AVX2 one: eight consecutive outputs of a channel are
// summed side by side, so that eight independent sums are in flight instead of one chain of 41
// dependent adds. Each sum is still formed as resampleChannel forms it: from 0.0, one rounded
// product at a time, in ascending input order.
#include "resample/filter_layout.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"

namespace audioconv {
namespace {

constexpr uint32_t kTogether = 8;     // outputs summed side by side
constexpr uint32_t kBranchTaps = 40;  // taps of every branch after the first input sample

// Outputs k .. k + R − 1, side by side. Output k at position j = k × M starts at input
// s = ⌊j / L⌋ with phase p = j mod L. On the grid (p = 0) its first product is x[s] × h[0]; then,
// for either, the 40 products of x[s + t] with tap t of branch p, t = 1 .. 40, which the filter
// stores one after the other.
template <uint32_t R>
void sumOutputs(const int32_t* input,
                int32_t* output,
                uint32_t k,
                uint32_t up,
                uint32_t down,
                const double* filter) {
    double acc[R];
    const int32_t* x[R];
    const double* h[R];
    for (uint32_t r = 0; r < R; ++r) {
        const uint64_t position = uint64_t{k + r} * down;
        const uint64_t s = position / up;
        const auto phase = static_cast<uint32_t>(position % up);
        acc[r] = 0.0;
        if (phase == 0) {
            const double product = static_cast<double>(input[s]) * filter[0];
            acc[r] = acc[r] + product;
        }
        x[r] = input + s + 1;
        h[r] = filter + branchSlot(phase);
    }
    for (uint32_t t = 0; t < kBranchTaps; ++t) {
        for (uint32_t r = 0; r < R; ++r) {
            const double product = static_cast<double>(x[r][t]) * h[r][t];
            acc[r] = acc[r] + product;
        }
    }
    for (uint32_t r = 0; r < R; ++r) output[k + r] = clampToSample(acc[r]);
}

void resampleSideBySide(const int32_t* input,
                        int32_t* output,
                        uint32_t count,
                        uint32_t up,
                        uint32_t down,
                        const double* filter) {
    uint32_t k = 0;
    for (; k + kTogether <= count; k += kTogether)
        sumOutputs<kTogether>(input, output, k, up, down, filter);
    for (; k < count; ++k) sumOutputs<1>(input, output, k, up, down, filter);
}

}  // namespace

void resampleChannelsPortable(const FilterView& filter,
                              const int32_t* const* inputs,
                              int32_t* const* outputs,
                              uint32_t channels,
                              uint32_t count) {
    // Only the filter shape of the design; anything else goes through resampleChannel.
    const bool designed = isDesignedLength(filter.up, filter.taps);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        if (designed)
            resampleSideBySide(inputs[ch], outputs[ch], count, filter.up, filter.down,
                               filter.coefficients);
        else
            resampleChannel(filter, inputs[ch], outputs[ch], count);
    }
}

}  // namespace audioconv
