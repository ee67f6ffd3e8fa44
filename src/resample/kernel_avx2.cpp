// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 resampling kernel, four lanes of doubles (the bodies are in kernel_lanes.h, and in
// kernel_consecutive.h for mono and stereo calls of one run), and the choice of the kernel for
// this CPU.
#include <cstddef>

#include "resample/filter_layout.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define AUDIOCONV_KERNEL_TARGET "avx2"
#include "resample/kernel_lanes.h"
#include "resample/kernel_consecutive.h"
#endif

namespace audioconv {

#if defined(__x86_64__)

namespace {

// The sample range, read from memory at each use (the empty statement hides where the pointer
// points), so that the compiler does not keep it in registers that the accumulators need.
alignas(32) constexpr double kSampleBounds[8] = {2147483647.0,  2147483647.0,  2147483647.0,
                                                 2147483647.0,  -2147483648.0, -2147483648.0,
                                                 -2147483648.0, -2147483648.0};

struct Avx2Isa {
    using Vec = __m256d;
    static constexpr uint32_t kLanes = 4;
    static constexpr uint32_t kMaxTogether = 6;  // vectors that share one pass

    static AUDIOCONV_KERNEL_INLINE Vec zero() { return _mm256_setzero_pd(); }
    static AUDIOCONV_KERNEL_INLINE Vec load(const double* p) { return _mm256_load_pd(p); }
    static AUDIOCONV_KERNEL_INLINE Vec broadcast(const double* p) { return _mm256_broadcast_sd(p); }
    static AUDIOCONV_KERNEL_INLINE Vec mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
    static AUDIOCONV_KERNEL_INLINE Vec add(Vec a, Vec b) { return _mm256_add_pd(a, b); }

