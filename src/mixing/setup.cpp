// SPDX-License-Identifier: BSD-2-Clause
// The channel configuration, fixed once at creation: both position tables completed, and the
// choice between pass-through, reordering and matrix mixing.
#include <cstddef>
#include <cstring>

#include "mixing/mixing.h"

namespace audioconv {
namespace {

// The host's matrix is a packed, unaligned field: copied bytewise.
void copyCustomMatrix(AudioConverter& converter) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&converter.settings);
    std::memcpy(converter.mix_matrix, bytes + offsetof(AudioConverterSettings, custom_matrix),
                sizeof converter.mix_matrix);
}

}  // namespace

int setupChannels(AudioConverter& converter) {
    AudioConverterSettings& s = converter.settings;
    converter.mix_enabled = 0;
    converter.reorder_enabled = 0;
    std::memset(converter.mix_matrix, 0, sizeof converter.mix_matrix);
    if (s.use_custom_in_order == 0) positionsFromMask(s.in_channel_mask, s.in_order);
    if (s.use_custom_out_order == 0) positionsFromMask(s.out_channel_mask, s.out_order);

    // Whole masks: bits above 7 name no position but still make the layouts differ.
    const bool masks_differ = s.in_channel_mask != s.out_channel_mask;
    if (masks_differ || s.use_custom_matrix != 0) {
        converter.mix_enabled = 1;
        if (s.use_custom_matrix != 0) {
            copyCustomMatrix(converter);
        } else {
            (void)buildDefaultMatrix(converter.mix_matrix, s);
        }
        permuteMatrix(converter.mix_matrix, s.in_order, s.out_order);
        return 0;
    }
    for (unsigned k = 0; k < kMaxChannels; ++k)
        if (s.in_order[k] != s.out_order[k]) converter.reorder_enabled = 1;
    return 0;
}

}  // namespace audioconv
