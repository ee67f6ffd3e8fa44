// SPDX-License-Identifier: BSD-2-Clause
// Sample formats: decoders of input bytes into left-justified 32-bit samples, and encoders of
// samples into output bytes (the forms and the table that picks them are in codec.h).
#pragma once

#include <cstdint>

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

}  // namespace audioconv
