// SPDX-License-Identifier: BSD-2-Clause
// The mixing stage's loops in AVX2 (never FMA): matrix mixing with the body of mix_lanes.h on
// four lanes of doubles, and reordering, which moves whole runs of a channel's samples.
#include "core/vector_paths.h"
#include "mixing/mix_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)
#include <immintrin.h>

#include <cstring>

#define AUDIOCONV_MIX_TARGET "avx2"
#include "mixing/mix_lanes.h"
#endif

namespace audioconv {

#if defined(AUDIOCONV_VECTOR_AVX2)

namespace {

struct Avx2Isa {
    using Vec = __m256d;
    static constexpr unsigned kLanes = 4;
    // Vectors per input in a block (as measured fastest on an AMD Zen 3).
    static constexpr unsigned anyOutputsVectors(unsigned inputs) {
        return inputs <= 3 || inputs == 6 ? 4 : 2;
    }
    static constexpr unsigned kManyOutputsVectors = 2;
    static constexpr unsigned fewOutputsVectors(unsigned) { return 4; }

    static AUDIOCONV_MIX_INLINE Vec zero() { return _mm256_setzero_pd(); }
    static AUDIOCONV_MIX_INLINE Vec set1(double w) { return _mm256_set1_pd(w); }
    static AUDIOCONV_MIX_INLINE Vec mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
    static AUDIOCONV_MIX_INLINE Vec add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
    static AUDIOCONV_MIX_INLINE Vec sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
    static AUDIOCONV_MIX_INLINE Vec load(const int32_t* p) {
        return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }

    // clampToInt32 of the portable loop: the minimum hands on its second operand when that is
    // NaN, and the NaN lanes are then made 0.0; a value at or below -2^31 converts to the
    // conversion's out-of-range result, which is -2^31 itself.
    template <bool kInRange>
    static AUDIOCONV_MIX_INLINE void store(int32_t* p, Vec sum) {
        if (!kInRange) {
            sum = _mm256_and_pd(_mm256_min_pd(_mm256_set1_pd(2147483647.0), sum),
                                _mm256_cmp_pd(sum, sum, _CMP_ORD_Q));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(sum));
    }
};

}  // namespace

void mixMatrixAvx2(int32_t* const data[kMaxChannels],
                   const double (&matrix)[kMaxChannels][kMaxChannels],
                   unsigned in_channels,
                   unsigned out_channels,
                   uint32_t start,
                   uint32_t n) {
    mixMatrixLanes<Avx2Isa>(data, matrix, in_channels, out_channels, start, n);
}

// The runs of a block are read whole, then written position by position in ascending order, as
// the portable loop writes each frame. A move that puts a channel's sample back into the same
// channel, where no other move writes, leaves the channel as it was and is left out, and only
// the channels that the remaining moves take from are read.
__attribute__((target("avx2"))) void reorderAvx2(int32_t* const data[kMaxChannels],
                                                 const uint8_t (&in_order)[kMaxChannels],
                                                 const uint8_t (&out_order)[kMaxChannels],
                                                 unsigned channels,
                                                 uint32_t start,
                                                 uint32_t n) {
    constexpr uint32_t kRun = 256;
    unsigned from[kMaxChannels], to[kMaxChannels], moves = 0;
    unsigned writers[kMaxChannels] = {};  // per channel, the moves that write it
    for (unsigned p = 0; p < kMaxChannels; ++p) {
        if (in_order[p] >= 1 && in_order[p] <= channels && out_order[p] >= 1 &&
            out_order[p] <= channels) {
            from[moves] = in_order[p] - 1u;
            to[moves] = out_order[p] - 1u;
            ++writers[to[moves]];
            ++moves;
        }
    }
    unsigned kept = 0;
    bool taken[kMaxChannels] = {};
    for (unsigned k = 0; k < moves; ++k) {
        if (from[k] == to[k] && writers[to[k]] == 1) continue;
        from[kept] = from[k];
        to[kept] = to[k];
        taken[from[k]] = true;
        ++kept;
    }
    int32_t* array[kMaxChannels];
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) array[ch] = data[ch];
    int32_t runs[kMaxChannels][kRun];
    for (uint32_t f = start; f < start + n; f += kRun) {
        const uint32_t frames = start + n - f < kRun ? start + n - f : kRun;
        const size_t bytes = frames * sizeof(int32_t);
        for (unsigned ch = 0; ch < channels; ++ch)
            if (taken[ch]) std::memcpy(runs[ch], array[ch] + f, bytes);
        for (unsigned k = 0; k < kept; ++k) std::memcpy(array[to[k]] + f, runs[from[k]], bytes);
    }
}

#else

void mixMatrixAvx2(int32_t* const data[kMaxChannels],
                   const double (&matrix)[kMaxChannels][kMaxChannels],
                   unsigned in_channels,
                   unsigned out_channels,
                   uint32_t start,
                   uint32_t n) {
    mixMatrixPortable(data, matrix, in_channels, out_channels, start, n);
}

void reorderAvx2(int32_t* const data[kMaxChannels],
                 const uint8_t (&in_order)[kMaxChannels],
                 const uint8_t (&out_order)[kMaxChannels],
                 unsigned channels,
                 uint32_t start,
                 uint32_t n) {
    reorderPortable(data, in_order, out_order, channels, start, n);
}

#endif

}  // namespace audioconv
