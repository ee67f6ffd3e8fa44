// SPDX-License-Identifier: BSD-2-Clause
// Channel layout: positions from masks, the mixing plan fixed at creation, and the mixing stage
// of every data call. The mixing folder owns its plan and uses only core/.
#pragma once

#include <cstdint>

#include "audio_converter.h"
#include "core/cpu.h"
#include "core/sample_block.h"

namespace audioconv {

using MatrixLoop = void (*)(int32_t* const data[kMaxChannels],
                            const double (&matrix)[kMaxChannels][kMaxChannels],
                            unsigned in_channels,
                            unsigned out_channels,
                            uint32_t start,
                            uint32_t n);
using ReorderLoop = void (*)(int32_t* const data[kMaxChannels],
                             const uint8_t (&in_order)[kMaxChannels],
                             const uint8_t (&out_order)[kMaxChannels],
                             unsigned channels,
                             uint32_t start,
                             uint32_t n);

// What the mixing stage does to every frame, decided once at creation. A matrix wins over a
// reorder; with neither the frames pass through.
struct MixPlan {
    uint8_t mix_enabled;
    uint8_t reorder_enabled;
    double mix_matrix[kMaxChannels][kMaxChannels];  // row: input channel, column: output channel
    uint8_t in_order[kMaxChannels];                 // completed position tables
    uint8_t out_order[kMaxChannels];
    uint8_t in_channels;
    uint8_t out_channels;
    MatrixLoop mix_loop;  // the loops for this CPU
    ReorderLoop reorder_loop;
};

// table[k]: 1 + the number of set mask bits below k when bit k is set, else 0.
void positionsFromMask(uint32_t mask, uint8_t table[kMaxChannels]);

// Turns a position matrix (row: input position, column: output position) into a channel matrix
// in place. Order entries are read as signed bytes; 0 and negative mean absent.
void permuteMatrix(double matrix[kMaxChannels][kMaxChannels],
                   const uint8_t in_order[kMaxChannels],
                   const uint8_t out_order[kMaxChannels]);

// The built-in up/down-mix position matrix for the settings' two masks (bits 0 to 7), scaled so
// the largest column sum of absolute values is 1.
void buildDefaultMatrix(double matrix[kMaxChannels][kMaxChannels],
                        const AudioConverterSettings& settings);

// Completes the settings' in_order/out_order and plans pass-through, reorder or matrix
// (mix_matrix in channel order) with the loops for this CPU. Runs once, at creation.
void setupChannels(AudioConverterSettings& settings, const CpuFeatures& cpu, MixPlan& plan);

// Brings the n frames behind the block's count into the output layout in place, then adds n to
// the count. Every array it touches must hold count + n samples. Allocates nothing.
void mixFrames(const MixPlan& plan, SampleBlock& block, uint32_t n);

}  // namespace audioconv
