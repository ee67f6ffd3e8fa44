// SPDX-License-Identifier: BSD-2-Clause
// The vectorised resampling kernel. Every output it writes is bit-identical to resampleChannel:
// each output's products are rounded to double and added one by one in ascending input order,
// starting from 0.0, and no multiply is fused with its add. The parallelism comes only from
// computing independent outputs side by side (lanes over channels and over stretches of the
// output), never from reordering one output's sum.
#pragma once

#include <cstdint>

namespace audioconv {

// True when this CPU can run the AVX2 kernel.
[[nodiscard]] bool resampleKernelHasAvx2();

// Writes `count` outputs of each of `channels` channels (1 to 8): outputs[ch][k] is what
// resampleChannel(inputs[ch], outputs[ch], count, up, down, taps, filter) writes at index k.
// Reads no input beyond the samples that resampleChannel reads. Needs resampleKernelHasAvx2().
void resampleChannelsAvx2(const int32_t* const* inputs,
                          int32_t* const* outputs,
                          uint32_t channels,
                          uint32_t count,
                          uint32_t up,
                          uint32_t down,
                          uint32_t taps,
                          const double* filter);

// The same without AVX2, one channel after the other, eight consecutive outputs side by side
// (each sum formed as resampleChannel forms it): the path of every other CPU.
void resampleChannelsPortable(const int32_t* const* inputs,
                              int32_t* const* outputs,
                              uint32_t channels,
                              uint32_t count,
                              uint32_t up,
                              uint32_t down,
                              uint32_t taps,
                              const double* filter);

// Runs the AVX2 kernel when the CPU has it, the portable one otherwise.
void resampleChannels(const int32_t* const* inputs,
                      int32_t* const* outputs,
                      uint32_t channels,
                      uint32_t count,
                      uint32_t up,
                      uint32_t down,
                      uint32_t taps,
                      const double* filter);

}  // namespace audioconv
