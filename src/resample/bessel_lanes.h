// SPDX-License-Identifier: BSD-2-Clause
// The filter design's arithmetic on many taps at once, for large L, where it is most of the time
// of creation: the window's arguments, its Bessel series and the coefficients from the sines.
#pragma once

#include <cstdint>

#include "core/cpu.h"

namespace audioconv {

// out[i] = besselSeries(y[i]) bit for bit, i < count. The lanes of a vector hold independent
// arguments, each running the series with the same operations in the same order and leaving the
// loop on its own test; only the number of arguments in flight depends on the CPU.
void besselSeriesMany(const double* y, double* out, uint32_t count, const CpuFeatures& cpu);

// out[i] = sqrt(1 - r × r) × beta × 0.5 with r = (first + i) / centre, for i < count.
void windowArgumentsMany(uint32_t first, uint32_t count, uint32_t centre, double* out,
                         const CpuFeatures& cpu);

// out[i] = (sines[i] × window[i]) / ((first + i) × d), for i < count.
void tapValuesMany(const double* sines, const double* window, uint32_t first, uint32_t count,
                   double d, double* out, const CpuFeatures& cpu);

}  // namespace audioconv
