// SPDX-License-Identifier: BSD-2-Clause
// The vectorised resampling kernels. Every output they write is bit-identical to resampleChannel:
// each output's products are rounded to double and added one by one in ascending input order,
// starting from 0.0, and no multiply is fused with its add. The parallelism comes only from
// computing independent outputs side by side (lanes over channels and over stretches of the
// output), never from reordering one output's sum.
//
// Every kernel has the ResampleKernel form: outputs[ch][k] for k < count is what
// resampleChannel(filter, inputs[ch], outputs[ch], count) writes at index k, for `channels`
// channels (1 to 8), and no input beyond the samples resampleChannel reads is read.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "resample/filter_view.h"
#include "resample/resampler.h"

namespace audioconv {

// The kernel for this CPU: the AVX-512 one when cpu.avx512 holds, else the AVX2 one when
// cpu.avx2 holds, else the portable one.
[[nodiscard]] ResampleKernel chooseResampleKernel(const CpuFeatures& cpu);

// Needs an AVX2 CPU (probeCpu().avx2). Filters of another length than the design's go through
// the portable kernel.
void resampleChannelsAvx2(const FilterView& filter,
                          const int32_t* const* inputs,
                          int32_t* const* outputs,
                          uint32_t channels,
                          uint32_t count);

// Needs an AVX-512F CPU (probeCpu().avx512); otherwise as resampleChannelsAvx2.
void resampleChannelsAvx512(const FilterView& filter,
                            const int32_t* const* inputs,
                            int32_t* const* outputs,
                            uint32_t channels,
                            uint32_t count);

// Any CPU: one channel after the other, eight consecutive outputs side by side.
void resampleChannelsPortable(const FilterView& filter,
                              const int32_t* const* inputs,
                              int32_t* const* outputs,
                              uint32_t channels,
                              uint32_t count);

}  // namespace audioconv
