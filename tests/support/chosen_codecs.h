// SPDX-License-Identifier: BSD-2-Clause
// The codecs the library chooses for each format on this CPU, under the names and argument lists
// the codec tests use, so that a test calls exactly what a converter would run.
#pragma once

#include <cstdint>

#include "audio_converter.h"
#include "formats/codec.h"
#include "formats/formats.h"

namespace chosen {

using audioconv::kMaxChannels;

// Sends the codec calls of the tests to whatever codecFor picks for a format on the CPU that
// probeCpu reports. The lookup is repeated on every call and nothing is kept here, so the wrappers
// need no setup and can be called in any order. Most pass their arguments straight to the Codec
// found; AES3 decoding goes through audioconv::decodeAes3 instead.
inline audioconv::Codec codec(uint8_t format) {
    return audioconv::codecFor(format, audioconv::probeCpu());
}

// One use defines a pair, so Pcm gives decodePcm and encodePcm. The array of channel pointers
// comes first in both directions: it is the destination when decoding and the source when
// encoding.
#define CHOSEN_CODEC(name, format)                                                              \
    inline void decode##name(int32_t* const dst[kMaxChannels], const uint8_t* src,              \
                             uint32_t frames, uint32_t channels, uint32_t bits) {               \
        codec(format).decode(dst, src, frames, channels, bits);                                 \
    }                                                                                           \
    inline void encode##name(const int32_t* const src[kMaxChannels], uint8_t* dst,              \
                             uint32_t frames, uint32_t channels, uint32_t bits) {               \
        codec(format).encode(src, dst, frames, channels, bits);                                 \
    }
CHOSEN_CODEC(Pcm, AUDIO_CONVERTER_PCM)
CHOSEN_CODEC(PcmSplit, AUDIO_CONVERTER_PCM_SPLIT)
CHOSEN_CODEC(PcmBe, AUDIO_CONVERTER_PCM_BE)
#undef CHOSEN_CODEC

inline void decodeFloat(int32_t* const dst[kMaxChannels], const uint8_t* src, uint32_t frames,
                        uint32_t channels) {
    // The bit depth is fixed at 32 and so is not a parameter; the settings check refuses FLOAT at
    // 16 bits and accepts it at 32.
    codec(AUDIO_CONVERTER_FLOAT).decode(dst, src, frames, channels, 32);
}
inline void encodeFloat(const int32_t* const src[kMaxChannels], uint8_t* dst, uint32_t frames,
                        uint32_t channels) {
    codec(AUDIO_CONVERTER_FLOAT).encode(src, dst, frames, channels, 32);
}

inline void encodeAes3(const int32_t* const src[kMaxChannels], uint8_t* dst, uint32_t frames,
                       uint32_t channels, uint32_t bits) {
    codec(AUDIO_CONVERTER_AES3).encode(src, dst, frames, channels, bits);
}
inline uint32_t decodeAes3(int32_t* const dst[kMaxChannels], const uint8_t* src,
                           uint32_t* unread, uint32_t channels, uint32_t bits,
                           int32_t* bytes_left, bool* bad_header) {
    // Only aes3_frames depends on the chosen codec. The unread, bytes_left and bad_header pointers
    // go through unchanged, so whatever is written to them lands in the caller's variables.
    return audioconv::decodeAes3(codec(AUDIO_CONVERTER_AES3).aes3_frames, dst, src, unread,
                                 channels, bits, bytes_left, bad_header);
}

}  // namespace chosen
