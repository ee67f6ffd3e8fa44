// SPDX-License-Identifier: BSD-2-Clause
// The body of the vector matrix-mixing loops, written once for any vector width. Each loop file
// defines its instruction set `Isa` (the vector type, its lane count, the vectors per block and
// the few operations that depend on the width) and AUDIOCONV_MIX_TARGET (the target attribute
// of its functions), then includes this header and calls mixMatrixLanes<Isa>. Everything here
// has internal linkage, so that every file gets its own copy compiled for its own target.
//
// Consecutive frames sit side by side in a vector, each lane forming its frame's sums with the
// operations of the portable loop in the same order (never fused).
//
// A block of frames is read and converted to double once, and every output's sums are formed
// from that, so the outputs may then be written into the arrays the inputs came from. The input
// count is fixed at compile time, and for one or two outputs the output count too (the common
// down-mixes); a block holds several vectors per input, which keeps the additions of independent
// frames in flight side by side.
//
// The terms whose weight is zero (of either sign) are left out of a sum. An input is a whole
// number, so such a product is a zero, and adding a zero to a sum gives the same sum unless the
// sum is itself a zero; leaving the zeros out can therefore only change the sign of a zero sum,
// and both zeros become the sample 0. Weights that are infinite or NaN stay in the sum, since they
// turn a zero input into NaN.
//
// The Isa record: `Vec`; `kLanes`; the vectors per input in a block for three outputs and more
// with up to six inputs (`anyOutputsVectors(inputs)`), with seven inputs and more
// (`kManyOutputsVectors`) and for one or two outputs (`fewOutputsVectors(inputs)`); `zero()`,
// `set1(w)`, `mul`, `add`, `sub`; `load(p)`, kLanes samples from p as doubles; and
// `store<kInRange>(p, sum)`, the sums as samples at p, saturated as clampToInt32 does (with
// kInRange the conversion alone).
#pragma once

#include <cstdint>
#include <cstring>

#include "mixing/mix_paths.h"

#if !defined(AUDIOCONV_MIX_TARGET)
#error "define AUDIOCONV_MIX_TARGET before including mix_lanes.h"
#endif

#define AUDIOCONV_MIX __attribute__((target(AUDIOCONV_MIX_TARGET)))
#define AUDIOCONV_MIX_INLINE __attribute__((target(AUDIOCONV_MIX_TARGET), always_inline)) inline
// The same for a lambda (placed after its parameter list).
#define AUDIOCONV_MIX_LAMBDA __attribute__((target(AUDIOCONV_MIX_TARGET), always_inline))

namespace audioconv {
namespace {

// Whether a block's samples are stored straight into the arrays. A store to an array that a
// later block reads from can hold that block's reads back, which with long sums leaves too few
// blocks in flight; so for six inputs and more the samples of a whole run of blocks go to a
// buffer first and are copied out when the run is done (as measured fastest on an AMD Zen 3).
template <unsigned kInputs>
constexpr bool kStoreDirect = kInputs <= 5;
constexpr uint32_t kRun = 64;

bool sumsStayInRange(const double (&matrix)[kMaxChannels][kMaxChannels],
                     unsigned in_channels,
                     unsigned o);

// Any output count, taken at run time (three outputs and more come here). Each sum starts with
// its product of input 0, as described below for one or two outputs, and with kInRange the
// conversion alone saturates (see sumsStayInRange).
template <class Isa, unsigned kInputs, bool kInRange>
AUDIOCONV_MIX void mixAnyOutputs(
    int32_t* const data[kMaxChannels],
    const double (&matrix)[kMaxChannels][kMaxChannels],
    unsigned out_channels,
    uint32_t start,
    uint32_t n) {
    constexpr unsigned kV = Isa::anyOutputsVectors(kInputs);
    constexpr uint32_t kFrames = Isa::kLanes * kV;
    static_assert(kRun % kFrames == 0);
    // Per output, its weights in every lane and the inputs whose weight is not zero.
    typename Isa::Vec weight[kMaxChannels][kInputs];
    unsigned terms[kMaxChannels];
    unsigned read = 1;  // the inputs that some output takes, and input 0
    for (unsigned o = 0; o < out_channels; ++o) {
        terms[o] = 0;
        for (unsigned i = 0; i < kInputs; ++i) {
            weight[o][i] = Isa::set1(matrix[i][o]);
            if (matrix[i][o] != 0.0) terms[o] |= 1u << i;
        }
        read |= terms[o];
    }
    // Copies of the array pointers, which the stores cannot reach.
    int32_t* array[kMaxChannels];
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) array[ch] = data[ch];

