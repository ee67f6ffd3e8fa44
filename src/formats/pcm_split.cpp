// SPDX-License-Identifier: BSD-2-Clause
// PCM_SPLIT: groups of two frames. Sample k of a group (k = frame * channels + channel) has its
// low 16 bits as a big-endian word at byte 2k; behind the 4K bytes of words come the high bits,
// one byte per sample at 24 bits or one nibble per sample at 20 bits (even k in the low half).
#include "formats/byte_order.h"
#include "formats/pcm_paths.h"

namespace audioconv {
namespace {

uint32_t groupBytes(uint32_t channels, uint32_t bits) {
    return bits == 24 ? 6 * channels : bits == 20 ? 5 * channels : 4 * channels;
}

}  // namespace

void decodePcmSplit(int32_t* const dst[kMaxChannels],
                    const uint8_t* src,
                    uint32_t frames,
                    uint32_t channels,
                    uint32_t bits) {
    const uint32_t group_bytes = groupBytes(channels, bits);
    for (uint32_t g = 0; g + 1 < frames; g += 2, src += group_bytes) {
        const uint8_t* high = src + 4 * channels;
        for (uint32_t k = 0; k < 2 * channels; ++k) {
            uint32_t v = loadBig(src + 2 * k, 2);
            if (bits == 24) v |= uint32_t{high[k]} << 16;
            if (bits == 20) v |= ((uint32_t{high[k / 2]} >> (k % 2 == 0 ? 0 : 4)) & 0xFu) << 16;
            dst[k % channels][g + k / channels] = leftJustify(v, bits);
        }
    }
}

void encodePcmSplit(const int32_t* const src[kMaxChannels],
                    uint8_t* dst,
                    uint32_t frames,
                    uint32_t channels,
                    uint32_t bits) {
    const uint32_t group_bytes = groupBytes(channels, bits);
    for (uint32_t g = 0; g + 1 < frames; g += 2, dst += group_bytes) {
        uint8_t* high = dst + 4 * channels;
        for (uint32_t k = 0; k < 2 * channels; ++k) {
            const uint32_t v = topBits(src[k % channels][g + k / channels], bits);
            storeBig(dst + 2 * k, v & 0xFFFFu, 2);
            const uint8_t top = static_cast<uint8_t>(v >> 16);
            if (bits == 24) high[k] = top;
            if (bits == 20) {
                if (k % 2 == 0) {
                    high[k / 2] = top;  // the high half is 0 until the odd sample fills it
                } else {
                    high[k / 2] = static_cast<uint8_t>(high[k / 2] | (top << 4));
                }
            }
        }
    }
}

}  // namespace audioconv
