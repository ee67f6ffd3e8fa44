// SPDX-License-Identifier: BSD-2-Clause
// AES3 pairs with AVX2, both ways. Encoding: eight frames of one channel pair are formed at a
// time, two 64-bit pair words per 128-bit lane; all their bytes are then bit-reversed side by
// side, and one shuffle puts each lane's two pairs next to each other. The stores ascend, each
// writing whole pairs and then bytes that the next store overwrites; the last frames of the
// packet (at least one) go through the portable loop, which writes nothing beyond the packet.
// Decoding runs the other way: the pairs' bytes are read in pieces that end inside the run of
// frames, bit-reversed in the same way, the pair words rebuilt and both values cut out; the run's
// last frames go through the portable loop.
#include "formats/aes3_paths.h"

#include "core/vector_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)
#include <immintrin.h>
#endif

namespace audioconv {

#if defined(AUDIOCONV_VECTOR_AVX2)
namespace {

constexpr uint32_t kAvx2Frames = 8;  // frames of one pair formed together

// Every byte of the vector with its bit order reversed, all 32 side by side: its nibbles, then
// the bit pairs within each nibble, then the bits within each pair change places. This gives for
// each of the 256 byte values what the portable loop's multiply-and-mask gives (the tests check
// all of them), in a handful of shifts and masks per 32 bytes instead of two 64-bit
// multiplications per byte.
// Within every byte, the groups of `kShift` bits picked by kLowBits trade places with the groups
// just above them. Shifting 16-bit lanes moves bits across byte edges; the masks keep only those
// that stay within their byte.
template <int kShift, char kLowBits>
AUDIOCONV_TARGET_AVX2 inline __m256i swapBitGroups(__m256i x) {
    const __m256i mask = _mm256_set1_epi8(kLowBits);
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(x, kShift), mask),
                           _mm256_slli_epi16(_mm256_and_si256(x, mask), kShift));
}

AUDIOCONV_TARGET_AVX2 inline __m256i reverseEachByte(__m256i v) {
    return swapBitGroups<1, 0x55>(swapBitGroups<2, 0x33>(swapBitGroups<4, 0x0F>(v)));
}

// The shuffle index of 64-bit half `half` of a 128-bit lane in which bytes 0 .. pair_bytes - 1
// stay, bytes from .. from + pair_bytes - 1 move to to .. to + pair_bytes - 1, and the other bytes
// become zero.
constexpr unsigned long long moveHalf(unsigned pair_bytes, unsigned from, unsigned to,
                                      unsigned half) {
    unsigned long long index = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned byte = 8 * half + i;
        unsigned long long source = 0x80;
        if (byte < pair_bytes) source = byte;
        if (byte >= to && byte < to + pair_bytes) source = from + (byte - to);
        index |= source << (8 * i);
    }
    return index;
}

// The two pairs of each 128-bit lane (the first from byte 0 on, the second from byte kFrom on),
// bit-reversed byte by byte and placed from byte 0 and from byte kTo on; the other bytes zero.
template <unsigned kPairBytes, unsigned kFrom, unsigned kTo>
AUDIOCONV_TARGET_AVX2 inline __m256i reversePairs(__m256i pairs) {
    const auto low = static_cast<long long>(moveHalf(kPairBytes, kFrom, kTo, 0));
    const auto high = static_cast<long long>(moveHalf(kPairBytes, kFrom, kTo, 1));
    return _mm256_shuffle_epi8(reverseEachByte(pairs), _mm256_set_epi64x(high, low, high, low));
}

