// The FLOAT codec in AVX2 (never FMA): eight samples side by side, each with the operations of
// floatToSample and sampleToFloat, frames turned into channel vectors and back by shuffles.
//
// Encoding divides by 2147483646.0, and a division is slow; the vectors multiply by r, the
// reciprocal rounded to double, instead. x is exact in double, and x * r lies within a relative
// 2^-53 of the quotient v = x / 2147483646, less than one step of v's binade; rounded, the
// product p is within one and a half steps of v, and the division's q = RN(v) within half a
// step: p and q differ by at most one double. Rounding to single precision keeps the top 24
// bits of the significand and looks at the low 29: below 0x10000000 it rounds down, above it
// up, and on it to the even float. So p rounds as q does unless p's low 29 bits are within one
// of 0x10000000 (midpoints lie mid-step, far from a binade's edges, so the distance is counted
// in these bits alone; zero and the sign take no part). Of all 2^32 samples 30 come within two
// of a midpoint, and for each of them p equals q (the tests keep them).
#include "formats/float_paths.h"
#include "formats/vector_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)
#include <immintrin.h>
#endif

namespace audioconv {

#if defined(AUDIOCONV_VECTOR_AVX2)

bool floatPathsHaveAvx2() { return vectorPathAvx2(); }

namespace {

#define AUDIOCONV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

constexpr double kReciprocal = 1.0 / kFloatScale;

// Four samples to four floats, and eight.
AUDIOCONV_AVX2_INLINE __m128 encode4(const int32_t* p) {
    const __m256d x = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_cvtpd_ps(_mm256_mul_pd(x, _mm256_set1_pd(kReciprocal)));
}

AUDIOCONV_AVX2_INLINE __m256 encode8(const int32_t* p) {
    return _mm256_set_m128(encode4(p + 4), encode4(p));
}

// Floats to samples: widened and scaled. Above the range min gives 2147483647, and so does NaN,
// which the mask then turns into 0; below the range the conversion's out-of-range result,
// -2^31, is the saturated value itself; the rest truncates.
AUDIOCONV_AVX2_INLINE __m128i decode4(__m128 f) {
    const __m256d x = _mm256_mul_pd(_mm256_cvtps_pd(f), _mm256_set1_pd(kFloatScale));
    const __m256d c = _mm256_min_pd(x, _mm256_set1_pd(2147483647.0));
    return _mm256_cvttpd_epi32(_mm256_andnot_pd(_mm256_cmp_pd(x, x, _CMP_UNORD_Q), c));
}

AUDIOCONV_AVX2_INLINE __m128i decode4(const uint8_t* p) {
    return decode4(_mm_loadu_ps(reinterpret_cast<const float*>(p)));
}

AUDIOCONV_AVX2_INLINE __m256i decode8(__m256 f) {
    return _mm256_set_m128i(decode4(_mm256_extractf128_ps(f, 1)),
                            decode4(_mm256_castps256_ps128(f)));
}

AUDIOCONV_AVX2_INLINE __m256 loadFloats(const uint8_t* p) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
}

AUDIOCONV_AVX2_INLINE void storeFloats(uint8_t* p, __m256 v) {
    _mm256_storeu_ps(reinterpret_cast<float*>(p), v);
}

AUDIOCONV_AVX2_INLINE void storeSamples(int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The rows of an 8 x 8 matrix, transposed: element j of row k becomes element k of row j.
AUDIOCONV_AVX2_INLINE void transpose8(__m256 r[8]) {
    __m256 t[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    __m256 u[8];
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
        r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// The same for the 4 x 4 matrix in either 128-bit half of four rows.
AUDIOCONV_AVX2_INLINE void transpose4x2(__m256 r[4]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    r[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    r[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    r[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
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
    decodeFloatPortable(rest, src + size_t{first} * channels * 4, frames - first, channels);
}

void encodeRest(const int32_t* const src[kMaxChannels],
                uint8_t* dst,
                uint32_t first,
                uint32_t frames,
                uint32_t channels) {
    if (first == frames) return;
    const int32_t* rest[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) rest[ch] = src[ch] + first;
    encodeFloatPortable(rest, dst + size_t{first} * channels * 4, frames - first, channels);
}

// Blocks of eight frames whose bytes, read or written `width` floats per frame, stay inside
// the frames: the wider accesses of one frame reach into the next, which comes after it.
uint32_t wholeBlocks(uint32_t frames, uint32_t channels, uint32_t width) {
    uint32_t blocks = frames / 8;
    while (blocks > 0 && (size_t{blocks} * 8 - 1) * channels + width > size_t{frames} * channels)
        --blocks;
    return blocks * 8;
}

AUDIOCONV_TARGET_AVX2 void decodeMono(int32_t* out, const uint8_t* in, uint32_t blocked) {
    for (uint32_t i = 0; i < blocked; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), decode4(in + size_t{i} * 4));
}

// Four frames at a time: two vectors of two frames each, their left samples picked into one
// vector and their right samples into another.
AUDIOCONV_TARGET_AVX2 void decodeStereo(int32_t* left, int32_t* right, const uint8_t* in,
                                        uint32_t blocked) {
    for (uint32_t i = 0; i < blocked; i += 4) {
        const __m128 a = _mm_castsi128_ps(decode4(in + size_t{i} * 8));
        const __m128 b = _mm_castsi128_ps(decode4(in + size_t{i} * 8 + 16));
        _mm_storeu_ps(reinterpret_cast<float*>(left + i), _mm_shuffle_ps(a, b, 0x88));
        _mm_storeu_ps(reinterpret_cast<float*>(right + i), _mm_shuffle_ps(a, b, 0xDD));
    }
}

// Three or four channels: frame f and frame f + 4 of a block share a vector.
AUDIOCONV_TARGET_AVX2 void decodeQuad(int32_t* const dst[kMaxChannels], const uint8_t* in,
                                      uint32_t blocked, uint32_t channels) {
    const size_t stride = size_t{channels} * 4;
    for (uint32_t i = 0; i < blocked; i += 8) {
        const uint8_t* p = in + size_t{i} * stride;
        __m256 r[4];
        for (int f = 0; f < 4; ++f)
            r[f] = _mm256_loadu2_m128(reinterpret_cast<const float*>(p + (f + 4) * stride),
                                      reinterpret_cast<const float*>(p + f * stride));
        transpose4x2(r);
        for (uint32_t ch = 0; ch < channels; ++ch) storeSamples(dst[ch] + i, decode8(r[ch]));
    }
}

AUDIOCONV_TARGET_AVX2 void decodeOcto(int32_t* const dst[kMaxChannels], const uint8_t* in,
                                      uint32_t blocked, uint32_t channels) {
    const size_t stride = size_t{channels} * 4;
    for (uint32_t i = 0; i < blocked; i += 8) {
        const uint8_t* p = in + size_t{i} * stride;
        __m256 r[8];
        for (int f = 0; f < 8; ++f) r[f] = loadFloats(p + f * stride);
        transpose8(r);
        for (uint32_t ch = 0; ch < channels; ++ch) storeSamples(dst[ch] + i, decode8(r[ch]));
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

AUDIOCONV_TARGET_AVX2 void encodeQuad(const int32_t* const src[kMaxChannels], uint8_t* out,
                                      uint32_t blocked, uint32_t channels) {
    const size_t stride = size_t{channels} * 4;
    for (uint32_t i = 0; i < blocked; i += 8) {
        __m256 r[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                       _mm256_setzero_ps()};
        for (uint32_t ch = 0; ch < channels; ++ch) r[ch] = encode8(src[ch] + i);
        transpose4x2(r);
        uint8_t* p = out + size_t{i} * stride;
        // Ascending addresses: the fourth float of a three-channel frame is overwritten by the
        // next frame.
        for (int f = 0; f < 4; ++f)
            _mm_storeu_ps(reinterpret_cast<float*>(p + f * stride), _mm256_castps256_ps128(r[f]));
        for (int f = 0; f < 4; ++f)
            _mm_storeu_ps(reinterpret_cast<float*>(p + (f + 4) * stride),
                          _mm256_extractf128_ps(r[f], 1));
    }
}

AUDIOCONV_TARGET_AVX2 void encodeOcto(const int32_t* const src[kMaxChannels], uint8_t* out,
                                      uint32_t blocked, uint32_t channels) {
    const size_t stride = size_t{channels} * 4;
    for (uint32_t i = 0; i < blocked; i += 8) {
        __m256 r[8];
        for (uint32_t ch = 0; ch < 8; ++ch)
            r[ch] = ch < channels ? encode8(src[ch] + i) : _mm256_setzero_ps();
        transpose8(r);
        uint8_t* p = out + size_t{i} * stride;
        for (int f = 0; f < 8; ++f) storeFloats(p + f * stride, r[f]);  // ascending, as above
    }
}

}  // namespace

void decodeFloatAvx2(int32_t* const dst[kMaxChannels],
                     const uint8_t* src,
                     uint32_t frames,
                     uint32_t channels) {
    if (channels == 0) return;
    if (channels > kMaxChannels) channels = kMaxChannels;  // as the portable loops read them
    const uint32_t width = channels <= 4 ? 4 : 8;
    const uint32_t blocked = channels <= 2 ? frames & ~3u : wholeBlocks(frames, channels, width);
    switch (channels) {
        case 1: decodeMono(dst[0], src, blocked); break;
        case 2: decodeStereo(dst[0], dst[1], src, blocked); break;
        case 3:
        case 4: decodeQuad(dst, src, blocked, channels); break;
        default: decodeOcto(dst, src, blocked, channels); break;
    }
    decodeRest(dst, src, blocked, frames, channels);
}

void encodeFloatAvx2(const int32_t* const src[kMaxChannels],
                     uint8_t* dst,
                     uint32_t frames,
                     uint32_t channels) {
    if (channels == 0) return;
    if (channels > kMaxChannels) channels = kMaxChannels;
    const uint32_t width = channels <= 4 ? 4 : 8;
    const uint32_t blocked = channels <= 2 ? frames & ~3u : wholeBlocks(frames, channels, width);
    switch (channels) {
        case 1: encodeMono(src[0], dst, blocked); break;
        case 2: encodeStereo(src[0], src[1], dst, blocked); break;
        case 3:
        case 4: encodeQuad(src, dst, blocked, channels); break;
        default: encodeOcto(src, dst, blocked, channels); break;
    }
    encodeRest(src, dst, blocked, frames, channels);
}

#else

bool floatPathsHaveAvx2() { return false; }

void decodeFloatAvx2(int32_t* const dst[kMaxChannels],
                     const uint8_t* src,
                     uint32_t frames,
                     uint32_t channels) {
    decodeFloatPortable(dst, src, frames, channels);
}

void encodeFloatAvx2(const int32_t* const src[kMaxChannels],
                     uint8_t* dst,
                     uint32_t frames,
                     uint32_t channels) {
    encodeFloatPortable(src, dst, frames, channels);
}

#endif

}  // namespace audioconv
