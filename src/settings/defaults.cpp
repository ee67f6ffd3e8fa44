// SPDX-License-Identifier: BSD-2-Clause
#include "settings/settings.h"

namespace audioconv {

// Supplies values for settings left at zero: a table turns a channel count into a speaker mask,
// and the rules then copy input fields to their output counterparts. The input mask is filled
// before the output mask copies it, so six channels with both masks zero give 0x3F twice.
uint32_t defaultChannelMask(unsigned channels) {
    // Speaker bits: 0 FL, 1 FR, 2 FC, 3 LFE, 4 BL, 5 BR, 6 and 7 a second pair.
    static constexpr uint32_t kMasks[9] = {0, 0x01, 0x03, 0x07, 0x33, 0x37, 0x3F, 0xF7, 0xFF};
    return channels <= 8 ? kMasks[channels] : 0;
}

void applyDefaultRules(AudioConverterSettings& completed, const AudioConverterSettings& given) {
    if (given.in_channel_mask == 0)
        completed.in_channel_mask = defaultChannelMask(completed.in_channels);
    // Follows the input mask, not out_channels: six channels in and two out leave 0x3F here, which
    // audioConverterCheckSettings refuses with V16.
    if (given.out_channel_mask == 0) completed.out_channel_mask = completed.in_channel_mask;
    if (given.out_bits == 0) completed.out_bits = completed.in_bits;
    if (given.out_channels == 0) completed.out_channels = completed.in_channels;
    if (given.out_format == 0) completed.out_format = completed.in_format;
    if (given.out_sample_rate == 0) completed.out_sample_rate = completed.in_sample_rate;
}

}  // namespace audioconv
