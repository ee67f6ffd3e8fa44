// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 resampling kernel, four lanes of doubles (the body is in kernel_lanes.h), and the
// choice of the kernel for this CPU.
#include <cstddef>

#include "resample/filter_layout.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define AUDIOCONV_KERNEL_TARGET "avx2"
#include "resample/kernel_lanes.h"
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
};

}  // namespace

void resampleChannelsAvx2(const FilterView& filter,
                          const int32_t* const* inputs,
                          int32_t* const* outputs,
                          uint32_t channels,
                          uint32_t count) {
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
