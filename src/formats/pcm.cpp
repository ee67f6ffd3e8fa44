// PCM: interleaved little-endian integers of 8, 16, 24 or 32 bits; 8-bit samples are unsigned
// with 128 as silence. Other depths never get here (validation rejects them) and read as 32-bit.
#include <cstddef>

#include "byte_order.h"
#include "formats/formats.h"

namespace audioconv {
namespace {

unsigned pcmBytes(uint32_t bits) { return bits == 8 ? 1 : bits == 16 ? 2 : bits == 24 ? 3 : 4; }

// One channel at a time with the width fixed at compile time, so that the loops compile to plain
// loads, shifts and stores; the result is that of loadLittle and storeLittle byte by byte.
template <unsigned kWidth>
void decodeWidth(int32_t* const dst[kMaxChannels],
                 const uint8_t* src,
                 uint32_t frames,
                 uint32_t channels) {
    const size_t stride = size_t{kWidth} * channels;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        int32_t* __restrict out = dst[ch];
        const uint8_t* __restrict in = src + size_t{kWidth} * ch;
        for (uint32_t i = 0; i < frames; ++i, in += stride) {
            // Flipping the top bit of an 8-bit sample subtracts the offset of 128.
            const uint32_t v = kWidth == 1 ? in[0] ^ 0x80u : loadLittle(in, kWidth);
            out[i] = leftJustify(v, 8 * kWidth);
        }
    }
}

template <unsigned kWidth>
void encodeWidth(const int32_t* const src[kMaxChannels],
                 uint8_t* dst,
                 uint32_t frames,
                 uint32_t channels) {
    const size_t stride = size_t{kWidth} * channels;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const int32_t* __restrict in = src[ch];
        uint8_t* __restrict out = dst + size_t{kWidth} * ch;
        for (uint32_t i = 0; i < frames; ++i, out += stride) {
            const uint32_t v = topBits(in[i], 8 * kWidth);
            storeLittle(out, kWidth == 1 ? v ^ 0x80u : v, kWidth);
        }
    }
}

}  // namespace

void decodePcm(int32_t* const dst[kMaxChannels],
               const uint8_t* src,
               uint32_t frames,
               uint32_t channels,
               uint32_t bits) {
    switch (pcmBytes(bits)) {
        case 1: decodeWidth<1>(dst, src, frames, channels); break;
        case 2: decodeWidth<2>(dst, src, frames, channels); break;
        case 3: decodeWidth<3>(dst, src, frames, channels); break;
        default: decodeWidth<4>(dst, src, frames, channels); break;
    }
}

void encodePcm(const int32_t* const src[kMaxChannels],
               uint8_t* dst,
               uint32_t frames,
               uint32_t channels,
               uint32_t bits) {
    switch (pcmBytes(bits)) {
        case 1: encodeWidth<1>(src, dst, frames, channels); break;
        case 2: encodeWidth<2>(src, dst, frames, channels); break;
        case 3: encodeWidth<3>(src, dst, frames, channels); break;
        default: encodeWidth<4>(src, dst, frames, channels); break;
    }
}

}  // namespace audioconv
