// Sample formats: decoders of input bytes into left-justified 32-bit samples, and encoders of
// samples into output bytes. Channel lists hold eight pointers, one per channel, each at the
// first sample of the call; frame i of a call is at index i from there.
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

// The routines read or write exactly the bytes of `frames` frames of `channels` channels.
void decodePcm(int32_t* const dst[kMaxChannels],
               const uint8_t* src,
               uint32_t frames,
               uint32_t channels,
               uint32_t bits);
void decodePcmSplit(int32_t* const dst[kMaxChannels],
                    const uint8_t* src,
                    uint32_t frames,
                    uint32_t channels,
                    uint32_t bits);
void decodePcmBe(int32_t* const dst[kMaxChannels],
                 const uint8_t* src,
                 uint32_t frames,
                 uint32_t channels,
                 uint32_t bits);
void decodeFloat(int32_t* const dst[kMaxChannels],
                 const uint8_t* src,
                 uint32_t frames,
                 uint32_t channels);

// Decodes whole AES3 frames, reading packet headers as they come. `unread` is the count of
// input bytes not yet taken (in/out); `bytes_left` is the payload budget of the current packet
// (in/out; 0 or less means a header is due). Stops at a partial header or frame, or at a header
// that does not match; sets *bad_header in the last case. Returns the frames decoded.
uint32_t decodeAes3(int32_t* const dst[kMaxChannels],
                    const uint8_t* src,
                    uint32_t* unread,
                    uint32_t channels,
                    uint32_t bits,
                    int32_t* bytes_left,
                    bool* bad_header);

void encodePcm(const int32_t* const src[kMaxChannels],
               uint8_t* dst,
               uint32_t frames,
               uint32_t channels,
               uint32_t bits);
void encodePcmSplit(const int32_t* const src[kMaxChannels],
                    uint8_t* dst,
                    uint32_t frames,
                    uint32_t channels,
                    uint32_t bits);
void encodePcmBe(const int32_t* const src[kMaxChannels],
                 uint8_t* dst,
                 uint32_t frames,
                 uint32_t channels,
                 uint32_t bits);
void encodeAes3(const int32_t* const src[kMaxChannels],
                uint8_t* dst,
                uint32_t frames,
                uint32_t channels,
                uint32_t bits);
void encodeFloat(const int32_t* const src[kMaxChannels],
                 uint8_t* dst,
                 uint32_t frames,
                 uint32_t channels);

// What a decoder entry point found besides its frames.
struct DecodeResult {
    uint32_t frames;       // frames (samples per channel) decoded
    bool bad_aes3_header;  // an AES3 header failed the test; the bytes from it on were dropped
};

// Decodes the whole frames of `length` interleaved bytes into the work block behind its count
// (the count is not changed) and leaves the unconsumed tail in the pending-bytes carry. `data`
// may be the carry buffer itself. Returns 1, with the carry and work block unchanged, when memory
// runs out.
[[nodiscard]] int decodeInput(AudioConverter& converter,
                              const uint8_t* data,
                              uint32_t length,
                              DecodeResult* result);

// Decodes the whole samples of one channel's bytes behind that channel's buffer count, growing
// the buffer exactly and the work block by the samples decoded. Returns 1 for a channel above 7
// or when memory runs out, with nothing changed.
[[nodiscard]] int decodeChannelInput(AudioConverter& converter,
                                     const uint8_t* data,
                                     uint32_t length,
                                     uint32_t channel,
                                     uint32_t* samples);

}  // namespace audioconv
