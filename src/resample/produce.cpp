// SPDX-License-Identifier: BSD-2-Clause
// Output in pieces: a long run is worked through as several shorter ones, each starting on an
// exact input-sample boundary, so that the positions of every kernel call stay below 2^31
// whenever the ratio allows it. The pieces give exactly the samples that shorter calls would
// have produced.
#include "resample/design.h"
#include "resample/resampler.h"

namespace audioconv {
namespace {

// Outputs per kernel call: a multiple of L whose positions and reach stay below 2^31; one
// period of L outputs when even that passes the limit (the kernel is exact there as well).
uint32_t pieceOutputs(uint32_t up, uint32_t down, uint32_t taps) {
    const uint64_t limit = uint64_t{1} << 31;
    uint64_t outputs = (limit - taps) / down;
    outputs -= outputs % up;
    if (outputs == 0) outputs = up;
    return outputs > UINT32_MAX ? UINT32_MAX - UINT32_MAX % up : static_cast<uint32_t>(outputs);
}

}  // namespace

void produceOutput(const Resampler& rs,
                   const SampleBlock& work,
                   uint32_t from,
                   SampleBlock& resampled,
                   uint32_t outputs) {
    const FilterView filter = filterView(rs);
    const uint32_t piece = pieceOutputs(filter.up, filter.down, filter.taps);
    uint32_t done = 0;
    while (done < outputs) {
        const uint32_t count = outputs - done < piece ? outputs - done : piece;
        // done is a multiple of L, so its position done × M starts input sample done / L × M.
        const uint64_t start = from + uint64_t{done} / filter.up * filter.down;
        // All channels in one call: the vector kernel computes them side by side.
        const int32_t* in[kMaxChannels];
        int32_t* out[kMaxChannels];
        for (uint32_t ch = 0; ch < rs.rs_channels; ++ch) {
            in[ch] = work.data[ch] + start;
            out[ch] = resampled.data[ch] + resampled.count + done;
        }
        rs.kernel(filter, in, out, rs.rs_channels, count);
        done += count;
    }
}

}  // namespace audioconv
