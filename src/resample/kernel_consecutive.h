// SPDX-License-Identifier: BSD-2-Clause
// Consecutive outputs side by side, written once for any vector width; included after
// kernel_lanes.h by the kernels that use it.
//
// When a call yields a single run of L outputs (the clock-drift ratios, whose L is in the tens of
// thousands, and short calls), stretches of whole runs cannot fill the lanes: stereo would use
// two of them. For mono and stereo, then, lane l of a vector is output k + l of one channel, with
// a branch of its own. The coefficients of a group of consecutive outputs (as many as the vector
// has lanes) are loaded branch by branch and transposed, a square of taps at a time, so that one
// vector holds tap t of all the group's branches; each channel's input, widened to doubles, is
// read at the outputs' starts. Each lane still adds its 41 products in ascending input order from
// 0.0, one rounded product at a time.
//
// Besides Vec, kLanes, zero, mul and add, the instruction set `Isa` gives:
//   kReachPerGroup              whether a group's way of reading its taps is chosen once for
//                               the group (two copies of its loop) or at each tap;
//   loadu(p)                    kLanes doubles from any address;
//   Offsets, offsets(o)         the outputs' input starts o[l] relative to the first, prepared
//                               for pick;
//   pick(at, spread, offsets)   at[o[l]] in lane l, the last start `spread` (not kLanes - 1)
//                               after the first, at most 2 kLanes - 1;
//   firstTap(on_grid, h0)       h0 in the lanes whose bit is set in on_grid, 0.0 in the others;
//   transposeTaps(rows, cols)   the kLanes x kLanes square of doubles transposed;
//   storeSamples(out, sum)      the sums clamped, truncated and written to out[0 .. kLanes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "resample/filter_layout.h"
#include "resample/filter_view.h"
#include "resample/resampler.h"

