// SPDX-License-Identifier: BSD-2-Clause
// Matrix mixing in AVX-512F (never FMA): the body of mix_lanes.h on eight lanes of doubles, with
// the same per-lane order of operations as the portable and AVX2 loops.
#include "core/vector_paths.h"
#include "mixing/mix_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)
#include <immintrin.h>

#define AUDIOCONV_MIX_TARGET "avx512f"
#include "mixing/mix_lanes.h"
#endif

namespace audioconv {

#if defined(AUDIOCONV_VECTOR_AVX2)

namespace {

struct Avx512Isa {
    using Vec = __m512d;
    static constexpr unsigned kLanes = 8;
    static constexpr __mmask8 kAll = 0xFF;
    // Vectors per input in a block, as measured fastest on an AMD Zen 5: the 32 registers take
    // more of them than AVX2's 16, except that a single input's blocks go faster when short.
    static constexpr unsigned anyOutputsVectors(unsigned inputs) { return inputs <= 3 ? 8 : 4; }
    static constexpr unsigned kManyOutputsVectors = 4;
    static constexpr unsigned fewOutputsVectors(unsigned inputs) { return inputs == 1 ? 2 : 4; }

    static AUDIOCONV_MIX_INLINE Vec zero() { return _mm512_setzero_pd(); }
    static AUDIOCONV_MIX_INLINE Vec set1(double w) { return _mm512_set1_pd(w); }
    static AUDIOCONV_MIX_INLINE Vec mul(Vec a, Vec b) { return _mm512_mul_pd(a, b); }
    static AUDIOCONV_MIX_INLINE Vec add(Vec a, Vec b) { return _mm512_add_pd(a, b); }
    static AUDIOCONV_MIX_INLINE Vec sub(Vec a, Vec b) { return _mm512_sub_pd(a, b); }
    // The masked forms with every lane set are the plain instructions; g++ 12 takes the plain
    // intrinsics' undefined source operand for an uninitialised read.
    static AUDIOCONV_MIX_INLINE Vec load(const int32_t* p) {
        return _mm512_mask_cvtepi32_pd(
            _mm512_setzero_pd(), kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }

    // clampToInt32 of the portable loop: the minimum hands on its second operand when that is
    // NaN, and the NaN lanes are made 0.0 by the mask of the ordered ones; a value at or below
    // -2^31 converts to the conversion's out-of-range result, which is -2^31 itself.
    template <bool kInRange>
    static AUDIOCONV_MIX_INLINE void store(int32_t* p, Vec sum) {
        if (!kInRange) {
            const __mmask8 ordered = _mm512_cmp_pd_mask(sum, sum, _CMP_ORD_Q);
            sum = _mm512_maskz_min_pd(ordered, _mm512_set1_pd(2147483647.0), sum);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                            _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), kAll, sum));
    }
};

}  // namespace

#endif

void mixMatrixAvx512(int32_t* const data[kMaxChannels],
                     const double (&matrix)[kMaxChannels][kMaxChannels],
                     unsigned in_channels,
                     unsigned out_channels,
                     uint32_t start,
                     uint32_t n) {
#if defined(AUDIOCONV_VECTOR_AVX2)
    mixMatrixLanes<Avx512Isa>(data, matrix, in_channels, out_channels, start, n);
#else
    mixMatrixPortable(data, matrix, in_channels, out_channels, start, n);
#endif
}

}  // namespace audioconv
