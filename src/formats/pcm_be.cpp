// SPDX-License-Identifier: BSD-2-Clause
// PCM_BE: interleaved big-endian integers. A 20-bit sample is right-justified in three bytes:
// the encoder sign-extends it, the decoder ignores the top four bits.
#include <cstddef>

#include "formats/byte_order.h"
#include "formats/formats.h"
#include "formats/pcm_paths.h"

namespace audioconv {
namespace {

unsigned beBytes(uint32_t bits) { return bits == 16 ? 2 : 3; }

}  // namespace

void decodePcmBePortable(int32_t* const dst[kMaxChannels],
                         const uint8_t* src,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t bits) {
    const unsigned width = beBytes(bits);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, src += width) {
            // Shifting the 24-bit number up by 12 drops its top nibble out of the sample.
            const uint32_t v = loadBig(src, width);
            dst[ch][i] = bits == 20 ? leftJustify(v, 20) : leftJustify(v, 8 * width);
        }
    }
}

void encodePcmBePortable(const int32_t* const src[kMaxChannels],
                         uint8_t* dst,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t bits) {
    const unsigned width = beBytes(bits);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, dst += width) {
            // An arithmetic shift keeps the sign in the bits above the value.
            const int32_t v = src[ch][i] >> (bits == 20 ? 12 : 32 - 8 * width);
            storeBig(dst, static_cast<uint32_t>(v), width);
        }
    }
}

// The vector blocks first, the frames they leave through the portable loops.
void decodePcmBeAvx2(int32_t* const dst[kMaxChannels],
                     const uint8_t* src,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t bits) {
    const uint32_t done = decodePcmBeBlocksAvx2(dst, src, frames, channels, bits);
    if (done == frames) return;
    if (done == 0) return decodePcmBePortable(dst, src, frames, channels, bits);
    int32_t* rest[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels && ch < kMaxChannels; ++ch) rest[ch] = dst[ch] + done;
    decodePcmBePortable(rest, src + size_t{done} * channels * beBytes(bits), frames - done,
                        channels, bits);
}

void encodePcmBeAvx2(const int32_t* const src[kMaxChannels],
                     uint8_t* dst,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t bits) {
    const uint32_t done = encodePcmBeBlocksAvx2(src, dst, frames, channels, bits);
    if (done == frames) return;
    if (done == 0) return encodePcmBePortable(src, dst, frames, channels, bits);
    const int32_t* rest[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels && ch < kMaxChannels; ++ch) rest[ch] = src[ch] + done;
    encodePcmBePortable(rest, dst + size_t{done} * channels * beBytes(bits), frames - done,
                        channels, bits);
}

}  // namespace audioconv
