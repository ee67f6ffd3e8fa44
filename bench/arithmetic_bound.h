// SPDX-License-Identifier: BSD-2-Clause
// The arithmetic bound of this CPU for the resampling kernels: how many double multiplies and
// adds it retires per second when nothing else limits it, measured in the same run as the
// kernels with a small loop of independent multiply chains and add chains.
#pragma once

namespace bench {

// Multiply-add pairs per second (one unfused multiply and one add of a double each).
struct ArithmeticBound {
    double avx2 = 0;    // four lanes; 0 when the CPU lacks AVX2
    double avx512 = 0;  // eight lanes; 0 when the CPU lacks AVX-512F
};

// The best of `reps` loops of about `seconds` each, per width.
ArithmeticBound measureArithmeticBound(int reps, double seconds);

}  // namespace bench
