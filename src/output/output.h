// SPDX-License-Identifier: BSD-2-Clause
// The output stage: encodes a block chunk by chunk into areas the host's streams lend. It owns
// its record (the output shape, the encoder chosen at creation, the attached streams and their
// leads) and uses formats/ and core/.
#pragma once

#include <cstdint>

#include "audio_converter.h"
#include "core/cpu.h"
#include "core/sample_block.h"
#include "formats/codec.h"

namespace audioconv {

struct Delivery {
    uint8_t format;
    uint8_t bits;
    uint8_t channels;
    uint32_t frame_size;  // out_frame_size: the most bytes of one chunk
    EncodeFrames* encode;
    AudioConverterBufstream* bufstreams[kMaxChannels];
    // Per-channel output: samples at the front of the block to deliver that stream ch has taken
    // already while a slower stream has not. 0 whenever every stream keeps pace.
    uint32_t out_lead[kMaxChannels];
    // Set while deliverSamples calls the streams, so that a data call from inside a stream
    // callback can be refused.
    uint8_t in_progress;
};

void initDelivery(Delivery& delivery, const AudioConverterSettings& settings,
                  const CpuFeatures& cpu);

// deliverTurns is deliverSamples for a block that holds samples.
//
// Delivers the samples of the block to the attached streams: one interleaved stream at index 0,
// or one stream per output channel as soon as any stream at index 1 to 7 is attached. Returns 1
// when a stream refused a reservation, when no stream is attached or when a whole pass could
// not place a single sample; the undelivered samples then lie at the front of the block, so
// that a later call goes on exactly where this one stopped. Returns 0 otherwise, with the block
// empty, except for PCM_SPLIT and PCM_BE output, which go out in whole pairs of frames: an odd
// last sample stays at index 0 of the block (count 1) and leaves with the next call's samples.
// in_progress is set from the first stream call to the return. Inline, so that a short call that
// made no output does not enter the delivery at all.
[[nodiscard]] int deliverTurns(Delivery& delivery, SampleBlock& block);
[[nodiscard]] inline int deliverSamples(Delivery& delivery, SampleBlock& block) {
    if (block.count == 0) return 0;  // no stream has a turn
    return deliverTurns(delivery, block);
}

// True for the output formats that are counted in whole pairs of frames.
bool deliversPairs(const Delivery& delivery);

}  // namespace audioconv
