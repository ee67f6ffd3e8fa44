// SPDX-License-Identifier: BSD-2-Clause
// The run of every data call: as much of the work block as the filter fully covers becomes
// output, a multiple of L samples, and exactly the input those samples have passed is dropped.
#include <cstring>

#include "resample/design.h"
#include "resample/resampler.h"

namespace audioconv {

int runConversion(const Resampler& rs,
                  const Host& host,
                  SampleBlock& work,
                  SampleBlock& resampled,
                  SampleBlock** block) {
    const uint32_t up = rs.rs_up;
    const uint32_t down = rs.rs_down;
    // 64-bit so that a large block cannot wrap the count of outputs it covers.
    const uint64_t reach = uint64_t{up} * work.count;
    // Whole periods of L outputs only, floor(floor((reach - taps) / M) / L) in one division: the
    // next position, periods × M, is exactly input sample consumed.
    const uint64_t period_reach = uint64_t{up} * down;
    if (reach < rs.rs_taps + period_reach) {  // the usual short call: nothing covered or moved
        *block = &resampled;
        return 0;
    }
    const uint64_t periods = (reach - rs.rs_taps) / period_reach;
    const uint64_t n_out = periods * up;
    if (n_out > UINT32_MAX - resampled.count) return 1;  // more than a block can count
    const auto outputs = static_cast<uint32_t>(n_out);
    if (growSampleBlock(host, resampled, outputs, rs.rs_channels) != 0) return 1;
    produceOutput(rs, work, 0, resampled, outputs);
    resampled.count += outputs;

    const auto consumed = static_cast<uint32_t>(periods * down);
    work.count -= consumed;
    if (work.count != 0) {
        for (uint32_t ch = 0; ch < rs.rs_channels; ++ch)
            std::memmove(work.data[ch], work.data[ch] + consumed, work.count * sizeof(int32_t));
    }
    *block = &resampled;
    return 0;
}

}  // namespace audioconv
