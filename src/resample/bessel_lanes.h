// SPDX-License-Identifier: BSD-2-Clause
// I0 of many arguments at once, for the filter design of large L, where the series dominates the
// time of creation.
#pragma once

#include <cstdint>

#include "core/cpu.h"

namespace audioconv {

// out[i] = besselSeries(y[i]) bit for bit, i < count. The lanes of a vector hold independent
// arguments, each running the series with the same operations in the same order and leaving the
// loop on its own test; only the number of arguments in flight depends on the CPU.
void besselSeriesMany(const double* y, double* out, uint32_t count, const CpuFeatures& cpu);

}  // namespace audioconv