AUDIOCONV_TARGET_AVX2 inline void storeLow(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
AUDIOCONV_TARGET_AVX2 inline void storeHigh(uint8_t* p, __m128i v) {
    // The area has no alignment: the single-precision form of the store is defined for any
    // address with g++ and clang alike (g++'s double form is a plain store of a double).
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

// The four pair words of frames 0, 1 | 4, 5 (`even`) and 2, 3 | 6, 7 (`odd`) of a block: the
// pair word halves of eight frames of channels `first` and `second`, interleaved.
template <unsigned kBits>
AUDIOCONV_TARGET_AVX2 inline void formPairs(const int32_t* first_samples,
                                            const int32_t* second_samples,
                                            __m256i* even,
                                            __m256i* odd) {
    // A pair word: value, auxiliary bits 1, 0, 0, 0 (bit kBits), second value, auxiliary bits.
    // In 32-bit halves: low = first | 1 << kBits | second << (kBits + 4) (its low bits), high =
    // the rest of second | 1 << (2 kBits + 4 - 32).
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first_samples));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second_samples));
    const __m256i low = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi32(first, 32 - kBits), _mm256_set1_epi32(1 << kBits)),
        _mm256_slli_epi32(_mm256_srli_epi32(second, 32 - kBits), kBits + 4));
    const __m256i high = _mm256_or_si256(_mm256_srli_epi32(second, 60 - 2 * kBits),
                                         _mm256_set1_epi32(1 << (2 * kBits + 4 - 32)));
    *even = _mm256_unpacklo_epi32(low, high);
    *odd = _mm256_unpackhi_epi32(low, high);
}

// Frames in whole blocks of eight, stopping while at least one frame is left (and as many as the
// bytes a block's last store writes beyond it need); returns the frames written.
//
// Stereo: the two pairs of a 128-bit lane are consecutive in the output, so their bytes are
// gathered next to each other and stored as 16 bytes (the bytes beyond them are overwritten by
// the next store). More channels: each pair word is stored as eight bytes, frame by frame and
// within a frame pair by pair.
template <unsigned kBits, unsigned kChannels>
AUDIOCONV_TARGET_AVX2 uint32_t encodeBlocks(const int32_t* const src[kMaxChannels],
                                            uint8_t* dst,
                                            uint32_t frames) {
    constexpr unsigned kPairs = kChannels / 2;
    constexpr unsigned kPairBytes = (kBits + 4) / 4;
    constexpr unsigned kFrameBytes = kPairs * kPairBytes;
    constexpr unsigned kBeyond = kPairs == 1 ? 16 - 2 * kPairBytes : 8 - kPairBytes;
    constexpr unsigned kRest = (kBeyond + kFrameBytes - 1) / kFrameBytes;
    uint32_t f = 0;
    if constexpr (kPairs == 1) {
        for (; f + kAvx2Frames + kRest <= frames; f += kAvx2Frames) {
            __m256i even;
            __m256i odd;
            formPairs<kBits>(src[0] + f, src[1] + f, &even, &odd);
            even = reversePairs<kPairBytes, 8, kPairBytes>(even);
            odd = reversePairs<kPairBytes, 8, kPairBytes>(odd);
            uint8_t* out = dst + f * kFrameBytes;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * kFrameBytes),
                             _mm256_castsi256_si128(odd));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * kFrameBytes),
                             _mm256_extracti128_si256(even, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6 * kFrameBytes),
                             _mm256_extracti128_si256(odd, 1));
        }
    } else {
        for (; f + kAvx2Frames + kRest <= frames; f += kAvx2Frames) {
            // words[p][h]: frames 0-1 (h 0), 2-3 (1), 4-5 (2), 6-7 (3) of the block.
            __m128i words[kPairs][4];
            for (unsigned p = 0; p < kPairs; ++p) {
                __m256i even;
                __m256i odd;
                formPairs<kBits>(src[2 * p] + f, src[2 * p + 1] + f, &even, &odd);
                even = reversePairs<kPairBytes, 8, 8>(even);
                odd = reversePairs<kPairBytes, 8, 8>(odd);
                words[p][0] = _mm256_castsi256_si128(even);
                words[p][1] = _mm256_castsi256_si128(odd);
                words[p][2] = _mm256_extracti128_si256(even, 1);
                words[p][3] = _mm256_extracti128_si256(odd, 1);
            }
            uint8_t* out = dst + f * kFrameBytes;
            for (unsigned h = 0; h < 4; ++h) {
                for (unsigned p = 0; p < kPairs; ++p) storeLow(out + p * kPairBytes, words[p][h]);
                out += kFrameBytes;
                for (unsigned p = 0; p < kPairs; ++p) storeHigh(out + p * kPairBytes, words[p][h]);
                out += kFrameBytes;
            }
        }
    }
    return f;
}

