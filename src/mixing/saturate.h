// SPDX-License-Identifier: BSD-2-Clause
// Converting a mixed sum back to a sample. Casting an out-of-range double to int32_t is undefined,
// so the range is checked first.
#pragma once

#include <cmath>
#include <cstdint>

namespace audioconv {

inline int32_t saturateToInt32(double x) {
    if (std::isnan(x)) return 0;  // a host matrix can make a sum NaN: silence, as in decoding
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);  // truncates toward zero
}

}  // namespace audioconv
