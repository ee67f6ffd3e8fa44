// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512 resampling kernel: the bodies of kernel_lanes.h and kernel_consecutive.h on eight
// lanes of doubles, with AVX-512F multiplies and adds (never fused) and the same per-lane order as
// every other kernel.
#include "resample/filter_layout.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define AUDIOCONV_KERNEL_TARGET "avx512f"
#include "resample/kernel_lanes.h"
#include "resample/kernel_consecutive.h"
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
    // Up to six vectors share a pass, as in the AVX2 kernel: 48 lanes in flight (measured faster
    // than four, although their transposed input, 57 KiB, outgrows L1).
    static constexpr uint32_t kMaxTogether = 6;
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

    // ---- For the consecutive layout (kernel_consecutive.h) ----

    static constexpr bool kReachPerGroup = false;  // once per group measured 3-8 % slower

    static AUDIOCONV_KERNEL_INLINE Vec loadu(const double* p) { return _mm512_loadu_pd(p); }

    using Offsets = __m512i;
    static AUDIOCONV_KERNEL_INLINE Offsets offsets(const int64_t* o) {
        return _mm512_set_epi64(o[7], o[6], o[5], o[4], o[3], o[2], o[1], o[0]);
    }

    // Within eight samples (M < L, where some neighbours share a start): one load, its lanes
    // picked; else two loads and a two-source permute.
    static AUDIOCONV_KERNEL_INLINE Vec pick(const double* at, uint32_t spread, Offsets offset) {
        if (spread < kLanes) {
            const Vec row = _mm512_loadu_pd(at);
            return _mm512_mask_permutexvar_pd(row, kAll, offset, row);
        }
        return _mm512_permutex2var_pd(_mm512_loadu_pd(at), offset, _mm512_loadu_pd(at + kLanes));
    }

    static AUDIOCONV_KERNEL_INLINE Vec firstTap(uint32_t on_grid, double h0) {
        return _mm512_maskz_mov_pd(static_cast<__mmask8>(on_grid), _mm512_set1_pd(h0));
    }

    // Rows r[l] (eight taps of branch l) become columns c[j] (tap j of the eight branches).
    static AUDIOCONV_KERNEL_INLINE void transposeTaps(const Vec (&r)[8], Vec (&c)[8]) {
        Vec t[8];
        _Pragma("GCC unroll 4") for (int l = 0; l < 8; l += 2) {
            // Taps 0, 2, 4, 6 of rows l and l + 1, then taps 1, 3, 5, 7.
            t[l] = _mm512_mask_unpacklo_pd(r[l], kAll, r[l], r[l + 1]);
            t[l + 1] = _mm512_mask_unpackhi_pd(r[l], kAll, r[l], r[l + 1]);
        }
        const __m512i even = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
        const __m512i odd = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
        Vec u[8];  // u[h + q]: rows h .. h + 3 of taps (q', q' + 4) in the 256-bit halves
        _Pragma("GCC unroll 2") for (int h = 0; h < 8; h += 4) {
            u[h] = _mm512_permutex2var_pd(t[h], even, t[h + 2]);          // taps 0 and 4
            u[h + 1] = _mm512_permutex2var_pd(t[h], odd, t[h + 2]);       // taps 2 and 6
            u[h + 2] = _mm512_permutex2var_pd(t[h + 1], even, t[h + 3]);  // taps 1 and 5
            u[h + 3] = _mm512_permutex2var_pd(t[h + 1], odd, t[h + 3]);   // taps 3 and 7
        }
        constexpr int kTapOf[4] = {0, 2, 1, 3};
        _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
            c[kTapOf[q]] = _mm512_mask_shuffle_f64x2(u[q], kAll, u[q], u[q + 4], 0x44);
            c[kTapOf[q] + 4] = _mm512_mask_shuffle_f64x2(u[q], kAll, u[q], u[q + 4], 0xEE);
        }
    }

    static AUDIOCONV_KERNEL_INLINE void storeSamples(int32_t* out, Vec sum) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), clampAndTruncate(sum));
    }
};

}  // namespace

void resampleChannelsAvx512(const FilterView& filter,
                            const int32_t* const* inputs,
                            int32_t* const* outputs,
                            uint32_t channels,
                            uint32_t count) {
    if (consecutiveSuits<Avx512Isa>(filter, channels, count)) {
        resampleConsecutiveChannels<Avx512Isa>(filter, inputs, outputs, channels, count);
        return;
    }
    const bool designed = count != 0 && channels != 0 && channels <= 8 && filter.down != 0 &&
                          isDesignedLength(filter.up, filter.taps);
    // Stretches that fill no more than half of the eight-lane vectors run faster four lanes wide.
    if (designed) {
        const uint64_t runs = (uint64_t{count} + filter.up - 1) / filter.up;
        const uint32_t lanes = channels * chooseStretches<Avx512Isa>(channels, runs);
        const uint32_t vectors = (lanes + Avx512Isa::kLanes - 1) / Avx512Isa::kLanes;
        if (2 * lanes <= vectors * Avx512Isa::kLanes) {
            resampleChannelsAvx2(filter, inputs, outputs, channels, count);
            return;
        }
    }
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