// Two 16-byte pieces as the two 128-bit lanes of a vector.
AUDIOCONV_TARGET_AVX2 inline __m256i loadLanes(const uint8_t* low, const uint8_t* high) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

AUDIOCONV_TARGET_AVX2 inline __m128i loadPiece(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Four 8-byte pieces as the four 64-bit lanes of a vector (the pieces have no alignment).
AUDIOCONV_TARGET_AVX2 inline __m256i loadWords(const uint8_t* p0,
                                               const uint8_t* p1,
                                               const uint8_t* p2,
                                               const uint8_t* p3) {
    const __m128i low = _mm_unpacklo_epi64(loadPiece(p0), loadPiece(p1));
    const __m128i high = _mm_unpacklo_epi64(loadPiece(p2), loadPiece(p3));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Bits 31..0 of each 64-bit lane of frames 0, 1 | 4, 5 and 2, 3 | 6, 7 as eight frames in order.
AUDIOCONV_TARGET_AVX2 inline __m256i compact(__m256i even, __m256i odd) {
    return _mm256_castps_si256(_mm256_shuffle_ps(
        _mm256_castsi256_ps(even), _mm256_castsi256_ps(odd), _MM_SHUFFLE(2, 0, 2, 0)));
}

// The samples of eight pairs given as pair words (ordinary bit order, one per 64-bit lane) of
// frames 0, 1 | 4, 5 (`even`) and 2, 3 | 6, 7 (`odd`): each subframe's value, left-justified,
// stored as eight samples of each of the two channels.
template <unsigned kBits>
AUDIOCONV_TARGET_AVX2 inline void storeSamples(__m256i even,
                                               __m256i odd,
                                               int32_t* first,
                                               int32_t* second) {
    // The first value fills bits kBits - 1 .. 0 of the word, the second starts at bit kBits + 4.
    const __m256i first_even = _mm256_slli_epi32(even, 32 - kBits);
    const __m256i first_odd = _mm256_slli_epi32(odd, 32 - kBits);
    const __m256i second_even = _mm256_slli_epi32(_mm256_srli_epi64(even, kBits + 4), 32 - kBits);
    const __m256i second_odd = _mm256_slli_epi32(_mm256_srli_epi64(odd, kBits + 4), 32 - kBits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first), compact(first_even, first_odd));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(second), compact(second_even, second_odd));
}

// Frames in whole blocks of eight, stopping while at least one frame is left (and as many as the
// bytes a block's last load reads beyond it need); returns the frames decoded. Stereo reads the
// two pairs of a 128-bit lane as one 16-byte piece; more channels read each pair as 8 bytes.
template <unsigned kBits, unsigned kChannels>
AUDIOCONV_TARGET_AVX2 uint32_t decodeBlocks(int32_t* const dst[kMaxChannels],
                                            uint32_t first,
                                            const uint8_t* src,
                                            uint32_t frames) {
    constexpr unsigned kPairs = kChannels / 2;
    constexpr unsigned kPairBytes = (kBits + 4) / 4;
    constexpr unsigned kFrameBytes = kPairs * kPairBytes;
    constexpr unsigned kBeyond = kPairs == 1 ? 16 - 2 * kPairBytes : 8 - kPairBytes;
    constexpr unsigned kRest = (kBeyond + kFrameBytes - 1) / kFrameBytes;
    uint32_t f = 0;
    for (; f + kAvx2Frames + kRest <= frames; f += kAvx2Frames) {
        const uint8_t* in = src + f * kFrameBytes;
        for (unsigned p = 0; p < kPairs; ++p) {
            __m256i even;
            __m256i odd;
            if constexpr (kPairs == 1) {
                even = reversePairs<kPairBytes, kPairBytes, 8>(
                    loadLanes(in, in + 4 * kFrameBytes));
                odd = reversePairs<kPairBytes, kPairBytes, 8>(
                    loadLanes(in + 2 * kFrameBytes, in + 6 * kFrameBytes));
            } else {
                const uint8_t* pair = in + p * kPairBytes;
                even = reversePairs<kPairBytes, 8, 8>(
                    loadWords(pair, pair + kFrameBytes, pair + 4 * kFrameBytes,
                              pair + 5 * kFrameBytes));
                odd = reversePairs<kPairBytes, 8, 8>(
                    loadWords(pair + 2 * kFrameBytes, pair + 3 * kFrameBytes,
                              pair + 6 * kFrameBytes, pair + 7 * kFrameBytes));
            }
            storeSamples<kBits>(even, odd, dst[2 * p] + first + f, dst[2 * p + 1] + first + f);
        }
    }
    return f;
}

