// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512 resampling kernel: the body of kernel_lanes.h on eight lanes of doubles, with
// AVX-512F multiplies and adds (never fused) and the same per-lane order as every other kernel.
#include "resample/filter_layout.h"
#include "resample/kernel_simd.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define AUDIOCONV_KERNEL_TARGET "avx512f"
#include "resample/kernel_lanes.h"
#endif

namespace audioconv {

#if defined(__x86_64__)

namespace {

// The sample range, broadcast from memory at each use (the empty statement hides where the
// pointer points), so that the compiler does not keep it in registers that the sums need.
constexpr double kSampleBounds[2] = {2147483647.0, -2147483648.0};

struct Avx512Isa {
    using Vec = __m512d;
    static constexpr uint32_t kLanes = 8;
    // Four vectors share a pass: 32 lanes in flight, and their transposed input (under 40 KiB)
    // stays in L1.
    static constexpr uint32_t kMaxTogether = 4;
    static constexpr __mmask8 kAll = 0xFF;

    static AUDIOCONV_KERNEL_INLINE Vec zero() { return _mm512_setzero_pd(); }
    static AUDIOCONV_KERNEL_INLINE Vec load(const double* p) { return _mm512_load_pd(p); }
    static AUDIOCONV_KERNEL_INLINE Vec broadcast(const double* p) { return _mm512_set1_pd(*p); }
    static AUDIOCONV_KERNEL_INLINE Vec mul(Vec a, Vec b) { return _mm512_mul_pd(a, b); }
    static AUDIOCONV_KERNEL_INLINE Vec add(Vec a, Vec b) { return _mm512_add_pd(a, b); }

    // Eight 32-bit samples as doubles (exact). The masked forms with every lane set are the
    // plain instructions; g++ 12 takes the plain intrinsics' undefined source operand for an
    // uninitialised read.
    static AUDIOCONV_KERNEL_INLINE Vec widen(__m256i samples) {
        return _mm512_mask_cvtepi32_pd(_mm512_setzero_pd(), kAll, samples);
    }

    // Positions p .. p + 7 of the eight lanes as eight rows of doubles: an 8 x 8 transposition
    // of 32-bit words in three rounds of unpacks, then each row widened.
    static AUDIOCONV_KERNEL_INLINE void transposeSquare(const int32_t* const* src,
                                                        uint32_t p,
                                                        double* row) {
        __m256i r[8];
        _Pragma("GCC unroll 8") for (int l = 0; l < 8; ++l) r[l] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[l] + p));
        __m256i t[8];
        _Pragma("GCC unroll 4") for (int l = 0; l < 8; l += 2) {
            t[l] = _mm256_unpacklo_epi32(r[l], r[l + 1]);
            t[l + 1] = _mm256_unpackhi_epi32(r[l], r[l + 1]);
        }
        // u[0 .. 3] hold lanes 0 .. 3, u[4 .. 7] lanes 4 .. 7, of positions (q, q + 4) in their
        // two 128-bit halves.
        __m256i u[8];
        _Pragma("GCC unroll 2") for (int h = 0; h < 8; h += 4) {
            u[h] = _mm256_unpacklo_epi64(t[h], t[h + 2]);
            u[h + 1] = _mm256_unpackhi_epi64(t[h], t[h + 2]);
            u[h + 2] = _mm256_unpacklo_epi64(t[h + 1], t[h + 3]);
            u[h + 3] = _mm256_unpackhi_epi64(t[h + 1], t[h + 3]);
        }
        _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
            const __m256i low = _mm256_permute2x128_si256(u[q], u[q + 4], 0x20);
            const __m256i high = _mm256_permute2x128_si256(u[q], u[q + 4], 0x31);
            _mm512_store_pd(row + 8 * q, widen(low));
            _mm512_store_pd(row + 8 * (q + 4), widen(high));
        }
    }

    // Clamped to the sample range and truncated toward zero (masked forms as in widen).
    static AUDIOCONV_KERNEL_INLINE __m256i clampAndTruncate(Vec sum) {
        const double* bounds = kSampleBounds;
        __asm__ volatile("" : "+r"(bounds));
        const Vec high = _mm512_mask_min_pd(sum, kAll, sum, _mm512_set1_pd(bounds[0]));
        const Vec clamped = _mm512_mask_max_pd(high, kAll, high, _mm512_set1_pd(bounds[1]));
        return _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), kAll, clamped);
    }

    static AUDIOCONV_KERNEL_INLINE void toSamples(Vec sum, int32_t* samples) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(samples), clampAndTruncate(sum));
    }

    // Outputs k and k + 1 of the eight lanes, out[l] pointing at lane l's output k: each lane's
    // two samples stored as one 64-bit word (at any 4-byte boundary, as in the AVX2 kernel).
    static AUDIOCONV_KERNEL_INLINE void storePair(int32_t* const* out, Vec sum0, Vec sum1) {
        const __m256i a = clampAndTruncate(sum0);
        const __m256i b = clampAndTruncate(sum1);
        // Lanes 0, 1, 4, 5 in lo, lanes 2, 3, 6, 7 in hi, each as (output k, output k + 1).
        const __m256i lo = _mm256_unpacklo_epi32(a, b);
        const __m256i hi = _mm256_unpackhi_epi32(a, b);
        const __m128i quarter[4] = {_mm256_castsi256_si128(lo), _mm256_castsi256_si128(hi),
                                    _mm256_extracti128_si256(lo, 1),
                                    _mm256_extracti128_si256(hi, 1)};
        _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * q]), quarter[q]);
            _mm_storeh_pi(reinterpret_cast<__m64*>(out[2 * q + 1]), _mm_castsi128_ps(quarter[q]));
        }
    }
};

}  // namespace

void resampleChannelsAvx512(const FilterView& filter,
                            const int32_t* const* inputs,
                            int32_t* const* outputs,
                            uint32_t channels,
                            uint32_t count) {
    resampleLanes<Avx512Isa>(filter, inputs, outputs, channels, count);
}

#else

void resampleChannelsAvx512(const FilterView& filter,
                            const int32_t* const* inputs,
                            int32_t* const* outputs,
                            uint32_t channels,
                            uint32_t count) {
    resampleChannelsPortable(filter, inputs, outputs, channels, count);
}

#endif

}  // namespace audioconv
