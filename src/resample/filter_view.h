// SPDX-License-Identifier: BSD-2-Clause
// What a resampling kernel reads of the filter: its coefficients in the branch layout and the
// reduced ratio they were designed for.
#pragma once

#include <cstdint>

namespace audioconv {

struct FilterView {
    const double* coefficients;  // slot filterSlot(n, up) holds h[n]
    uint32_t up;                 // L: output rate / gcd
    uint32_t down;               // M: input rate / gcd
    uint32_t taps;               // 40 × L + 1 for the filters the library designs
};

}  // namespace audioconv
