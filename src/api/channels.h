// SPDX-License-Identifier: BSD-2-Clause
// Separate-channel input: the per-channel buffers owned by the instance, and the pass that runs
// the pipeline over them.
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

// How a pass ended. A pass that failed before it took the channels' samples leaves the buffers
// as they were; once the samples are in the work block the buffers advance whatever follows:
// samples the resampler could not take (memory ran out) or the streams did not take stay in the
// work block or the block to deliver for the next pass.
enum class PassResult { kDone, kDeliveryFailed, kOutOfMemory, kFailedBeforeAdvance };

// Runs mixing, resampling and delivery over n samples of every channel of the input layout,
// then drops those n samples from every buffer. Each channel feeds the work-block array of its
// position, behind the samples the block already holds; samples beyond a channel's count read
// as zeros.
PassResult processChannels(AudioConverter& converter, uint32_t n);

// The end passes of audioConverterDone: drains every channel buffer, padding the channels that
// run empty first with zeros. Returns 1 when memory ran out in a pass; a pass that could not
// run at all also stops the passes. A stream's refusal is not a failure here.
[[nodiscard]] int drainChannelBuffers(AudioConverter& converter);

// Marks every channel of the input layout that has not been ended as expected.
void armInputChannels(AudioConverter& converter);

// Releases every channel buffer exactly once and clears the pointers; run while the instance
// is destroyed.
void releaseChannelBuffers(AudioConverter& converter);

}  // namespace audioconv
