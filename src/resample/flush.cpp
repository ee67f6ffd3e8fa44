// SPDX-License-Identifier: BSD-2-Clause
// The end of a stream: the held-back input is padded with as many zeros as the filter looks
// ahead, and the last outputs are produced (or the input is dropped when the host discards).
#include <cstring>

#include "resample/design.h"
#include "resample/resampler.h"

namespace audioconv {

int flushResampler(const Resampler& rs,
                   const Host& host,
                   SampleBlock& work,
                   SampleBlock& resampled,
                   SampleBlock** block,
                   int32_t discard) {
    if (rs.rs_in_rate == rs.rs_out_rate) {
        *block = &work;
        return 0;
    }
    *block = &resampled;
    if (work.count == 0) return 0;
    // Fewer samples than the history happen only when input came after an earlier flush, which
    // does not prime again; they are too few for an output.
    if (discard != 0 || work.count < rs.rs_history) {
        work.count = 0;
        return 0;
    }
    const uint64_t n = uint64_t{work.count - rs.rs_history} * rs.rs_up / rs.rs_down;
    if (n > UINT32_MAX - resampled.count) return 1;  // more than a block can count
    const auto outputs = static_cast<uint32_t>(n);
    if (growSampleBlock(host, resampled, outputs, rs.rs_channels) != 0) return 1;
    // Every array, as the decoder keeps them: the capacity then stays true for all eight.
    if (growSampleBlock(host, work, rs.rs_history, kMaxChannels) != 0) return 1;
    for (uint32_t ch = 0; ch < rs.rs_channels; ++ch)
        std::memset(work.data[ch] + work.count, 0, rs.rs_history * sizeof(int32_t));
    if (outputs != 0) produceOutput(rs, work, 0, resampled, outputs);
    resampled.count += outputs;
    work.count = 0;
    return 0;
}

}  // namespace audioconv
