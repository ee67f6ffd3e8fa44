// SPDX-License-Identifier: BSD-2-Clause
// The mixing stage: the n frames the decoder wrote behind the work block's count are brought into
// the output layout in place, then counted. Samples below the entry count are never touched.
#include "mixing/mix_paths.h"
#include "mixing/mixing.h"

namespace audioconv {
namespace {

// Output channel o = sum over input channels i, ascending, of sample[i] * mix_matrix[i][o], in
// double precision with each product rounded before the add. All sums of a frame are formed
// before any is written, so channels may feed each other.
//
// The frames go in blocks: each frame's sum is one lane of the compiler's vectors, formed in the
// same order as for a single frame, and the block's sums are written back only when all of them
// are formed. The input count is fixed at compile time so that the sum over it unrolls.
constexpr uint32_t kMixBlock = 64;

// The saturation of saturateToInt32 without branches, so that the lanes can take it: the value
// is clamped into the range first, so its conversion is always defined and truncates as before.
int32_t clampToInt32(double x) {
    double c = x >= 2147483647.0 ? 2147483647.0 : x;
    c = c <= -2147483648.0 ? -2147483648.0 : c;
    c = x != x ? 0.0 : c;  // NaN is silence
    return static_cast<int32_t>(c);
}

template <unsigned kInputs>
void mixBlocks(int32_t* const* data,
               const double (&matrix)[kMaxChannels][kMaxChannels],
               unsigned out_channels,
               uint32_t start,
               uint32_t n) {
    double sums[kMaxChannels][kMixBlock];
    for (uint32_t f0 = start; f0 < start + n; f0 += kMixBlock) {
        const uint32_t frames = start + n - f0 < kMixBlock ? start + n - f0 : kMixBlock;
        const int32_t* in[kInputs];
        for (unsigned i = 0; i < kInputs; ++i) in[i] = data[i] + f0;
        for (unsigned o = 0; o < out_channels; ++o) {
            double weight[kInputs];
            for (unsigned i = 0; i < kInputs; ++i) weight[i] = matrix[i][o];
            double* sum = sums[o];
            for (uint32_t f = 0; f < frames; ++f) {
                double acc = 0.0;
                for (unsigned i = 0; i < kInputs; ++i) {
                    const double product = static_cast<double>(in[i][f]) * weight[i];
                    acc = acc + product;
                }
                sum[f] = acc;
            }
        }
        for (unsigned o = 0; o < out_channels; ++o) {
            int32_t* out = data[o] + f0;
            const double* sum = sums[o];
            for (uint32_t f = 0; f < frames; ++f) out[f] = clampToInt32(sum[f]);
        }
    }
}

}  // namespace

void mixMatrixPortable(int32_t* const data[kMaxChannels],
                       const double (&matrix)[kMaxChannels][kMaxChannels],
                       unsigned in_channels,
                       unsigned out_channels,
                       uint32_t start,
                       uint32_t n) {
    const unsigned o = out_channels;
    switch (in_channels) {
        case 1: mixBlocks<1>(data, matrix, o, start, n); break;
        case 2: mixBlocks<2>(data, matrix, o, start, n); break;
        case 3: mixBlocks<3>(data, matrix, o, start, n); break;
        case 4: mixBlocks<4>(data, matrix, o, start, n); break;
        case 5: mixBlocks<5>(data, matrix, o, start, n); break;
        case 6: mixBlocks<6>(data, matrix, o, start, n); break;
        case 7: mixBlocks<7>(data, matrix, o, start, n); break;
        default: mixBlocks<8>(data, matrix, o, start, n); break;
    }
}

// Equal masks, different orders: each present position moves from its input channel to its
// output channel. The frame is read whole first, since the moves overlap.
void reorderPortable(int32_t* const data[kMaxChannels],
                     const uint8_t (&in_order)[kMaxChannels],
                     const uint8_t (&out_order)[kMaxChannels],
                     unsigned channels,
                     uint32_t start,
                     uint32_t n) {
    for (uint32_t f = start; f < start + n; ++f) {
        int32_t frame[kMaxChannels];
        for (unsigned ch = 0; ch < channels; ++ch) frame[ch] = data[ch][f];
        for (unsigned p = 0; p < kMaxChannels; ++p) {
            const unsigned from = in_order[p];
            const unsigned to = out_order[p];
            // Complete tables make every present position pass; the bounds keep a broken one
            // from reaching outside the frame.
            if (from >= 1 && from <= channels && to >= 1 && to <= channels)
                data[to - 1][f] = frame[from - 1];
        }
    }
}

void mixFrames(const MixPlan& plan, SampleBlock& block, uint32_t n) {
    if (n == 0) return;
    if (plan.mix_enabled != 0)
        plan.mix_loop(block.data, plan.mix_matrix, plan.in_channels, plan.out_channels,
                      block.count, n);
    else if (plan.reorder_enabled != 0)
        plan.reorder_loop(block.data, plan.in_order, plan.out_order, plan.in_channels,
                          block.count, n);
    block.count += n;
}

}  // namespace audioconv
