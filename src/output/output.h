// SPDX-License-Identifier: BSD-2-Clause
// The output stage: encodes a block chunk by chunk into areas the host's streams lend.
#pragma once

#include "api/converter.h"

namespace audioconv {

// Delivers the samples of the block to the attached streams: one interleaved stream at index 0,
// or one stream per output channel as soon as any stream at index 1 to 7 is attached. Returns 1
// when a stream refused a reservation, when no stream is attached or when a whole pass could
// not place a single sample; the undelivered samples then lie at the front of the block, so
// that a later call goes on exactly where this one stopped. Returns 0 otherwise, with the block
// empty, except for PCM_SPLIT and PCM_BE output, which go out in whole pairs of frames: an odd
// last sample stays at index 0 of the block (count 1) and leaves with the next call's samples.
[[nodiscard]] int deliverSamples(AudioConverter& converter, SampleBlock& block);

// True for the output formats that are counted in whole pairs of frames.
bool deliversPairs(const AudioConverter& converter);

}  // namespace audioconv