    alignas(64) int32_t last[kInputs][kRun];
    alignas(64) int32_t samples[kMaxChannels][kRun];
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
            typename Isa::Vec x[kInputs][kV];
            for (unsigned i = 0; i < kInputs; ++i) {
                for (unsigned v = 0; v < kV; ++v) {
                    x[i][v] = (read >> i & 1u) == 0 ? Isa::zero()
                                                    : Isa::load(src[i] + b + Isa::kLanes * v);
                }
            }
            for (unsigned o = 0; o < out_channels; ++o) {
                typename Isa::Vec acc[kV];
                for (unsigned v = 0; v < kV; ++v) acc[v] = Isa::mul(x[0][v], weight[o][0]);
                for (unsigned i = 1; i < kInputs; ++i) {
                    if ((terms[o] >> i & 1u) == 0) continue;
                    for (unsigned v = 0; v < kV; ++v)
                        acc[v] = Isa::add(acc[v], Isa::mul(x[i][v], weight[o][i]));
                }
                int32_t* out = direct ? array[o] + r + b : samples[o] + b;
                for (unsigned v = 0; v < kV; ++v) {
                    Isa::template store<kInRange>(out + Isa::kLanes * v, acc[v]);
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

// Runs block(from, to, at) over the whole blocks of kFrames frames in [start, start + n) of the
// arrays, then over the last frames copied into a block of their own, filled with zeros behind
// them, so that nothing is read or written beyond the frames given; `outputs` arrays are written.
template <uint32_t kFrames, unsigned kIn, unsigned kOut, typename Block>
AUDIOCONV_MIX_INLINE void forEachBlock(const int32_t* const (&src)[kIn],
                                        int32_t* const (&dst)[kOut],
                                        unsigned outputs,
                                        uint32_t start,
                                        uint32_t n,
                                        const Block& block) {
    const uint32_t end = start + n;
    uint32_t f = start;
    for (; end - f >= kFrames; f += kFrames) block(src, dst, f);
    if (f == end) return;
    const uint32_t frames = end - f;
    alignas(64) int32_t last[kIn][kFrames];
    alignas(64) int32_t samples[kOut][kFrames];
    const int32_t* last_src[kIn];
    int32_t* last_dst[kOut] = {};
    for (unsigned i = 0; i < kIn; ++i) {
        std::memset(last[i], 0, sizeof last[i]);
        std::memcpy(last[i], src[i] + f, frames * sizeof(int32_t));
        last_src[i] = last[i];
    }
    for (unsigned o = 0; o < outputs; ++o) last_dst[o] = samples[o];
    block(last_src, last_dst, 0);
    for (unsigned o = 0; o < outputs; ++o)
        std::memcpy(dst[o] + f, samples[o], frames * sizeof(int32_t));
}

// Three outputs and more: a block's inputs are converted once into a buffer, and each sum is
// formed from its own list of terms (the inputs whose weight is not zero, ascending), starting
// with the first of them instead of 0.0 plus it (which again can only change the sign of a zero).
template <class Isa, unsigned kIn, bool kInRange>
AUDIOCONV_MIX void mixManyOutputs(
    int32_t* const data[kMaxChannels],
    const double (&matrix)[kMaxChannels][kMaxChannels],
    unsigned out_channels,
    uint32_t start,
    uint32_t n) {
    constexpr unsigned kV = Isa::kManyOutputsVectors;
    constexpr uint32_t kFrames = Isa::kLanes * kV;
    typename Isa::Vec weight[kMaxChannels][kIn];
    uint8_t input[kMaxChannels][kIn];
    unsigned count[kMaxChannels];
    bool read[kIn] = {};
    for (unsigned o = 0; o < out_channels; ++o) {
        count[o] = 0;
        for (unsigned i = 0; i < kIn; ++i) {
            if (matrix[i][o] == 0.0) continue;
            weight[o][count[o]] = Isa::set1(matrix[i][o]);
            input[o][count[o]] = static_cast<uint8_t>(i);
            ++count[o];
            read[i] = true;
        }
    }
    const int32_t* src[kIn];
    int32_t* dst[kMaxChannels];
    for (unsigned i = 0; i < kIn; ++i) src[i] = data[i];
    for (unsigned o = 0; o < out_channels; ++o) dst[o] = data[o];
    alignas(64) typename Isa::Vec x[kIn][kV];
    const auto block = [&](const int32_t* const* from, int32_t* const* to, uint32_t at)
                           AUDIOCONV_MIX_LAMBDA {
        for (unsigned i = 0; i < kIn; ++i) {
            if (!read[i]) continue;
            for (unsigned v = 0; v < kV; ++v) {
                x[i][v] = Isa::load(from[i] + at + Isa::kLanes * v);
            }
        }
        for (unsigned o = 0; o < out_channels; ++o) {
            typename Isa::Vec acc[kV];
            const unsigned terms = count[o];
            if (terms == 0) {
                for (unsigned v = 0; v < kV; ++v) acc[v] = Isa::zero();
            } else {
                const unsigned i0 = input[o][0];
                for (unsigned v = 0; v < kV; ++v) acc[v] = Isa::mul(x[i0][v], weight[o][0]);
                for (unsigned t = 1; t < terms; ++t) {
                    const unsigned i = input[o][t];
                    for (unsigned v = 0; v < kV; ++v)
                        acc[v] = Isa::add(acc[v], Isa::mul(x[i][v], weight[o][t]));
                }
            }
            for (unsigned v = 0; v < kV; ++v) {
                Isa::template store<kInRange>(to[o] + at + Isa::kLanes * v, acc[v]);
            }
        }
    };
    forEachBlock<kFrames>(src, dst, out_channels, start, n, block);
}

// One or two outputs: the output count is fixed at compile time too, and all sums of a block are
// formed in one pass over its inputs, each input converted once. What each input does to the
// sums is fixed once per call:
// - a term whose weight is zero is left out, as above;
// - a sum starts with a product instead of 0.0 plus that product, which again can only change
//   the sign of a zero: with its product of input 0 (with a zero weight that is a zero), or,
//   where the second output's weight of input 0 is zero and that of input 1 is not, the second
//   sum with its product of input 1 (kLateSecond);
// - where the second output's weight equals the first's or is its negation, the first's product
//   serves both: the product with the negated weight is the negated product (rounding to nearest
//   is symmetric), and adding a negated value is subtracting it.
enum Use : uint8_t { kNone, kFirst, kSecond, kBothOwn, kBothSame, kBothOpposite };

template <unsigned kIn, unsigned kOut>
void planUses(const double (&matrix)[kMaxChannels][kMaxChannels],
              bool late_second,
              Use (&use)[kIn]) {
    for (unsigned i = 0; i < kIn; ++i) {
        const double w0 = matrix[i][0];
        const double w1 = kOut == 2 ? matrix[i][kOut - 1] : 0.0;
        if (kOut == 1) {
            use[i] = i == 0 || w0 != 0.0 ? kFirst : kNone;
        } else if (i > 0 && w0 == 0.0) {
            use[i] = w1 == 0.0 ? kNone : kSecond;
        } else if (i > 0 && w1 == 0.0) {
            use[i] = kFirst;
        } else if (w1 == w0) {
            use[i] = kBothSame;
        } else if (w1 == -w0 && i > (late_second ? 1u : 0u)) {
            use[i] = kBothOpposite;
        } else {
            use[i] = kBothOwn;
        }
    }
}

// True when no sum of output o can be NaN or reach 2^31, whatever the samples: every weight is
// finite and at most 1 in size, and the largest sum the samples can make, 2^31 times the sum of
// the sizes of the weights less the sum of the positive ones (the largest sample is 2^31 - 1),
// stays below 2^31 with room for the rounding of at most nine operations on each term and of
// this estimate. Then the conversion alone saturates: a sum at or below -2^31 - 1 converts to
// the out-of-range result -2^31, which is the saturated sample.
bool sumsStayInRange(const double (&matrix)[kMaxChannels][kMaxChannels],
                     unsigned in_channels,
                     unsigned o) {
    double sizes = 0.0, positive = 0.0;
    for (unsigned i = 0; i < in_channels; ++i) {
        const double w = matrix[i][o];
        if (!(w >= -1.0 && w <= 1.0)) return false;  // NaN fails both
        sizes += w < 0.0 ? -w : w;
        if (w > 0.0) positive += w;
    }
    constexpr double kRoom = 0x1p-32;
    return 2147483648.0 * sizes * (1.0 + kRoom) - positive * (1.0 - kRoom) < 2147483648.0;
}

// A term into a sum: the sum's start, or an addition.
template <class Isa>
AUDIOCONV_MIX_INLINE void intoSum(bool starts, typename Isa::Vec& sum, typename Isa::Vec term) {
    sum = starts ? term : Isa::add(sum, term);
}

// A block's sums: kV vectors of Isa::kLanes frames, from src[i] + at for input i, into out[o] + at.
// Every input of the block is read before any of its samples is written.
template <class Isa, unsigned kIn, unsigned kOut, unsigned kV, bool kInRange, bool kLateSecond>
AUDIOCONV_MIX_INLINE void mixBlock(const int32_t* const (&src)[kIn],
                                    const typename Isa::Vec (&weight)[kOut][kIn],
                                    const Use (&use)[kIn],
                                    int32_t* const (&out)[kOut],
                                    uint32_t at) {
    constexpr unsigned kLast = kOut - 1;
    // Every sum is started before it is added to; the zeros are dropped.
    typename Isa::Vec acc[kOut][kV];
    for (unsigned o = 0; o < kOut; ++o)
        for (unsigned v = 0; v < kV; ++v) acc[o][v] = Isa::zero();
#pragma GCC unroll 8
    for (unsigned i = 0; i < kIn; ++i) {
        const Use u = use[i];
        if (i > 0 && u == kNone) continue;
        typename Isa::Vec x[kV];
        for (unsigned v = 0; v < kV; ++v) {
            x[v] = Isa::load(src[i] + at + Isa::kLanes * v);
        }
        if (i == 0) {
            for (unsigned v = 0; v < kV; ++v) acc[0][v] = Isa::mul(x[v], weight[0][0]);
            if (kOut == 2 && !kLateSecond) {
                for (unsigned v = 0; v < kV; ++v) {
                    acc[kLast][v] =
                        u == kBothSame ? acc[0][v] : Isa::mul(x[v], weight[kLast][0]);
                }
            }
            continue;
        }
        const bool starts = kLateSecond && i == 1;  // the second sum's first term
        switch (u) {
            case kFirst:
                for (unsigned v = 0; v < kV; ++v)
                    acc[0][v] = Isa::add(acc[0][v], Isa::mul(x[v], weight[0][i]));
                break;
            case kSecond:
                for (unsigned v = 0; v < kV; ++v) {
                    intoSum<Isa>(starts, acc[kLast][v], Isa::mul(x[v], weight[kLast][i]));
                }
                break;
            case kBothOwn:
                for (unsigned v = 0; v < kV; ++v) {
                    acc[0][v] = Isa::add(acc[0][v], Isa::mul(x[v], weight[0][i]));
                    intoSum<Isa>(starts, acc[kLast][v], Isa::mul(x[v], weight[kLast][i]));
                }
                break;
            case kBothSame:
                for (unsigned v = 0; v < kV; ++v) {
                    const typename Isa::Vec p = Isa::mul(x[v], weight[0][i]);
                    acc[0][v] = Isa::add(acc[0][v], p);
                    intoSum<Isa>(starts, acc[kLast][v], p);
                }
                break;
            case kBothOpposite:
                for (unsigned v = 0; v < kV; ++v) {
                    const typename Isa::Vec p = Isa::mul(x[v], weight[0][i]);
                    acc[0][v] = Isa::add(acc[0][v], p);
                    acc[kLast][v] = Isa::sub(acc[kLast][v], p);
                }
                break;
            case kNone: break;
        }
    }
    for (unsigned o = 0; o < kOut; ++o) {
        for (unsigned v = 0; v < kV; ++v) {
            Isa::template store<kInRange>(out[o] + at + Isa::kLanes * v, acc[o][v]);
        }
    }
}

template <class Isa, unsigned kIn, unsigned kOut, bool kInRange, bool kLateSecond>
AUDIOCONV_MIX void mixFewOutputs(
    int32_t* const data[kMaxChannels],
    const double (&matrix)[kMaxChannels][kMaxChannels],
    uint32_t start,
    uint32_t n) {
    static_assert(kOut == 1 || kOut == 2);
    constexpr unsigned kV = Isa::fewOutputsVectors(kIn);
    constexpr uint32_t kFrames = Isa::kLanes * kV;
    typename Isa::Vec weight[kOut][kIn];
    for (unsigned o = 0; o < kOut; ++o)
        for (unsigned i = 0; i < kIn; ++i) weight[o][i] = Isa::set1(matrix[i][o]);
    Use use[kIn];
    planUses<kIn, kOut>(matrix, kLateSecond, use);
    // Copies of the array pointers, which the stores cannot reach.
    const int32_t* src[kIn];
    int32_t* dst[kOut];
    for (unsigned i = 0; i < kIn; ++i) src[i] = data[i];
    for (unsigned o = 0; o < kOut; ++o) dst[o] = data[o];
    const auto block = [&](const int32_t* const (&from)[kIn], int32_t* const (&to)[kOut],
                           uint32_t at) AUDIOCONV_MIX_LAMBDA {
        mixBlock<Isa, kIn, kOut, kV, kInRange, kLateSecond>(from, weight, use, to, at);
    };
    forEachBlock<kFrames>(src, dst, kOut, start, n, block);
}

template <class Isa, unsigned kIn>
AUDIOCONV_MIX void mixInputs(int32_t* const data[kMaxChannels],
               const double (&matrix)[kMaxChannels][kMaxChannels],
               unsigned out_channels,
               uint32_t start,
               uint32_t n) {
    bool in_range = true;
    for (unsigned o = 0; o < out_channels; ++o)
        in_range = in_range && sumsStayInRange(matrix, kIn, o);
    // From seven inputs on, a block's inputs no longer fit the registers beside the sums of three
    // outputs and more, and the lists of terms are faster.
    if (out_channels > 2) {
        if constexpr (kIn >= 7) {
            if (in_range)
                mixManyOutputs<Isa, kIn, true>(data, matrix, out_channels, start, n);
            else
                mixManyOutputs<Isa, kIn, false>(data, matrix, out_channels, start, n);
        } else {
            if (in_range)
                mixAnyOutputs<Isa, kIn, true>(data, matrix, out_channels, start, n);
            else
                mixAnyOutputs<Isa, kIn, false>(data, matrix, out_channels, start, n);
        }
        return;
    }
    const bool late = kIn >= 2 && matrix[0][1] == 0.0 && matrix[1][1] != 0.0;
    if (out_channels == 1) {
        if (in_range)
            mixFewOutputs<Isa, kIn, 1, true, false>(data, matrix, start, n);
        else
            mixFewOutputs<Isa, kIn, 1, false, false>(data, matrix, start, n);
    } else if (late) {
        if (in_range)
            mixFewOutputs<Isa, kIn, 2, true, true>(data, matrix, start, n);
        else
            mixFewOutputs<Isa, kIn, 2, false, true>(data, matrix, start, n);
    } else {
        if (in_range)
            mixFewOutputs<Isa, kIn, 2, true, false>(data, matrix, start, n);
        else
            mixFewOutputs<Isa, kIn, 2, false, false>(data, matrix, start, n);
    }
}

template <class Isa>
AUDIOCONV_MIX void mixMatrixLanes(int32_t* const data[kMaxChannels],
                                  const double (&matrix)[kMaxChannels][kMaxChannels],
                                  unsigned in_channels,
                                  unsigned out_channels,
                                  uint32_t start,
                                  uint32_t n) {
    const unsigned o = out_channels;
    switch (in_channels) {
        case 1: mixInputs<Isa, 1>(data, matrix, o, start, n); break;
        case 2: mixInputs<Isa, 2>(data, matrix, o, start, n); break;
        case 3: mixInputs<Isa, 3>(data, matrix, o, start, n); break;
        case 4: mixInputs<Isa, 4>(data, matrix, o, start, n); break;
        case 5: mixInputs<Isa, 5>(data, matrix, o, start, n); break;
        case 6: mixInputs<Isa, 6>(data, matrix, o, start, n); break;
        case 7: mixInputs<Isa, 7>(data, matrix, o, start, n); break;
        default: mixInputs<Isa, 8>(data, matrix, o, start, n); break;
    }
}

}  // namespace
}  // namespace audioconv
