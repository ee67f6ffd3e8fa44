// SPDX-License-Identifier: BSD-2-Clause
// Moving the lanes of a few 512-bit vectors to new places, for the codecs whose AVX-512 forms
// turn frames into channel vectors and back (FLOAT with 32-bit lanes, AES3 with bytes). A plan,
// built at compile time from a map of where each result lane comes from, holds for every result
// vector and every pair of input vectors one two-source permute index and the mask of the lanes
// that pair provides; a result is the OR of those masked permutes. The including file defines
// AUDIOCONV_PERMUTE_TARGET (the target attribute of its functions) first; everything here has
// internal linkage, so each file gets its own copy compiled for its own target.
#pragma once

#include <cstdint>

// g++ 12 takes the undefined source operand of the plain AVX-512 intrinsics (shifts, widening,
// extraction) for an uninitialised read; the warning is raised inside the intrinsics' header, so
// it is silenced for that header alone, which must not have been included before this one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#if !defined(AUDIOCONV_PERMUTE_TARGET)
#error "define AUDIOCONV_PERMUTE_TARGET before including lane_permute_avx512.h"
#endif

#define AUDIOCONV_PERMUTE_INLINE \
    __attribute__((target(AUDIOCONV_PERMUTE_TARGET), always_inline)) inline

namespace audioconv {
namespace {

// A result lane that no input lane fills: it becomes zero.
constexpr uint32_t kNoLane = 0xFFFFFFFFu;

template <typename Lane, unsigned kIn, unsigned kOut>
struct LanePlan {
    static constexpr unsigned kLanes = 64 / sizeof(Lane);
    static constexpr unsigned kInPairs = (kIn + 1) / 2;
    alignas(64) Lane index[kOut][kInPairs][kLanes];
    uint64_t mask[kOut][kInPairs];
};

// source(o, i) names the input lane of result vector o, lane i: input vector * kLanes + lane, or
// kNoLane. An odd last input vector is paired with itself.
template <typename Lane, unsigned kIn, unsigned kOut, typename Source>
constexpr LanePlan<Lane, kIn, kOut> makeLanePlan(Source source) {
    using Plan = LanePlan<Lane, kIn, kOut>;
    Plan plan{};
    for (unsigned o = 0; o < kOut; ++o) {
        for (unsigned i = 0; i < Plan::kLanes; ++i) {
            const uint32_t s = source(o, i);
            if (s == kNoLane) continue;
            const unsigned pair = s / Plan::kLanes / 2;
            plan.index[o][pair][i] = static_cast<Lane>(s - 2 * pair * Plan::kLanes);
            plan.mask[o][pair] |= uint64_t{1} << i;
        }
    }
    return plan;
}

template <typename Lane>
AUDIOCONV_PERMUTE_INLINE __m512i maskedPermute(uint64_t mask, __m512i a, __m512i index,
                                               __m512i b) {
    if constexpr (sizeof(Lane) == 1) {
        return _mm512_maskz_permutex2var_epi8(mask, a, index, b);
    } else {
        return _mm512_maskz_permutex2var_epi32(static_cast<__mmask16>(mask), a, index, b);
    }
}

template <typename Lane, unsigned kIn, unsigned kOut>
AUDIOCONV_PERMUTE_INLINE void permuteLanes(const LanePlan<Lane, kIn, kOut>& plan,
                                           const __m512i (&in)[kIn],
                                           __m512i (&out)[kOut]) {
    using Plan = LanePlan<Lane, kIn, kOut>;
    for (unsigned o = 0; o < kOut; ++o) {
        __m512i result = _mm512_setzero_si512();
        for (unsigned pair = 0; pair < Plan::kInPairs; ++pair) {
            if (plan.mask[o][pair] == 0) continue;
            const __m512i index = _mm512_load_si512(plan.index[o][pair]);
            const __m512i second = in[2 * pair + 1 < kIn ? 2 * pair + 1 : 2 * pair];
            result = _mm512_or_si512(
                result, maskedPermute<Lane>(plan.mask[o][pair], in[2 * pair], index, second));
        }
        out[o] = result;
    }
}

// The mask of the first `count` of 64 lanes (all of them from 64 on).
constexpr uint64_t firstLanes(uint32_t count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

}  // namespace
}  // namespace audioconv
