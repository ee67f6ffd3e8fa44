// SPDX-License-Identifier: BSD-2-Clause
// Clock and medians: every figure of the benchmark is the median of repetitions taken in turns.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace bench
