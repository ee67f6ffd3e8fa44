// SPDX-License-Identifier: BSD-2-Clause
// Sample formats: decoders of input bytes into left-justified 32-bit samples, and encoders of
// samples into output bytes (the forms and the table that picks them are in codec.h).
#pragma once

#include <cstdint>

#include "api/converter.h"
#include "formats/codec.h"

namespace audioconv {

// Decodes whole AES3 frames, reading packet headers as they come, each run of frames with
// `decode_frames`. `unread` is the count of input bytes not yet taken (in/out); `bytes_left` is
// the payload budget of the current packet (in/out; 0 or less means a header is due). Stops at a
// partial header or frame, or at a header that does not match; sets *bad_header in the last
// case. Returns the frames decoded.
uint32_t decodeAes3(DecodeAes3Frames* decode_frames,
                    int32_t* const dst[kMaxChannels],
                    const uint8_t* src,
                    uint32_t* unread,
                    uint32_t channels,
                    uint32_t bits,
                    int32_t* bytes_left,
                    bool* bad_header);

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
[[nodiscard]] int decodeInput(AudioConverter& converter,
                              const uint8_t* data,
                              uint32_t length,
                              DecodeResult* result);

// Decodes the whole samples of one channel's bytes behind that channel's buffer count, growing
// all eight work-block arrays and the channel's buffer exactly by the samples the bytes hold.
// Nothing is carried: the bytes after the last whole sample (pair for PCM_SPLIT and PCM_BE) are
// dropped. AES3 yields no sample here (a single channel has no channel-count code); the caller
// refuses that mode. Returns 1 for a channel above 7 or when memory runs out, with the channel's
// buffer, capacity and count unchanged.
[[nodiscard]] int decodeChannelInput(AudioConverter& converter,
                                     const uint8_t* data,
                                     uint32_t length,
                                     uint32_t channel,
                                     uint32_t* samples);

}  // namespace audioconv
