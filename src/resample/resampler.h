// SPDX-License-Identifier: BSD-2-Clause
// Sample-rate conversion: the filter designed at creation, the run of every data call and the
// flush at the end of a stream.
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

// Sets the resampler fields; when the rates differ, designs the filter and primes the work
// block with rs_history zero samples in all eight arrays. Returns 1 when the ratio cannot be
// built or memory runs out (the caller then frees the instance).
[[nodiscard]] int initResampler(AudioConverter& converter);

// An output sum as a sample: saturated first (converting an out-of-range double to int32_t is
// undefined), then truncated toward zero.
inline int32_t clampToSample(double acc) {
    if (acc > 2147483647.0) acc = 2147483647.0;
    if (acc < -2147483648.0) acc = -2147483648.0;
    return static_cast<int32_t>(acc);
}

// Computes `count` output samples of one channel from `input` with one polyphase branch each.
void resampleChannel(const int32_t* input,
                     int32_t* output,
                     uint32_t count,
                     uint32_t up,
                     uint32_t down,
                     uint32_t taps,
                     const double* filter);

// Converts what the filter fully covers into resampled_block and consumes it from work_block.
// Sets *block to the block to deliver (not written on failure). Returns 1 when memory runs out.
[[nodiscard]] int runResampler(AudioConverter& converter, SampleBlock** block);

// Pads the held-back input with zeros and produces the last output samples, or drops them when
// discard is non-zero. *block is set first, also on failure.
[[nodiscard]] int flushResampler(AudioConverter& converter, SampleBlock** block, int32_t discard);

}  // namespace audioconv
