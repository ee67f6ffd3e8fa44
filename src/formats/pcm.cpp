// PCM: interleaved little-endian integers of 8, 16, 24 or 32 bits; 8-bit samples are unsigned
// with 128 as silence. Other depths never get here (validation rejects them) and read as 32-bit.
#include "byte_order.h"
#include "formats/formats.h"

namespace audioconv {
namespace {

unsigned pcmBytes(uint32_t bits) { return bits == 8 ? 1 : bits == 16 ? 2 : bits == 24 ? 3 : 4; }

}  // namespace

void decodePcm(int32_t* const dst[kMaxChannels],
               const uint8_t* src,
               uint32_t frames,
               uint32_t channels,
               uint32_t bits) {
    const unsigned width = pcmBytes(bits);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, src += width) {
            // Flipping the top bit of an 8-bit sample subtracts the offset of 128.
            const uint32_t v = width == 1 ? src[0] ^ 0x80u : loadLittle(src, width);
            dst[ch][i] = leftJustify(v, 8 * width);
        }
    }
}

void encodePcm(const int32_t* const src[kMaxChannels],
               uint8_t* dst,
               uint32_t frames,
               uint32_t channels,
               uint32_t bits) {
    const unsigned width = pcmBytes(bits);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, dst += width) {
            const uint32_t v = topBits(src[ch][i], 8 * width);
            storeLittle(dst, width == 1 ? v ^ 0x80u : v, width);
        }
    }
}

}  // namespace audioconv
