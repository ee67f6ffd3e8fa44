// SPDX-License-Identifier: BSD-2-Clause
#include "aes3_walker.h"

#include <algorithm>
#include <cstdio>

namespace tool {
namespace {

// Tracks the packet headers and frame boundaries of an AES3 stream and counts both, keeping no
// samples. feed takes input cut at any point: it gathers four header bytes, has checkHeader judge
// them, then passes over the payload frame by frame until the next header is due. The first header
// settles whatever channels or depth were left at 0, and later headers must agree. A refused
// header sets bad_, which stops this call of feed and later ones.
int channelCode(unsigned channels) {
    switch (channels) {
        case 2:
            return 0;
        case 4:
            return 1;
        case 6:
            return 2;
        case 8:
            return 3;
        default:
            return -1;
    }
}

int sizeCode(unsigned bits) {
    switch (bits) {
        case 16:
            return 0;
        case 20:
            return 1;
        case 24:
            return 2;
        default:
            return -1;
    }
}

std::string hexBytes(const uint8_t* b) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace

void Aes3Walker::checkHeader() {
    // The top two bits of byte 2 hold the channel pairs less one: 0x40 gives code 1, so 2 * (1 +
    // 1) = 4 channels.
    const unsigned header_channels = 2u * ((header_[2] >> 6) + 1u);
    const unsigned header_size_code = (header_[3] >> 4) & 3u;
    const unsigned alignment = header_[3] & 0x0Fu;
    std::string reason;
    if (header_size_code == 3) {
        reason = "its sample-size code is 3, which names no depth";
    } else if (alignment != 0) {
        reason = "its alignment bits are not zero";
    } else {
        const unsigned header_bits = 16u + 4u * header_size_code;
        if (channels_ == 0) channels_ = header_channels;
        if (bits_ == 0) bits_ = header_bits;
        // Tested before the comparison with the header, so an unsupported preset such as 3
        // channels is reported as that and not as a mismatch.
        if (channelCode(channels_) < 0) {
            reason = "the stream is set to " + std::to_string(channels_) +
                     " channels; AES3 carries 2, 4, 6 or 8";
        } else if (sizeCode(bits_) < 0) {
            reason = "the stream is set to " + std::to_string(bits_) +
                     " bits; AES3 carries 16, 20 or 24";
        } else if (header_channels != channels_) {
            reason = "it says " + std::to_string(header_channels) +
                     " channels where the stream is read as " + std::to_string(channels_) +
                     " (from --in-channels or the first packet header)";
        } else if (header_bits != bits_) {
            reason = "it says " + std::to_string(header_bits) +
                     " bits where the stream is read as " + std::to_string(bits_) +
                     " (from --in-bits or the first packet header)";
        }
    }
    if (!reason.empty()) {
        bad_ = true;
        // offset_ already counts the four header bytes, so this is where the header starts.
        bad_offset_ = offset_ - 4;
        bad_reason_ = "bytes " + hexBytes(header_) + ": " + reason;
        return;
    }
    budget_ = (static_cast<int64_t>(header_[0]) << 8) | header_[1];
    header_fill_ = 0;
    ++packets_;
}

void Aes3Walker::feed(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < size && !bad_) {
        if (budget_ <= 0 && frame_fill_ == 0) {
            header_[header_fill_++] = data[i++];
            ++offset_;
            if (header_fill_ == 4) checkHeader();
            continue;
        }
        // Each sample takes 4 bits beyond its depth: 2 channels of 16 bits make 2 * 20 / 8 = 5
        // bytes.
        const unsigned frame_bytes = channels_ * (bits_ + 4) / 8;
        const size_t take = std::min<size_t>(size - i, frame_bytes - frame_fill_);
        frame_fill_ += static_cast<unsigned>(take);
        i += take;
        offset_ += take;
        if (frame_fill_ == frame_bytes) {
            frame_fill_ = 0;
            // Can drop below zero, because a frame once begun is finished: a payload of 12 with
            // 5-byte frames runs 12, 7, 2, -3.
            budget_ -= frame_bytes;
            ++frames_;
        }
    }
}

}  // namespace tool
