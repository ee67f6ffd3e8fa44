// SPDX-License-Identifier: BSD-2-Clause
// The FLOAT codec in AVX2 (never FMA): four samples side by side, each with the operations of
// floatToSample and sampleToFloat (in double precision), frames turned into channel vectors and
// back by shuffles.
//
// Encoding divides by 2147483646.0, and a division is slow; the vectors multiply by r, the
// reciprocal rounded to double, instead. x is exact in double, and x * r lies within a relative
// 2^-53 of the quotient v = x / 2147483646, less than one step of v's binade; rounded, the product
// p is within one and a half steps of v (or, crossing into the binade above, its first double), and
// the division's q = RN(v) within half a step: p and q differ by at most one double. Rounding to
// single precision keeps the top 24 bits of the significand and looks at the low 29: below
// 0x10000000 it rounds down, above it up, and on it to the even float. So p rounds as q does unless
// p's low 29 bits are within one of 0x10000000 (midpoints lie mid-step, far from a binade's edges,
// so the distance is counted in these bits alone; zero and the sign take no part). Of all 2^32
// samples 30 come within two of a midpoint, and for each of them p equals q (the tests keep them).
#include "formats/float_paths.h"
#include "core/vector_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)
#include <immintrin.h>
#endif

namespace audioconv {

#if defined(AUDIOCONV_VECTOR_AVX2)

namespace {

#define AUDIOCONV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

constexpr double kReciprocal = 1.0 / kFloatScale;

// Four samples to four floats.
AUDIOCONV_AVX2_INLINE __m128 encode4(const int32_t* p) {
    const __m256d x = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_cvtpd_ps(_mm256_mul_pd(x, _mm256_set1_pd(kReciprocal)));
}

// Floats to samples: widened and scaled. Above the range min gives 2147483647, and so does NaN,
// which the mask then turns into 0; below the range the conversion's out-of-range result,
// -2^31, is the saturated value itself; the rest truncates.
AUDIOCONV_AVX2_INLINE __m128i decode4(__m128 f) {
    const __m256d x = _mm256_mul_pd(_mm256_cvtps_pd(f), _mm256_set1_pd(kFloatScale));
    const __m256d c = _mm256_min_pd(x, _mm256_set1_pd(2147483647.0));
    return _mm256_cvttpd_epi32(_mm256_andnot_pd(_mm256_cmp_pd(x, x, _CMP_UNORD_Q), c));
}

AUDIOCONV_AVX2_INLINE __m128 decode4(const uint8_t* p) {
    return _mm_castsi128_ps(decode4(_mm_loadu_ps(reinterpret_cast<const float*>(p))));
}

// The rows of a 4 x 4 matrix, transposed: element j of row k becomes element k of row j.
AUDIOCONV_AVX2_INLINE void transpose4(__m128 r[4]) {
    const __m128 t0 = _mm_unpacklo_ps(r[0], r[1]);
    const __m128 t1 = _mm_unpackhi_ps(r[0], r[1]);
    const __m128 t2 = _mm_unpacklo_ps(r[2], r[3]);
    const __m128 t3 = _mm_unpackhi_ps(r[2], r[3]);
    r[0] = _mm_movelh_ps(t0, t2);
    r[1] = _mm_movehl_ps(t2, t0);
    r[2] = _mm_movelh_ps(t1, t3);
    r[3] = _mm_movehl_ps(t3, t1);
}

// Frames [first, frames) by the portable loops.
void decodeRest(int32_t* const dst[kMaxChannels],
                const uint8_t* src,
                uint32_t first,
                uint32_t frames,
                uint32_t channels) {
    if (first == frames) return;
    int32_t* rest[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) rest[ch] = dst[ch] + first;
    decodeFloatPortable(rest, src + size_t{first} * channels * 4, frames - first, channels, 32);
}

void encodeRest(const int32_t* const src[kMaxChannels],
                uint8_t* dst,
                uint32_t first,
                uint32_t frames,
                uint32_t channels) {
    if (first == frames) return;
    const int32_t* rest[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) rest[ch] = src[ch] + first;
    encodeFloatPortable(rest, dst + size_t{first} * channels * 4, frames - first, channels, 32);
}

// The frames in whole blocks of four whose bytes, read or written `width` floats per frame,
// stay inside the frames: the wider access of one frame reaches into the next.
uint32_t wholeBlocks(uint32_t frames, uint32_t channels, uint32_t width) {
    uint32_t blocks = frames / 4;
    while (blocks > 0 && (size_t{blocks} * 4 - 1) * channels + width > size_t{frames} * channels)
        --blocks;
    return blocks * 4;
}

AUDIOCONV_TARGET_AVX2 void decodeMono(int32_t* out, const uint8_t* in, uint32_t blocked) {
    for (uint32_t i = 0; i < blocked; i += 4)
        _mm_storeu_ps(reinterpret_cast<float*>(out + i), decode4(in + size_t{i} * 4));
}

// Four frames at a time: two vectors of two frames each, their left samples picked into one
// vector and their right samples into another.
AUDIOCONV_TARGET_AVX2 void decodeStereo(int32_t* left, int32_t* right, const uint8_t* in,
                                        uint32_t blocked) {
    for (uint32_t i = 0; i < blocked; i += 4) {
        const __m128 a = decode4(in + size_t{i} * 8);
        const __m128 b = decode4(in + size_t{i} * 8 + 16);
        _mm_storeu_ps(reinterpret_cast<float*>(left + i), _mm_shuffle_ps(a, b, 0x88));
        _mm_storeu_ps(reinterpret_cast<float*>(right + i), _mm_shuffle_ps(a, b, 0xDD));
    }
}

// Three to eight channels, four frames at a time: the floats of each frame in one vector of
// four, or two (its channels 4 to 7, and past its end those of the next frame, which are
// ignored), turned into four frames of each channel.
template <uint32_t channels>
AUDIOCONV_TARGET_AVX2 void decodeSpread(int32_t* const dst[kMaxChannels], const uint8_t* in,
                                        uint32_t blocked) {
    constexpr size_t stride = size_t{channels} * 4;
    for (uint32_t i = 0; i < blocked; i += 4) {
        const uint8_t* p = in + size_t{i} * stride;
        __m128 low[4];
        for (int f = 0; f < 4; ++f) low[f] = decode4(p + f * stride);
        transpose4(low);
        for (uint32_t ch = 0; ch < 4 && ch < channels; ++ch)
            _mm_storeu_ps(reinterpret_cast<float*>(dst[ch] + i), low[ch]);
        if constexpr (channels > 4) {
            __m128 high[4];
            for (int f = 0; f < 4; ++f) high[f] = decode4(p + f * stride + 16);
            transpose4(high);
            for (uint32_t ch = 4; ch < channels; ++ch)
                _mm_storeu_ps(reinterpret_cast<float*>(dst[ch] + i), high[ch - 4]);
        }
    }
}

AUDIOCONV_TARGET_AVX2 void encodeMono(const int32_t* in, uint8_t* out, uint32_t blocked) {
    for (uint32_t i = 0; i < blocked; i += 4)
        _mm_storeu_ps(reinterpret_cast<float*>(out + size_t{i} * 4), encode4(in + i));
}

// Four frames at a time: the floats of either channel interleaved into two vectors.
AUDIOCONV_TARGET_AVX2 void encodeStereo(const int32_t* left, const int32_t* right, uint8_t* out,
                                        uint32_t blocked) {
    for (uint32_t i = 0; i < blocked; i += 4) {
        const __m128 l = encode4(left + i);
        const __m128 r = encode4(right + i);
        float* p = reinterpret_cast<float*>(out + size_t{i} * 8);
        _mm_storeu_ps(p, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(l, r));
    }
}

// Three to eight channels, four frames at a time: four frames of each channel turned into the
// floats of each frame, stored as one vector of four, or two, per frame. Where a frame has
// fewer floats the vectors reach into the next frame, whose stores come later and overwrite
// them (addresses only ascend).
template <uint32_t channels>
AUDIOCONV_TARGET_AVX2 void encodeSpread(const int32_t* const src[kMaxChannels], uint8_t* out,
                                        uint32_t blocked) {
    constexpr size_t stride = size_t{channels} * 4;
    for (uint32_t i = 0; i < blocked; i += 4) {
        __m128 low[4];
        __m128 high[4];
        for (uint32_t ch = 0; ch < 4; ++ch) {
            low[ch] = ch < channels ? encode4(src[ch] + i) : _mm_setzero_ps();
            high[ch] = ch + 4 < channels ? encode4(src[ch + 4] + i) : _mm_setzero_ps();
        }
        transpose4(low);
        uint8_t* p = out + size_t{i} * stride;
        if constexpr (channels > 4) {
            transpose4(high);
            for (int f = 0; f < 4; ++f) {
                _mm_storeu_ps(reinterpret_cast<float*>(p + f * stride), low[f]);
                _mm_storeu_ps(reinterpret_cast<float*>(p + f * stride + 16), high[f]);
            }
        } else {
            for (int f = 0; f < 4; ++f)
                _mm_storeu_ps(reinterpret_cast<float*>(p + f * stride), low[f]);
        }
    }
}

}  // namespace

void decodeFloatAvx2(int32_t* const dst[kMaxChannels],
                     const uint8_t* src,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t /*bits*/) {
    if (channels == 0) return;
    if (channels > kMaxChannels) channels = kMaxChannels;  // as the portable loops read them
    const uint32_t width = channels <= 4 ? 4 : 8;
    const uint32_t blocked = channels <= 2 ? frames & ~3u : wholeBlocks(frames, channels, width);
    switch (channels) {
        case 1: decodeMono(dst[0], src, blocked); break;
        case 2: decodeStereo(dst[0], dst[1], src, blocked); break;
        case 3: decodeSpread<3>(dst, src, blocked); break;
        case 4: decodeSpread<4>(dst, src, blocked); break;
        case 5: decodeSpread<5>(dst, src, blocked); break;
        case 6: decodeSpread<6>(dst, src, blocked); break;
        case 7: decodeSpread<7>(dst, src, blocked); break;
        default: decodeSpread<8>(dst, src, blocked); break;
    }
    decodeRest(dst, src, blocked, frames, channels);
}

void encodeFloatAvx2(const int32_t* const src[kMaxChannels],
                     uint8_t* dst,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t /*bits*/) {
    if (channels == 0) return;
    if (channels > kMaxChannels) channels = kMaxChannels;
    const uint32_t width = channels <= 4 ? 4 : 8;
    const uint32_t blocked = channels <= 2 ? frames & ~3u : wholeBlocks(frames, channels, width);
    switch (channels) {
        case 1: encodeMono(src[0], dst, blocked); break;
        case 2: encodeStereo(src[0], src[1], dst, blocked); break;
        case 3: encodeSpread<3>(src, dst, blocked); break;
        case 4: encodeSpread<4>(src, dst, blocked); break;
        case 5: encodeSpread<5>(src, dst, blocked); break;
        case 6: encodeSpread<6>(src, dst, blocked); break;
        case 7: encodeSpread<7>(src, dst, blocked); break;
        default: encodeSpread<8>(src, dst, blocked); break;
    }
    encodeRest(src, dst, blocked, frames, channels);
}

#else

void decodeFloatAvx2(int32_t* const dst[kMaxChannels],
                     const uint8_t* src,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t /*bits*/) {
    decodeFloatPortable(dst, src, frames, channels, 32);
}

void encodeFloatAvx2(const int32_t* const src[kMaxChannels],
                     uint8_t* dst,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t /*bits*/) {
    encodeFloatPortable(src, dst, frames, channels, 32);
}

#endif

}  // namespace audioconv
