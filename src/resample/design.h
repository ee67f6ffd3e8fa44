// SPDX-License-Identifier: BSD-2-Clause
// The pieces of the resampler that are shared between its files and checked by its tests.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/sample_block.h"
#include "resample/filter_layout.h"
#include "resample/resampler.h"

namespace audioconv {

// Samples of input the filter reaches on either side of its centre; also the zero samples that
// prime every work-block array.
inline constexpr uint32_t kHistory = 20;

// The Kaiser window's beta.
inline constexpr double kWindowBeta = 9.0;

// Largest L whose filter length 40 × L + 1 still fits a signed 32-bit count.
inline constexpr uint32_t kMaxUp = (2147483648u - 2u) / 40u;

// Greatest common divisor of two non-zero rates (Euclid's subtraction, taken in steps of the
// remainder so that it needs no more than a few dozen rounds).
[[nodiscard]] uint32_t commonDivisor(uint32_t a, uint32_t b);

// I0(2y), summed from its power series until a term (unsquared) falls to 1/10000 of the sum.
// `terms`, when given, receives the number of terms added after the leading 1.
[[nodiscard]] double besselSeries(double y, uint32_t* terms = nullptr);

// Fills the filter's 40 × `up` + 1 = `taps` slots with the Kaiser-windowed sinc (beta 9) for
// interpolation by `up`, each coefficient in its slot. `cpu` only says how many window terms are
// summed side by side; the coefficients are the same bits on every path.
void designFilter(double* filter,
                  uint32_t in_rate,
                  uint32_t out_rate,
                  uint32_t up,
                  uint32_t taps,
                  const CpuFeatures& cpu = CpuFeatures{});

// Writes `outputs` samples of every resampled channel behind the resampled block's count,
// reading the work block from index `from` (a multiple of M: the input of an output that is a
// multiple of L). The caller has grown the resampled block and made sure the work block holds
// every sample the outputs reach.
void produceOutput(const Resampler& rs,
                   const SampleBlock& work,
                   uint32_t from,
                   SampleBlock& resampled,
                   uint32_t outputs);

}  // namespace audioconv
