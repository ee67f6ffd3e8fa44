// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512 resampling kernel: the body of kernel_lanes.h on eight lanes of doubles, with
// AVX-512F multiplies and adds (never fused) and the same per-lane order as every other kernel.
#include "resample/filter_layout.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"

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
};

// ---- Consecutive outputs side by side ---------------------------------------------------
//
// When a call yields a single run of L outputs (the clock-drift ratios, whose L is in the tens of
// thousands, and short calls), stretches of whole runs cannot fill the lanes: stereo would use
// two of eight. For mono and stereo, then, lane l of a vector is output k + l of one
// channel, with a branch of its own. The coefficients of eight consecutive outputs are loaded
// branch by branch and transposed, eight taps at a time, so that one vector holds tap t of all
// eight branches; each channel's input, widened to doubles, is read at the eight outputs' starts.
// Each lane still adds its 41 products in ascending input order from 0.0, one rounded product at
// a time.

constexpr uint32_t kGroup = 8;            // consecutive outputs in one vector
constexpr uint64_t kConsecutiveBlock = 128;  // outputs whose input is widened at a time
// Widened input per channel for one block: its reach at M = 2 L, plus the sixteen doubles that
// the two loads of a permute read from the last tap on.
constexpr uint32_t kConsecutiveSpan = 2 * kConsecutiveBlock + kBranchTaps + 2 * kGroup;
// Mono and stereo only: with three or four channels this measured no faster than stretches.
constexpr uint32_t kConsecutiveChannels = 2;
constexpr uint32_t kConsecutiveLanes = 2;  // stretches that fill no more lanes give way to it
constexpr uint32_t kConsecutiveAhead = 64;    // outputs ahead whose branches are prefetched

