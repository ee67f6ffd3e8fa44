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

// The kernel for this CPU: the AVX2 one when cpu.avx2 holds, the portable one otherwise.
[[nodiscard]] ResampleKernel chooseResampleKernel(const CpuFeatures& cpu);

// Needs an AVX2 CPU (probeCpu().avx2). Filters of another length than the design's go through
// the portable kernel.
void resampleChannelsAvx2(const FilterView& filter,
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

// For callers outside the library (the benchmark), which ask for the CPU and pass the filter's
// fields one by one.
[[nodiscard]] inline bool resampleKernelHasAvx2() { return probeCpu().avx2; }

inline void resampleChannelsAvx2(const int32_t* const* inputs,
                                 int32_t* const* outputs,
                                 uint32_t channels,
                                 uint32_t count,
                                 uint32_t up,
                                 uint32_t down,
                                 uint32_t taps,
                                 const double* filter) {
    resampleChannelsAvx2(FilterView{filter, up, down, taps}, inputs, outputs, channels, count);
}

}  // namespace audioconv
