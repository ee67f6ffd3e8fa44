// SPDX-License-Identifier: BSD-2-Clause
// The builds of the mixing stage's loops: the portable ones, and on x86-64 hand-written AVX2 and
// AVX-512 loops chosen at creation. All leave the same samples for every input; the plan holds
// one.
// Each works on the frames start ... start + n - 1 of the arrays in `data`, in place.
#pragma once

#include <cstdint>

#include "core/sample_block.h"
#include "mixing/mixing.h"

namespace audioconv {

// Matrix mixing: output channel o of a frame = the sum over inputs i, ascending, of
// (double) sample[i] * matrix[i][o], each product rounded before the add, then saturated and
// truncated; all sums of a frame are formed before any of its samples is written. Channel counts
// 1 to 8.
void mixMatrixPortable(int32_t* const data[kMaxChannels],
                       const double (&matrix)[kMaxChannels][kMaxChannels],
                       unsigned in_channels,
                       unsigned out_channels,
                       uint32_t start,
                       uint32_t n);

// Reordering: for each position p from 0 to 7 whose tables name channels 1 ... channels, the
// sample of channel in_order[p] - 1 goes to channel out_order[p] - 1, all of a frame read first.
void reorderPortable(int32_t* const data[kMaxChannels],
                     const uint8_t (&in_order)[kMaxChannels],
                     const uint8_t (&out_order)[kMaxChannels],
                     unsigned channels,
                     uint32_t start,
                     uint32_t n);

// On AVX2 CPUs only; the arguments are those of the portable loops. In a build without the AVX2
// loops these are the portable ones.
void mixMatrixAvx2(int32_t* const data[kMaxChannels],
                   const double (&matrix)[kMaxChannels][kMaxChannels],
                   unsigned in_channels,
                   unsigned out_channels,
                   uint32_t start,
                   uint32_t n);
void reorderAvx2(int32_t* const data[kMaxChannels],
                 const uint8_t (&in_order)[kMaxChannels],
                 const uint8_t (&out_order)[kMaxChannels],
                 unsigned channels,
                 uint32_t start,
                 uint32_t n);

// On AVX-512F CPUs only (probeCpu().avx512); the arguments are those of the portable loop. In a
// build without the vector loops this is the portable one. Reordering has no AVX-512 form: it
// only moves runs of samples, and the AVX2 form does that at the speed of memcpy.
void mixMatrixAvx512(int32_t* const data[kMaxChannels],
                     const double (&matrix)[kMaxChannels][kMaxChannels],
                     unsigned in_channels,
                     unsigned out_channels,
                     uint32_t start,
                     uint32_t n);

}  // namespace audioconv