// Rows r[l] (eight taps of branch l) become columns c[j] (tap j of the eight branches). The
// masked forms with every lane set, as in Avx512Isa::widen.
AUDIOCONV_KERNEL_INLINE void transposeTaps(const __m512d (&r)[8], __m512d (&c)[8]) {
    constexpr __mmask8 kAll = Avx512Isa::kAll;
    __m512d t[8];
    _Pragma("GCC unroll 4") for (int l = 0; l < 8; l += 2) {
        // Taps 0, 2, 4, 6 of rows l and l + 1, then taps 1, 3, 5, 7.
        t[l] = _mm512_mask_unpacklo_pd(r[l], kAll, r[l], r[l + 1]);
        t[l + 1] = _mm512_mask_unpackhi_pd(r[l], kAll, r[l], r[l + 1]);
    }
    const __m512i even = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
    const __m512i odd = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    __m512d u[8];  // u[h + q]: rows h .. h + 3 of taps (q', q' + 4) in the 256-bit halves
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

// One group of eight consecutive outputs: where their branches and input starts are.
struct Group {
    const double* branch[kGroup];  // tap 1 of each output's branch
    __m512d first;                 // tap 0: h[0] on the grid, 0.0 off it
    __m512i offset;                // input starts relative to the group's first
    uint32_t start;                // the first output's input start in the widened block
    uint32_t spread;               // the last output's start relative to the first
};

AUDIOCONV_KERNEL_INLINE void placeGroup(Group& g,
                                        Position& pos,
                                        uint64_t s_block,
                                        const FilterView& filter) {
    // Built in registers rather than through small stores, which a vector load could not take
    // from the store buffer.
    int64_t offset[kGroup];
    __mmask8 on_grid = 0;
    const uint64_t s0 = pos.s;
    const uint32_t step_whole = filter.down / filter.up;
    const uint32_t step_phase = filter.down % filter.up;
    _Pragma("GCC unroll 8") for (uint32_t l = 0; l < kGroup; ++l) {
        offset[l] = static_cast<int64_t>(pos.s - s0);
        on_grid = static_cast<__mmask8>(on_grid | (pos.phase == 0 ? 1u << l : 0u));
        g.branch[l] = filter.coefficients + branchSlot(pos.phase);
        advance(pos, step_whole, step_phase, filter.up);
    }
    g.first = _mm512_maskz_mov_pd(on_grid, _mm512_set1_pd(filter.coefficients[0]));
    g.spread = static_cast<uint32_t>(offset[kGroup - 1]);
    if (g.spread != kGroup - 1)
        g.offset = _mm512_set_epi64(offset[7], offset[6], offset[5], offset[4], offset[3],
                                    offset[2], offset[1], offset[0]);
    g.start = static_cast<uint32_t>(s0 - s_block);
}

// Tap t of the group's eight outputs from one channel's widened input.
AUDIOCONV_KERNEL_INLINE __m512d groupInput(const Group& g, const double* x, uint32_t t) {
    const double* at = x + g.start + t;
    // Starts one sample apart: one plain load. Within eight samples (M < L, where some
    // neighbours share a start): one load, its lanes picked.
    if (g.spread == kGroup - 1) return _mm512_loadu_pd(at);
    if (g.spread < kGroup) {
        const __m512d row = _mm512_loadu_pd(at);
        return _mm512_mask_permutexvar_pd(row, Avx512Isa::kAll, g.offset, row);
    }
    return _mm512_permutex2var_pd(_mm512_loadu_pd(at), g.offset, _mm512_loadu_pd(at + kGroup));
}

// The group's outputs of the C channels, written to outputs[ch] + k. The channel count is a
// template argument, so that every sum stays in a register. (Two groups side by side measured
// slower, 1.35x the time, even with their rounds of eight taps taken in turns; the adds' latency
// is not what holds a group back: splitting its chains of adds changed nothing.)
template <int C>
AUDIOCONV_KERNEL_INLINE void sumGroup(const Group& group,
                                      const double* const* x,
                                      int32_t* const* outputs,
                                      uint64_t k) {
    __m512d acc[C];
    _Pragma("GCC unroll 4") for (int ch = 0; ch < C; ++ch) {
        const __m512d x0 = groupInput(group, x[ch], 0);
        acc[ch] = _mm512_add_pd(_mm512_setzero_pd(), _mm512_mul_pd(x0, group.first));
    }
    // Taps 1 .. 40 in five rounds of eight, ascending.
    for (uint32_t round = 0; round < 5; ++round) {
        __m512d rows[8];
        _Pragma("GCC unroll 8") for (int l = 0; l < 8; ++l) rows[l] =
            _mm512_loadu_pd(group.branch[l] + 8 * round);
        __m512d c[8];
        transposeTaps(rows, c);
        _Pragma("GCC unroll 4") for (int ch = 0; ch < C; ++ch) {
            _Pragma("GCC unroll 8") for (int j = 0; j < 8; ++j) {
                const __m512d xt = groupInput(group, x[ch], 1 + 8 * round + j);
                acc[ch] = _mm512_add_pd(acc[ch], _mm512_mul_pd(xt, c[j]));
            }
        }
    }
    _Pragma("GCC unroll 4") for (int ch = 0; ch < C; ++ch)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outputs[ch] + k),
                            Avx512Isa::clampAndTruncate(acc[ch]));
}

// One output of one channel as resampleChannel sums it, for the ends of a call.
AUDIOCONV_KERNEL_INLINE int32_t sumOne(const double* x, uint32_t start, uint32_t phase,
                                       const double* filter) {
    double acc = 0.0;
    if (phase == 0) acc = acc + x[start] * filter[0];
    const double* branch = filter + branchSlot(phase);
    for (uint32_t t = 1; t < kBranchTaps; ++t) acc = acc + x[start + t] * branch[t - 1];
    return clampToSample(acc);
}

