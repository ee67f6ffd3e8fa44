// SPDX-License-Identifier: BSD-2-Clause
#include "flac_tags.h"

#include <FLAC/metadata.h>
#include <sndfile.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tool {

// Moves a WAVE channel mask in and out of FLAC's Vorbis comments. One function reads the tag from
// a file through libFLAC, one adds it to a raw metadata block on its way out, and one turns a mask
// into libsndfile speaker values. They share no state. PipeWriter offers its writes at the
// stream's end to withChannelMaskTag until one comes back non-empty, so an empty answer means
// "pass these bytes on as they are".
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
        // An entry with nothing after the '=' is skipped here, so strtoul below has at least one
        // character to look at.
        if (entry.size() <= sizeof kField - 1 ||
            ::strncasecmp(entry.c_str(), kField, sizeof kField - 1) != 0) {
            continue;
        }
        const char* value = entry.c_str() + sizeof kField - 1;
        char* end = nullptr;
        const unsigned long mask = std::strtoul(value, &end, 0);  // "0x3f", also decimal
        // The first entry with this name decides: a value with trailing text or beyond 32 bits
        // ends the search with no mask.
        if (*end != '\0' || mask > 0xFFFFFFFFul) return std::nullopt;
        return static_cast<uint32_t>(mask);
    }
    return std::nullopt;
}

std::vector<uint8_t> withChannelMaskTag(const uint8_t* block, size_t size, uint32_t wave_mask) {
    constexpr uint8_t kVorbisComment = 4;
    // The top bit of the first byte marks the last metadata block; it is ignored here and survives
    // in the copy. Twelve bytes hold the header, the vendor length and the comment count.
    if (size < 12 || (block[0] & 0x7F) != kVorbisComment) return {};
    const size_t length = size_t{block[1]} << 16 | size_t{block[2]} << 8 | block[3];
    auto le32 = [&](size_t at) {
        return uint32_t{block[at]} | uint32_t{block[at + 1]} << 8 | uint32_t{block[at + 2]} << 16 |
               uint32_t{block[at + 3]} << 24;
    };
    const size_t vendor = le32(4);
    const size_t count_at = 8 + vendor;
    // The header's length must cover exactly the bytes given, since a block split over two writes
    // could not be patched.
    if (length != size - 4 || count_at + 4 > size) return {};
    char entry[64];
    const int n = std::snprintf(entry, sizeof entry, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%04X",
                                static_cast<unsigned>(wave_mask));
    // A four-byte length and the text: mask 0x3F gives 40 characters, so the block grows by 44.
    const size_t grown = length + 4 + static_cast<size_t>(n);
    // The header's length field has 24 bits.
    if (grown >= size_t{1} << 24) return {};
    std::vector<uint8_t> out(block, block + size);
    out[1] = static_cast<uint8_t>(grown >> 16);
    out[2] = static_cast<uint8_t>(grown >> 8);
    out[3] = static_cast<uint8_t>(grown);
    // Counts and lengths inside the block are little-endian, unlike the big-endian length in its
    // header.
    const uint32_t count = le32(count_at) + 1;
    for (unsigned i = 0; i < 4; ++i) out[count_at + i] = static_cast<uint8_t>(count >> (8 * i));
    for (unsigned i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(unsigned(n) >> (8 * i)));
    out.insert(out.end(), entry, entry + n);  // comments are unordered: the new one goes last
    return out;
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
        // Bits without a speaker still take an entry, so the map stays as long as the number of
        // bits set.
        map.push_back(bit < std::size(kSpeakers) ? kSpeakers[bit] : SF_CHANNEL_MAP_INVALID);
    }
    return map;
}

}  // namespace tool
