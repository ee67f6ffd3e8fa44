// SPDX-License-Identifier: BSD-2-Clause
// The polyphase kernel: each output walks one branch of the filter (every L-th coefficient,
// stored one after the other), summing the products in ascending input order. This is the
// reference that any faster kernel must match bit for bit.
#include "resample/filter_layout.h"
#include "resample/resampler.h"

namespace audioconv {

void resampleChannel(const int32_t* input,
                     int32_t* output,
                     uint32_t count,
                     uint32_t up,
                     uint32_t down,
                     uint32_t taps,
                     const double* filter) {
    // The position k × down on the grid of the virtual rate (input rate × up). It is kept in
    // 64 bits so that no ratio can wrap it; below 2^31 this is plain 32-bit arithmetic.
    uint64_t position = 0;
    for (uint32_t k = 0; k < count; ++k, position += down) {
        const uint64_t first = (position + up - 1) / up;
        const uint64_t last = (position + taps - 1) / up;
        // The branch: h[0], h[L], ... on the grid (phase 0), else from tap 1 of phase p, whose
        // coefficients are stored one after the other.
        const uint64_t tap0 = first * up - position;
        const double* branch =
            filter + (tap0 == 0 ? 0 : branchSlot(static_cast<uint32_t>(up - tap0)));
        double acc = 0.0;
        for (uint64_t i = first; i <= last; ++i) {
            const double product = static_cast<double>(input[i]) * branch[i - first];
            acc = acc + product;
        }
        output[k] = clampToSample(acc);
    }
}

}  // namespace audioconv
