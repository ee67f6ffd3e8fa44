// SPDX-License-Identifier: BSD-2-Clause
// The input stage: the decode driver that turns the host's bytes into samples, interleaved into
// the work block or one channel at a time into that channel's buffer. It owns the carry of an
// incomplete frame, the AES3 packet budget and the input codec chosen at creation; it uses
// formats/ and core/.
#pragma once

#include <cstdint>

#include "audio_converter.h"
#include "core/byte_carry.h"
#include "core/host.h"
#include "core/sample_block.h"
#include "formats/codec.h"

namespace audioconv {

struct InputStage {
    ByteCarry pending_bytes;  // the start of a frame, group or AES3 header not yet complete
    int32_t aes3_bytes_left;  // payload bytes of the current AES3 packet still to come
    Codec codec;
    uint8_t format;
    uint8_t channels;
    uint8_t bits;
};

// Separate-channel input: one channel's samples waiting for a pass.
struct ChannelBuffer {
    int32_t* data;
    uint32_t capacity;
    uint32_t count;
};

void initInput(InputStage& input, const AudioConverterSettings& settings, const CpuFeatures& cpu);

// Gives the carry buffer back.
void releaseInput(InputStage& input, const Host& host);

// What a decoder entry point found besides its frames.
struct DecodeResult {
    uint32_t frames;       // frames (samples per channel) decoded
    bool bad_aes3_header;  // an AES3 header failed the test; the bytes from it on were dropped
};

// Decodes the whole frames of `length` interleaved bytes into the work block behind its count
// (the count is not changed; all eight arrays grow by the upper bound of the frames) and leaves
// the unconsumed tail at the start of the pending-bytes carry. `data` may be the carry buffer
// itself. `length` must stay below 2^29, where the byte arithmetic would wrap: bigger calls are
// fed in slices. An AES3 header that fails the test ends the decoding: the frames before it are
// reported, it and every byte after it are dropped, the packet budget becomes 0 and
// result->bad_aes3_header is set; the result is still 0. Returns 1 when memory runs out, with the
// carry, the packet budget and the work block's count unchanged.
[[nodiscard]] int decodeInput(InputStage& input,
                              const Host& host,
                              SampleBlock& work,
                              const uint8_t* data,
                              uint32_t length,
                              DecodeResult* result);

// Decodes the whole samples of one channel's bytes behind the buffer's count, growing all eight
// work-block arrays and the buffer exactly by the samples the bytes hold. Nothing is carried:
// the bytes after the last whole sample (pair for PCM_SPLIT and PCM_BE) are dropped. AES3 yields
// no sample here (a single channel has no channel-count code); the caller refuses that mode.
// Returns 1 when memory runs out, with the buffer, its capacity and count unchanged.
[[nodiscard]] int decodeChannelInput(InputStage& input,
                                     const Host& host,
                                     SampleBlock& work,
                                     ChannelBuffer& buffer,
                                     const uint8_t* data,
                                     uint32_t length,
                                     uint32_t* samples);

}  // namespace audioconv
