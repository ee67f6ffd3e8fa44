// The mixing stage's loops in AVX2 (never FMA). Matrix mixing puts four consecutive frames side by
// side in a vector, each lane forming its frame's sums with the operations of the portable loop in
// the same order; reordering moves whole runs of a channel's samples.
//
// A block of frames is read and converted to double once, into registers that every output's sums
// are formed from, so the outputs may then be written into the arrays the inputs came from. The
// input count is fixed at compile time, so that a block's inputs stay in registers; a block holds
// several vectors per input, which keeps the additions of independent frames in flight side by
// side.
//
// The terms whose weight is zero (of either sign) are left out of a sum. An input is a whole
// number, so such a product is a zero, and adding a zero to a sum gives the same sum unless the
// sum is itself a zero; leaving the zeros out can therefore only change the sign of a zero sum,
// and both zeros become the sample 0. Weights that are infinite or NaN stay in the sum, since they
// turn a zero input into NaN.
#include "formats/vector_paths.h"
#include "mixing/mix_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)
#include <immintrin.h>

#include <cstring>
#endif

namespace audioconv {

#if defined(AUDIOCONV_VECTOR_AVX2)

bool mixPathsHaveAvx2() { return vectorPathAvx2(); }

namespace {

#define AUDIOCONV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// clampToInt32 of the portable loop on four lanes. The minimum hands on its second operand when
// that is NaN, and the NaN lanes are then made 0.0; a value at or below -2^31 converts to the
// conversion's out-of-range result, which is -2^31 itself.
AUDIOCONV_AVX2_INLINE __m128i clampToInt32(__m256d x) {
    __m256d c = _mm256_min_pd(_mm256_set1_pd(2147483647.0), x);
    c = _mm256_and_pd(c, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
    return _mm256_cvttpd_epi32(c);
}

// Vectors of four frames per input in a block, and whether a block's samples are stored straight
// into the arrays. A store to an array that a later block reads from can hold that block's reads
// back, which with long sums leaves too few blocks in flight; so for six inputs and more the
// samples of a whole run of blocks go to a buffer first and are copied out when the run is done.
// (Both choices as measured fastest on an AMD Zen 3.)
template <unsigned kInputs>
constexpr unsigned kVectors = kInputs <= 3 || kInputs == 6 ? 4 : 2;
template <unsigned kInputs>
constexpr bool kStoreDirect = kInputs <= 5;
constexpr uint32_t kRun = 64;

template <unsigned kInputs>
__attribute__((target("avx2"))) void mixInputs(int32_t* const data[kMaxChannels],
                                               const double (&matrix)[kMaxChannels][kMaxChannels],
                                               unsigned out_channels,
                                               uint32_t start,
                                               uint32_t n) {
    constexpr unsigned kV = kVectors<kInputs>;
    constexpr uint32_t kFrames = 4 * kV;
    static_assert(kRun % kFrames == 0);
    // Per output, its weights in every lane and the inputs whose weight is not zero.
    __m256d weight[kMaxChannels][kInputs];
    unsigned terms[kMaxChannels];
    unsigned read = 0;  // the inputs that some output takes
    for (unsigned o = 0; o < out_channels; ++o) {
        terms[o] = 0;
        for (unsigned i = 0; i < kInputs; ++i) {
            weight[o][i] = _mm256_set1_pd(matrix[i][o]);
            if (matrix[i][o] != 0.0) terms[o] |= 1u << i;
        }
        read |= terms[o];
    }
    // Copies of the array pointers, which the stores cannot reach.
    int32_t* array[kMaxChannels];
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) array[ch] = data[ch];

    alignas(32) int32_t last[kInputs][kRun];
    alignas(32) int32_t samples[kMaxChannels][kRun];
    const uint32_t end = start + n;
    for (uint32_t r = start; r < end; r += kRun) {
        // The last frames go through a run of their own, filled with zeros behind them, so
        // that nothing is read or written beyond the frames given.
        const bool whole = end - r >= kRun;
        const uint32_t frames = whole ? kRun : end - r;
        const bool direct = kStoreDirect<kInputs> && whole;
        const int32_t* src[kInputs];
        for (unsigned i = 0; i < kInputs; ++i) {
            src[i] = array[i] + r;
            if (!whole) {
                std::memset(last[i], 0, sizeof last[i]);
                std::memcpy(last[i], src[i], frames * sizeof(int32_t));
                src[i] = last[i];
            }
        }
        for (uint32_t b = 0; b < frames; b += kFrames) {
            // The whole block is read before any of its samples is written.
            __m256d x[kInputs][kV];
            for (unsigned i = 0; i < kInputs; ++i) {
                for (unsigned v = 0; v < kV; ++v) {
                    x[i][v] = (read >> i & 1u) == 0
                                  ? _mm256_setzero_pd()
                                  : _mm256_cvtepi32_pd(_mm_loadu_si128(
                                        reinterpret_cast<const __m128i*>(src[i] + b + 4 * v)));
                }
            }
            for (unsigned o = 0; o < out_channels; ++o) {
                __m256d acc[kV];
                for (unsigned v = 0; v < kV; ++v) acc[v] = _mm256_setzero_pd();
                for (unsigned i = 0; i < kInputs; ++i) {
                    if ((terms[o] >> i & 1u) == 0) continue;
                    for (unsigned v = 0; v < kV; ++v)
                        acc[v] = _mm256_add_pd(acc[v], _mm256_mul_pd(x[i][v], weight[o][i]));
                }
                int32_t* out = direct ? array[o] + r + b : samples[o] + b;
                for (unsigned v = 0; v < kV; ++v) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * v),
                                     clampToInt32(acc[v]));
                }
            }
        }
        if (direct) continue;
        for (unsigned o = 0; o < out_channels; ++o) {
            if (whole)
                std::memcpy(array[o] + r, samples[o], sizeof samples[o]);
            else
                std::memcpy(array[o] + r, samples[o], frames * sizeof(int32_t));
        }
    }
}

}  // namespace

void mixMatrixAvx2(int32_t* const data[kMaxChannels],
                   const double (&matrix)[kMaxChannels][kMaxChannels],
                   unsigned in_channels,
                   unsigned out_channels,
                   uint32_t start,
                   uint32_t n) {
    const unsigned o = out_channels;
    switch (in_channels) {
        case 1: mixInputs<1>(data, matrix, o, start, n); break;
        case 2: mixInputs<2>(data, matrix, o, start, n); break;
        case 3: mixInputs<3>(data, matrix, o, start, n); break;
        case 4: mixInputs<4>(data, matrix, o, start, n); break;
        case 5: mixInputs<5>(data, matrix, o, start, n); break;
        case 6: mixInputs<6>(data, matrix, o, start, n); break;
        case 7: mixInputs<7>(data, matrix, o, start, n); break;
        default: mixInputs<8>(data, matrix, o, start, n); break;
    }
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

bool mixPathsHaveAvx2() { return false; }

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