// Whether the consecutive layout suits the call: stretches would fill two lanes at most (with
// four, stretches measured faster), and the eight outputs of a group start within sixteen input samples (M at most 2 L).
bool consecutiveSuits(const FilterView& filter, uint32_t channels, uint32_t count) {
    if (channels > kConsecutiveChannels || filter.down > 2 * uint64_t{filter.up}) return false;
    const uint64_t runs = (uint64_t{count} + filter.up - 1) / filter.up;
    return channels * chooseStretches<Avx512Isa>(channels, runs) <= kConsecutiveLanes;
}

template <int C>
AUDIOCONV_KERNEL void resampleConsecutive(const FilterView& filter,
                                          const int32_t* const* inputs,
                                          int32_t* const* outputs,
                                          uint32_t count) {
    constexpr uint32_t channels = C;
    const uint32_t up = filter.up;
    const uint32_t down = filter.down;
    const uint64_t readable = (uint64_t{count - 1} * down + filter.taps - 1) / up + 1;
    const bool prefetch = uint64_t{filter.taps} * sizeof(double) >= kPrefetchBytes;
    alignas(64) double widened[kConsecutiveChannels][kConsecutiveSpan];
    const double* x[kConsecutiveChannels];
    for (uint32_t ch = 0; ch < channels; ++ch) x[ch] = widened[ch];
    Position ahead{0, 0};
    const uint32_t step_whole = down / up;
    const uint32_t step_phase = down % up;
    if (prefetch) advanceBy(ahead, Ratio{up, down, filter.coefficients, 1, true}, kConsecutiveAhead);

    for (uint64_t k0 = 0; k0 < count; k0 += kConsecutiveBlock) {
        const uint64_t k1 = k0 + kConsecutiveBlock < count ? k0 + kConsecutiveBlock : count;
        const uint64_t s_block = k0 * down / up;
        // The block's input as doubles, as far as the two loads of a permute reach; past what
        // the call may read, zeros that no kept output uses.
        const uint64_t reach = (k1 - 1) * down / up - s_block + kBranchTaps + 2 * kGroup;
        const uint64_t valid = readable - s_block < reach ? readable - s_block : reach;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const int32_t* in = inputs[ch] + s_block;
            for (uint64_t i = 0; i < valid; ++i) widened[ch][i] = static_cast<double>(in[i]);
            for (uint64_t i = valid; i < reach; ++i) widened[ch][i] = 0.0;
        }
        Position pos{s_block, static_cast<uint32_t>(k0 * down % up)};
        uint64_t k = k0;
        for (; k + kGroup <= k1; k += kGroup) {
            if (prefetch) {
                _Pragma("GCC unroll 8") for (uint32_t i = 0; i < kGroup; ++i) {
                    const char* b = reinterpret_cast<const char*>(filter.coefficients +
                                                                  branchSlot(ahead.phase));
                    _Pragma("GCC unroll 6") for (int line = 0; line < 6; ++line)
                        __builtin_prefetch(b + 64 * line, 0, 3);
                    advance(ahead, step_whole, step_phase, up);
                }
            }
            Group group;
            placeGroup(group, pos, s_block, filter);
            sumGroup<C>(group, x, outputs, k);
        }
        for (; k < k1; ++k) {
            for (uint32_t ch = 0; ch < channels; ++ch)
                outputs[ch][k] = sumOne(x[ch], static_cast<uint32_t>(pos.s - s_block), pos.phase,
                                        filter.coefficients);
            advance(pos, step_whole, step_phase, up);
            if (prefetch) advance(ahead, step_whole, step_phase, up);
        }
    }
}

}  // namespace

void resampleChannelsAvx512(const FilterView& filter,
                            const int32_t* const* inputs,
                            int32_t* const* outputs,
                            uint32_t channels,
                            uint32_t count) {
    const bool designed = count != 0 && channels != 0 && channels <= 8 && filter.down != 0 &&
                          isDesignedLength(filter.up, filter.taps);
    if (designed && consecutiveSuits(filter, channels, count)) {
        if (channels == 1)
            resampleConsecutive<1>(filter, inputs, outputs, count);
        else
            resampleConsecutive<2>(filter, inputs, outputs, count);
        return;
    }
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