namespace audioconv {
namespace {

constexpr uint64_t kConsecutiveBlock = 128;  // outputs whose input is widened at a time
// Widened input per channel for one block: its reach at M = 2 L, plus the doubles that the two
// loads of a pick read from the last tap on (two groups' worth at the widest).
constexpr uint32_t kConsecutiveSpan = 2 * kConsecutiveBlock + kBranchTaps + 2 * 8;
// Mono and stereo only: with three or four channels this measured no faster than stretches.
constexpr uint32_t kConsecutiveChannels = 2;
constexpr uint32_t kConsecutiveLanes = 2;  // stretches that fill no more lanes give way to it
constexpr uint32_t kConsecutiveAhead = 64;  // outputs ahead whose branches are prefetched

// One group of consecutive outputs: where their branches and input starts are.
template <class Isa>
struct Group {
    const double* branch[Isa::kLanes];  // tap 1 of each output's branch
    typename Isa::Vec first;            // tap 0: h[0] on the grid, 0.0 off it
    typename Isa::Offsets offset;       // input starts relative to the group's first
    uint32_t start;                     // the first output's input start in the widened block
    uint32_t spread;                    // the last output's start relative to the first
};

template <class Isa>
AUDIOCONV_KERNEL_INLINE void placeGroup(Group<Isa>& g,
                                        Position& pos,
                                        uint64_t s_block,
                                        const FilterView& filter) {
    constexpr uint32_t kGroup = Isa::kLanes;
    // Built in registers rather than through small stores, which a vector load could not take
    // from the store buffer.
    int64_t offset[kGroup];
    uint32_t on_grid = 0;
    const uint64_t s0 = pos.s;
    const uint32_t step_whole = filter.down / filter.up;
    const uint32_t step_phase = filter.down % filter.up;
    _Pragma("GCC unroll 8") for (uint32_t l = 0; l < kGroup; ++l) {
        offset[l] = static_cast<int64_t>(pos.s - s0);
        on_grid |= pos.phase == 0 ? 1u << l : 0u;
        g.branch[l] = filter.coefficients + branchSlot(pos.phase);
        advance(pos, step_whole, step_phase, filter.up);
    }
    g.first = Isa::firstTap(on_grid, filter.coefficients[0]);
    g.spread = static_cast<uint32_t>(offset[kGroup - 1]);
    if (g.spread != kGroup - 1) g.offset = Isa::offsets(offset);
    g.start = static_cast<uint32_t>(s0 - s_block);
}

// How a group's taps are read: starts one sample apart need one plain load, others a pick;
// kAny decides at each tap.
enum class Reach { kAny, kPlain, kPick };

// Tap t of the group's outputs from one channel's widened input.
template <class Isa, Reach kReach>
AUDIOCONV_KERNEL_INLINE typename Isa::Vec groupInput(const Group<Isa>& g,
                                                     const double* x,
                                                     uint32_t t) {
    const double* at = x + g.start + t;
    if (kReach == Reach::kPlain || (kReach == Reach::kAny && g.spread == Isa::kLanes - 1))
        return Isa::loadu(at);
    return Isa::pick(at, g.spread, g.offset);
}

// The group's outputs of the C channels, written to outputs[ch] + k. The channel count is a
// template argument, so that every sum stays in a register. (Two groups side by side measured
// slower on AVX-512, 1.35x the time, even with their rounds of taps taken in turns, and no faster
// on AVX2; the adds' latency is not what holds a group back: splitting its chains of adds changed
// nothing.)
template <class Isa, int C, Reach kReach>
AUDIOCONV_KERNEL_INLINE void sumGroup(const Group<Isa>& group,
                                      const double* const* x,
                                      int32_t* const* outputs,
                                      uint64_t k) {
    constexpr int kGroup = static_cast<int>(Isa::kLanes);
    using Vec = typename Isa::Vec;
    Vec acc[C];
    _Pragma("GCC unroll 4") for (int ch = 0; ch < C; ++ch) {
        const Vec x0 = groupInput<Isa, kReach>(group, x[ch], 0);
        acc[ch] = Isa::add(Isa::zero(), Isa::mul(x0, group.first));
    }
    // Taps 1 .. 40 in rounds of kGroup, ascending.
    static_assert((kBranchTaps - 1) % kGroup == 0);
    for (uint32_t round = 0; round < (kBranchTaps - 1) / kGroup; ++round) {
        Vec rows[kGroup];
        _Pragma("GCC unroll 8") for (int l = 0; l < kGroup; ++l) rows[l] =
            Isa::loadu(group.branch[l] + kGroup * round);
        Vec c[kGroup];
        Isa::transposeTaps(rows, c);
        _Pragma("GCC unroll 4") for (int ch = 0; ch < C; ++ch) {
            _Pragma("GCC unroll 8") for (int j = 0; j < kGroup; ++j) {
                const Vec xt = groupInput<Isa, kReach>(group, x[ch], 1 + kGroup * round + j);
                acc[ch] = Isa::add(acc[ch], Isa::mul(xt, c[j]));
            }
        }
    }
    _Pragma("GCC unroll 4") for (int ch = 0; ch < C; ++ch)
        Isa::storeSamples(outputs[ch] + k, acc[ch]);
}

// One output of one channel as resampleChannel sums it, for the ends of a call.
AUDIOCONV_KERNEL_INLINE int32_t sumOne(const double* x,
                                       uint32_t start,
                                       uint32_t phase,
                                       const double* filter) {
    double acc = 0.0;
    if (phase == 0) acc = acc + x[start] * filter[0];
    const double* branch = filter + branchSlot(phase);
    for (uint32_t t = 1; t < kBranchTaps; ++t) acc = acc + x[start + t] * branch[t - 1];
    return clampToSample(acc);
}

// Whether the consecutive layout suits the call: designed filters, stretches that would fill two
// lanes at most (with four, stretches measured faster), and the outputs of a group starting
// within 2 kLanes input samples (M at most 2 L).
template <class Isa>
bool consecutiveSuits(const FilterView& filter, uint32_t channels, uint32_t count) {
    if (count == 0 || channels == 0 || channels > kConsecutiveChannels || filter.down == 0 ||
        filter.down > 2 * uint64_t{filter.up} || !isDesignedLength(filter.up, filter.taps))
        return false;
    const uint64_t runs = (uint64_t{count} + filter.up - 1) / filter.up;
    return channels * chooseStretches<Isa>(channels, runs) <= kConsecutiveLanes;
}

template <class Isa, int C>
AUDIOCONV_KERNEL void resampleConsecutive(const FilterView& filter,
                                          const int32_t* const* inputs,
                                          int32_t* const* outputs,
                                          uint32_t count) {
    constexpr uint32_t kGroup = Isa::kLanes;
    static_assert(2 * kGroup <= 16, "the widened span holds two loads of at most 8 beyond");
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
    if (prefetch)
        advanceBy(ahead, Ratio{up, down, filter.coefficients, 1, true}, kConsecutiveAhead);

    for (uint64_t k0 = 0; k0 < count; k0 += kConsecutiveBlock) {
        const uint64_t k1 = k0 + kConsecutiveBlock < count ? k0 + kConsecutiveBlock : count;
        const uint64_t s_block = k0 * down / up;
        // The block's input as doubles, as far as the two loads of a pick reach; past what the
        // call may read, zeros that no kept output uses.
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
            Group<Isa> group;
            placeGroup(group, pos, s_block, filter);
            if (!Isa::kReachPerGroup)
                sumGroup<Isa, C, Reach::kAny>(group, x, outputs, k);
            else if (group.spread == kGroup - 1)
                sumGroup<Isa, C, Reach::kPlain>(group, x, outputs, k);
            else
                sumGroup<Isa, C, Reach::kPick>(group, x, outputs, k);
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

// The consecutive layout for `channels` (1 or 2) channels of a call it suits.
template <class Isa>
AUDIOCONV_KERNEL void resampleConsecutiveChannels(const FilterView& filter,
                                                  const int32_t* const* inputs,
                                                  int32_t* const* outputs,
                                                  uint32_t channels,
                                                  uint32_t count) {
    if (channels == 1)
        resampleConsecutive<Isa, 1>(filter, inputs, outputs, count);
    else
        resampleConsecutive<Isa, 2>(filter, inputs, outputs, count);
}

}  // namespace
}  // namespace audioconv
