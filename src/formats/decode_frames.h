// SPDX-License-Identifier: BSD-2-Clause
// The fixed-size decoders behind one dispatch, shared by both decoder entry points: every input
// format except AES3, whose frames the caller decodes packet by packet.
#pragma once

#include <cstdint>

#include "audio_converter.h"
#include "formats/formats.h"

namespace audioconv {

// Decodes `frames` frames of `channels` channels; codes outside 2 ... 5 read as PCM.
inline void decodeFixedFrames(uint8_t format,
                              int32_t* const dst[kMaxChannels],
                              const uint8_t* src,
                              uint32_t frames,
                              uint32_t channels,
                              uint32_t bits) {
    switch (format) {
        case AUDIO_CONVERTER_PCM_SPLIT:
            decodePcmSplit(dst, src, frames, channels, bits);
            break;
        case AUDIO_CONVERTER_PCM_BE:
            decodePcmBe(dst, src, frames, channels, bits);
            break;
        case AUDIO_CONVERTER_FLOAT:
            decodeFloat(dst, src, frames, channels);
            break;
        default:
            decodePcm(dst, src, frames, channels, bits);
            break;
    }
}

}  // namespace audioconv
