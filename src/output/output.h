// The output stage: encodes a block chunk by chunk into areas the host's streams lend.
#pragma once

#include "api/converter.h"

namespace audioconv {

// Delivers every sample of the block to the attached streams. Returns 0 when the block is empty
// afterwards, 1 when a stream refused or no stream could take a sample; the undelivered samples
// then stay at the front of the block.
[[nodiscard]] int deliverSamples(AudioConverter& converter, SampleBlock& block);

}  // namespace audioconv
