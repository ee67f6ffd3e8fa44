// SPDX-License-Identifier: BSD-2-Clause
#include "flac_tags.h"

#include <FLAC/metadata.h>
#include <sndfile.h>
#include <strings.h>

#include <cstdlib>
#include <memory>

namespace tool {

std::optional<uint32_t> flacChannelMaskTag(const std::string& path) {
    FLAC__StreamMetadata* tags = nullptr;
    if (!FLAC__metadata_get_tags(path.c_str(), &tags)) return std::nullopt;
    const std::unique_ptr<FLAC__StreamMetadata, void (*)(FLAC__StreamMetadata*)> owned(
        tags, FLAC__metadata_object_delete);
    static const char kField[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
    const FLAC__StreamMetadata_VorbisComment& vc = tags->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
        const std::string entry(reinterpret_cast<const char*>(vc.comments[i].entry),
                                vc.comments[i].length);
        if (entry.size() <= sizeof kField - 1 ||
            ::strncasecmp(entry.c_str(), kField, sizeof kField - 1) != 0) {
            continue;
        }
        const char* value = entry.c_str() + sizeof kField - 1;
        char* end = nullptr;
        const unsigned long mask = std::strtoul(value, &end, 0);  // "0x3f", also decimal
        if (*end != '\0' || mask > 0xFFFFFFFFul) return std::nullopt;
        return static_cast<uint32_t>(mask);
    }
    return std::nullopt;
}

std::vector<int> channelMapFromWaveMask(uint32_t wave_mask) {
    // WAVE speaker bits 0 to 17, as libsndfile maps them for WAV files.
    static const int kSpeakers[] = {
        SF_CHANNEL_MAP_FRONT_LEFT,      SF_CHANNEL_MAP_FRONT_RIGHT,
        SF_CHANNEL_MAP_FRONT_CENTER,    SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_REAR_LEFT,       SF_CHANNEL_MAP_REAR_RIGHT,
        SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
        SF_CHANNEL_MAP_REAR_CENTER,     SF_CHANNEL_MAP_SIDE_LEFT,
        SF_CHANNEL_MAP_SIDE_RIGHT,      SF_CHANNEL_MAP_TOP_CENTER,
        SF_CHANNEL_MAP_TOP_FRONT_LEFT,  SF_CHANNEL_MAP_TOP_FRONT_CENTER,
        SF_CHANNEL_MAP_TOP_FRONT_RIGHT, SF_CHANNEL_MAP_TOP_REAR_LEFT,
        SF_CHANNEL_MAP_TOP_REAR_CENTER, SF_CHANNEL_MAP_TOP_REAR_RIGHT};
    std::vector<int> map;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((wave_mask >> bit & 1u) == 0) continue;
        map.push_back(bit < std::size(kSpeakers) ? kSpeakers[bit] : SF_CHANNEL_MAP_INVALID);
    }
    return map;
}

}  // namespace tool
