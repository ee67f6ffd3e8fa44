// SPDX-License-Identifier: BSD-2-Clause
// The speaker layout of a FLAC file. FLAC has no channel mask of its own; ffmpeg and flac(1)
// store the WAVE one as the Vorbis comment WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x... for every
// layout that is not FLAC's default for the channel count. libsndfile does not read it; libFLAC
// does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

// The tag's value, or nothing when the file has none (or it is no number).
std::optional<uint32_t> flacChannelMaskTag(const std::string& path);

// A FLAC metadata block as libFLAC writes it (its 4-byte header and body, in one piece): a
// VORBIS_COMMENT block comes back with WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%04X added, as flac(1)
// writes it; any other block, or one that does not parse, comes back empty.
std::vector<uint8_t> withChannelMaskTag(const uint8_t* block, size_t size, uint32_t wave_mask);

// The speakers of a WAVE channel mask, in channel order, as libsndfile's SF_CHANNEL_MAP_* values.
std::vector<int> channelMapFromWaveMask(uint32_t wave_mask);

}  // namespace tool
