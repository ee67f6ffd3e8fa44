// PCM_BE: interleaved big-endian integers. A 20-bit sample is right-justified in three bytes:
// the encoder sign-extends it, the decoder ignores the top four bits.
#include "byte_order.h"
#include "formats/formats.h"

namespace audioconv {

void decodePcmBe(int32_t* const dst[kMaxChannels],
                 const uint8_t* src,
                 uint32_t frames,
                 uint32_t channels,
                 uint32_t bits) {
    const unsigned width = bits == 16 ? 2 : 3;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, src += width) {
            // Shifting the 24-bit number up by 12 drops its top nibble out of the sample.
            const uint32_t v = loadBig(src, width);
            dst[ch][i] = bits == 20 ? leftJustify(v, 20) : leftJustify(v, 8 * width);
        }
    }
}

void encodePcmBe(const int32_t* const src[kMaxChannels],
                 uint8_t* dst,
                 uint32_t frames,
                 uint32_t channels,
                 uint32_t bits) {
    const unsigned width = bits == 16 ? 2 : 3;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, dst += width) {
            // An arithmetic shift keeps the sign in the bits above the value.
            const int32_t v = src[ch][i] >> (bits == 20 ? 12 : 32 - 8 * width);
            storeBig(dst, static_cast<uint32_t>(v), width);
        }
    }
}

}  // namespace audioconv
