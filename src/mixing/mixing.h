// SPDX-License-Identifier: BSD-2-Clause
// Channel layout: positions from masks, the mixing mode and matrix fixed at creation, and the
// mixing stage of every data call.
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

// table[k]: 1 + the number of set mask bits below k when bit k is set, else 0.
void positionsFromMask(uint32_t mask, uint8_t table[kMaxChannels]);

// Turns a position matrix (row: input position, column: output position) into a channel matrix
// in place. Order entries are read as signed bytes; 0 and negative mean absent.
void permuteMatrix(double matrix[kMaxChannels][kMaxChannels],
                   const uint8_t in_order[kMaxChannels],
                   const uint8_t out_order[kMaxChannels]);

// The built-in up/down-mix position matrix for the settings' two masks (bits 0 to 7), scaled so
// the largest column sum of absolute values is 1. Always 0.
[[nodiscard]] int buildDefaultMatrix(double matrix[kMaxChannels][kMaxChannels],
                                     const AudioConverterSettings& settings);

// Completes in_order/out_order and chooses pass-through, reorder or matrix (mix_enabled,
// reorder_enabled, mix_matrix in channel order). Runs once, at creation. Always 0.
[[nodiscard]] int setupChannels(AudioConverter& converter);

// Brings the n frames behind the work block's count into the output layout in place, then adds
// n to the count. Every array it touches must hold count + n samples. Allocates nothing.
// Always 0.
[[nodiscard]] int mixWorkBlock(AudioConverter& converter, uint32_t n);

}  // namespace audioconv
