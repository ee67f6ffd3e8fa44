// SPDX-License-Identifier: BSD-2-Clause
// The channel configuration, fixed once at creation: both position tables completed, and the
// choice between pass-through, reordering and matrix mixing.
#include <cstddef>
#include <cstring>

#include "mixing/mix_paths.h"
#include "mixing/mixing.h"

namespace audioconv {
namespace {

// The host's matrix is a packed, unaligned field: copied bytewise.
void copyCustomMatrix(const AudioConverterSettings& settings, MixPlan& plan) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&settings);
    std::memcpy(plan.mix_matrix, bytes + offsetof(AudioConverterSettings, custom_matrix),
                sizeof plan.mix_matrix);
}

}  // namespace

void setupChannels(AudioConverterSettings& s, const CpuFeatures& cpu, MixPlan& plan) {
    plan.mix_enabled = 0;
    plan.reorder_enabled = 0;
    std::memset(plan.mix_matrix, 0, sizeof plan.mix_matrix);
    plan.in_channels = s.in_channels;
    plan.out_channels = s.out_channels;
    plan.mix_loop = cpu.avx512 ? mixMatrixAvx512 : cpu.avx2 ? mixMatrixAvx2 : mixMatrixPortable;
    plan.reorder_loop = cpu.avx2 ? reorderAvx2 : reorderPortable;
    if (s.use_custom_in_order == 0) positionsFromMask(s.in_channel_mask, s.in_order);
    if (s.use_custom_out_order == 0) positionsFromMask(s.out_channel_mask, s.out_order);
    std::memcpy(plan.in_order, s.in_order, sizeof plan.in_order);
    std::memcpy(plan.out_order, s.out_order, sizeof plan.out_order);

    // Whole masks: bits above 7 name no position but still make the layouts differ.
    const bool masks_differ = s.in_channel_mask != s.out_channel_mask;
    if (masks_differ || s.use_custom_matrix != 0) {
        plan.mix_enabled = 1;
        if (s.use_custom_matrix != 0) {
            copyCustomMatrix(s, plan);
        } else {
            buildDefaultMatrix(plan.mix_matrix, s);
        }
        permuteMatrix(plan.mix_matrix, s.in_order, s.out_order);
        return;
    }
    for (unsigned k = 0; k < kMaxChannels; ++k)
        if (s.in_order[k] != s.out_order[k]) plan.reorder_enabled = 1;
}

}  // namespace audioconv