    // Positions p .. p + 3 of the four lanes as four rows of doubles.
    static AUDIOCONV_KERNEL_INLINE void transposeSquare(const int32_t* const* src,
                                                        uint32_t p,
                                                        double* row) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[0] + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[1] + p));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[2] + p));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[3] + p));
        const __m128i ab_lo = _mm_unpacklo_epi32(a, b);
        const __m128i ab_hi = _mm_unpackhi_epi32(a, b);
        const __m128i cd_lo = _mm_unpacklo_epi32(c, d);
        const __m128i cd_hi = _mm_unpackhi_epi32(c, d);
        _mm256_store_pd(row, _mm256_cvtepi32_pd(_mm_unpacklo_epi64(ab_lo, cd_lo)));
        _mm256_store_pd(row + 4, _mm256_cvtepi32_pd(_mm_unpackhi_epi64(ab_lo, cd_lo)));
        _mm256_store_pd(row + 8, _mm256_cvtepi32_pd(_mm_unpacklo_epi64(ab_hi, cd_hi)));
        _mm256_store_pd(row + 12, _mm256_cvtepi32_pd(_mm_unpackhi_epi64(ab_hi, cd_hi)));
    }

    // Clamped to the sample range and truncated toward zero.
    static AUDIOCONV_KERNEL_INLINE __m128i clampAndTruncate(Vec sum) {
        const double* bounds = kSampleBounds;
        __asm__ volatile("" : "+r"(bounds));
        return _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(sum, _mm256_load_pd(bounds)),
                                                 _mm256_load_pd(bounds + 4)));
    }

    static AUDIOCONV_KERNEL_INLINE void toSamples(Vec sum, int32_t* samples) {
        _mm_store_si128(reinterpret_cast<__m128i*>(samples), clampAndTruncate(sum));
    }

    // Outputs k and k + 1 of the four lanes, out[l] pointing at lane l's output k: each lane's
    // two samples stored as one 64-bit word.
    static AUDIOCONV_KERNEL_INLINE void storePair(int32_t* const* out, Vec sum0, Vec sum1) {
        const __m128i a = clampAndTruncate(sum0);
        const __m128i b = clampAndTruncate(sum1);
        const __m128i lo = _mm_unpacklo_epi32(a, b);
        const __m128i hi = _mm_unpackhi_epi32(a, b);
        // Output k may sit at any 4-byte boundary: stores that both compilers define for any
        // address (g++'s double forms are plain stores of a double, which needs 8-byte
        // alignment).
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[0]), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out[1]), _mm_castsi128_ps(lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2]), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out[3]), _mm_castsi128_ps(hi));
    }

    // ---- For the consecutive layout (kernel_consecutive.h) ----

    static constexpr bool kReachPerGroup = true;  // measured 13 % faster for stereo

    static AUDIOCONV_KERNEL_INLINE Vec loadu(const double* p) { return _mm256_loadu_pd(p); }

    // The 32-bit halves of each lane's double for a single-source permute (whose indices count
    // modulo 8, so one index serves the load at `at` and the one at `at + 4`), and the lanes that
    // start four or more samples on, which take theirs from the second load.
    struct Offsets {
        __m256i index;
        __m256d high;
    };
    static AUDIOCONV_KERNEL_INLINE Offsets offsets(const int64_t* o) {
        const __m256i start = _mm256_setr_epi64x(o[0], o[1], o[2], o[3]);
        const __m256i low_half = _mm256_add_epi64(start, start);
        const __m256i high_half = _mm256_add_epi64(low_half, _mm256_set1_epi64x(1));
        return {_mm256_or_si256(low_half, _mm256_slli_epi64(high_half, 32)),
                _mm256_castsi256_pd(_mm256_cmpgt_epi64(start, _mm256_set1_epi64x(3)))};
    }

    static AUDIOCONV_KERNEL_INLINE Vec permute(Vec row, __m256i index) {
        return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(row), index));
    }

    // Within four samples (M < L, where some neighbours share a start): one load, its lanes
    // picked; else two loads, each picked, and blended.
    static AUDIOCONV_KERNEL_INLINE Vec pick(const double* at, uint32_t spread,
                                            const Offsets& offset) {
        const Vec low = permute(_mm256_loadu_pd(at), offset.index);
        if (spread < kLanes) return low;
        return _mm256_blendv_pd(low, permute(_mm256_loadu_pd(at + kLanes), offset.index),
                                offset.high);
    }

    static AUDIOCONV_KERNEL_INLINE Vec firstTap(uint32_t on_grid, double h0) {
        const __m256i bits = _mm256_setr_epi64x(1, 2, 4, 8);
        const __m256i set =
            _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(on_grid), bits), bits);
        return _mm256_and_pd(_mm256_castsi256_pd(set), _mm256_set1_pd(h0));
    }

    // Rows r[l] (four taps of branch l) become columns c[j] (tap j of the four branches).
    static AUDIOCONV_KERNEL_INLINE void transposeTaps(const Vec (&r)[4], Vec (&c)[4]) {
        const Vec even01 = _mm256_unpacklo_pd(r[0], r[1]);  // taps 0 and 2 of rows 0, 1
        const Vec odd01 = _mm256_unpackhi_pd(r[0], r[1]);   // taps 1 and 3
        const Vec even23 = _mm256_unpacklo_pd(r[2], r[3]);
        const Vec odd23 = _mm256_unpackhi_pd(r[2], r[3]);
        c[0] = _mm256_permute2f128_pd(even01, even23, 0x20);
        c[1] = _mm256_permute2f128_pd(odd01, odd23, 0x20);
        c[2] = _mm256_permute2f128_pd(even01, even23, 0x31);
        c[3] = _mm256_permute2f128_pd(odd01, odd23, 0x31);
    }

    static AUDIOCONV_KERNEL_INLINE void storeSamples(int32_t* out, Vec sum) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), clampAndTruncate(sum));
    }
};

}  // namespace

void resampleChannelsAvx2(const FilterView& filter,
                          const int32_t* const* inputs,
                          int32_t* const* outputs,
                          uint32_t channels,
                          uint32_t count) {
    if (consecutiveSuits<Avx2Isa>(filter, channels, count)) {
        resampleConsecutiveChannels<Avx2Isa>(filter, inputs, outputs, channels, count);
        return;
    }
    resampleLanes<Avx2Isa>(filter, inputs, outputs, channels, count);
}

#else

void resampleChannelsAvx2(const FilterView& filter,
                          const int32_t* const* inputs,
                          int32_t* const* outputs,
                          uint32_t channels,
                          uint32_t count) {
    resampleChannelsPortable(filter, inputs, outputs, channels, count);
}

#endif

ResampleKernel chooseResampleKernel(const CpuFeatures& cpu) {
    if (cpu.avx512) return resampleChannelsAvx512;
    if (cpu.avx2) return resampleChannelsAvx2;
    return resampleChannelsPortable;
}

}  // namespace audioconv
