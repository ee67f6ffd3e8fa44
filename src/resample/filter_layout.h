// SPDX-License-Identifier: BSD-2-Clause
// Where each filter coefficient is stored. Every output reads one branch of the filter (every
// L-th coefficient); storing the branches one after the other lets it read its 40 or 41
// coefficients from consecutive memory instead of from as many cache lines L doubles apart.
#pragma once

#include <cstdint>

namespace audioconv {

// Coefficient h[n] of the 40 × L + 1, with n = t × L − p for phase p in 0 .. L − 1 and tap t in
// 1 .. 40, sits at slot 40 × p + t; h[0], tap 0 of phase 0, at slot 0. So phase p's taps 1 .. 40
// are slots 40 × p + 1 onwards, and the slots are exactly 0 .. 40 × L.
[[nodiscard]] inline uint64_t filterSlot(uint64_t n, uint32_t up) {
    if (n == 0) return 0;
    const uint64_t t = (n + up - 1) / up;
    return 40 * (t * up - n) + t;
}

// Whether `taps` is the length 40 × L + 1 of the design, the only one the layout and the fast
// kernels are for.
[[nodiscard]] inline bool isDesignedLength(uint32_t up, uint32_t taps) {
    return up != 0 && uint64_t{taps} == 40 * uint64_t{up} + 1;
}

// The slot of tap 1 of the branch of phase p.
[[nodiscard]] inline uint64_t branchSlot(uint32_t phase) { return 40 * uint64_t{phase} + 1; }

}  // namespace audioconv