template <unsigned kBits>
AUDIOCONV_TARGET_AVX2 uint32_t decodeDepthBlocks(int32_t* const dst[kMaxChannels],
                                                 uint32_t first,
                                                 const uint8_t* src,
                                                 uint32_t frames,
                                                 uint32_t channels) {
    switch (channels) {
        case 2: return decodeBlocks<kBits, 2>(dst, first, src, frames);
        case 4: return decodeBlocks<kBits, 4>(dst, first, src, frames);
        case 6: return decodeBlocks<kBits, 6>(dst, first, src, frames);
        default: return decodeBlocks<kBits, 8>(dst, first, src, frames);
    }
}

template <unsigned kBits>
AUDIOCONV_TARGET_AVX2 uint32_t encodeDepthBlocks(const int32_t* const src[kMaxChannels],
                                                 uint8_t* dst,
                                                 uint32_t frames,
                                                 uint32_t channels) {
    switch (channels) {
        case 2: return encodeBlocks<kBits, 2>(src, dst, frames);
        case 4: return encodeBlocks<kBits, 4>(src, dst, frames);
        case 6: return encodeBlocks<kBits, 6>(src, dst, frames);
        default: return encodeBlocks<kBits, 8>(src, dst, frames);
    }
}

}  // namespace

AUDIOCONV_TARGET_AVX2 void encodeAes3PairsAvx2(const int32_t* const src[kMaxChannels],
                                               uint8_t* dst,
                                               uint32_t frames,
                                               uint32_t channels,
                                               uint32_t bits) {
    uint32_t done = 0;
    switch (bits) {
        case 16: done = encodeDepthBlocks<16>(src, dst, frames, channels); break;
        case 20: done = encodeDepthBlocks<20>(src, dst, frames, channels); break;
        default: done = encodeDepthBlocks<24>(src, dst, frames, channels); break;
    }
    const int32_t* rest[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) rest[ch] = src[ch] + done;
    encodeAes3PairsPortable(rest, dst + done * channels * (bits + 4) / 8, frames - done, channels,
                            bits);
}

AUDIOCONV_TARGET_AVX2 void decodeAes3FramesAvx2(int32_t* const dst[kMaxChannels],
                                                uint32_t first,
                                                const uint8_t* src,
                                                uint32_t frames,
                                                uint32_t channels,
                                                uint32_t bits) {
    uint32_t done = 0;
    switch (bits) {
        case 16: done = decodeDepthBlocks<16>(dst, first, src, frames, channels); break;
        case 20: done = decodeDepthBlocks<20>(dst, first, src, frames, channels); break;
        default: done = decodeDepthBlocks<24>(dst, first, src, frames, channels); break;
    }
    decodeAes3FramesPortable(dst, first + done, src + done * channels * (bits + 4) / 8,
                             frames - done, channels, bits);
}

AUDIOCONV_TARGET_AVX2 void aes3ReverseBytesAvx2(const uint8_t* in, uint8_t* out, uint32_t count) {
    for (uint32_t i = 0; i + 32 <= count; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), reverseEachByte(bytes));
    }
}

#else  // no AVX2 path in this build

void encodeAes3PairsAvx2(const int32_t* const src[kMaxChannels],
                         uint8_t* dst,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t bits) {
    encodeAes3PairsPortable(src, dst, frames, channels, bits);
}

void aes3ReverseBytesAvx2(const uint8_t*, uint8_t*, uint32_t) {}

void decodeAes3FramesAvx2(int32_t* const dst[kMaxChannels],
                          uint32_t first,
                          const uint8_t* src,
                          uint32_t frames,
                          uint32_t channels,
                          uint32_t bits) {
    decodeAes3FramesPortable(dst, first, src, frames, channels, bits);
}

#endif

}  // namespace audioconv
