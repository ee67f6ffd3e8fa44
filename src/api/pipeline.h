// SPDX-License-Identifier: BSD-2-Clause
// The one driver of the stages after decoding, for interleaved and separate-channel input alike:
// mixing, resampling and delivery over the frames just placed behind the work block's count, and
// the end of a stream.
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

enum class PipelineResult { kDone, kOutOfMemory, kDeliveryFailed };

// Mixes the n new frames behind the work block's count into the output layout, resamples what
// the filter covers and delivers the block that results. Samples the resampler could not take
// (memory ran out) stay in the work block; samples the streams did not take stay at the front of
// the block to deliver.
PipelineResult runPipeline(AudioConverter& converter, uint32_t n);

// The end of a stream after the channel buffers are drained: flushes the resampler and delivers
// the last samples, a held odd sample of the pair formats with a zero partner; with `discard`
// nothing more goes out. Returns 1 when memory ran out; a stream's refusal does not fail the end.
[[nodiscard]] int finishPipeline(AudioConverter& converter, int32_t discard);

}  // namespace audioconv
