// SPDX-License-Identifier: BSD-2-Clause
// Walks an AES3 stream (4-byte packet headers, then whole frames) the way the library's decoder
// does, without decoding samples: for `info`, to learn channels and depth from the first header,
// and to say where a bad header sits when the library refuses one.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

class Aes3Walker {
public:
    // channels and bits 0: taken from the first header.
    Aes3Walker(unsigned channels, unsigned bits) : channels_(channels), bits_(bits) {}

    void feed(const uint8_t* data, size_t size);

    unsigned channels() const { return channels_; }
    unsigned bits() const { return bits_; }
    uint64_t packets() const { return packets_; }
    uint64_t frames() const { return frames_; }
    bool bad() const { return bad_; }
    uint64_t badOffset() const { return bad_offset_; }
    const std::string& badReason() const { return bad_reason_; }
    // Bytes after the last whole frame (an incomplete header or frame); 0 while bad.
    uint64_t leftoverBytes() const { return bad_ ? 0 : header_fill_ + frame_fill_; }
    // Payload bytes the last packet announced but did not carry (shown by `info`).
    int64_t missingPayload() const { return budget_ > 0 ? budget_ : 0; }

private:
    void checkHeader();

    unsigned channels_;
    unsigned bits_;
    uint64_t offset_ = 0;  // bytes seen so far
    uint8_t header_[4] = {};
    unsigned header_fill_ = 0;
    unsigned frame_fill_ = 0;
    int64_t budget_ = 0;  // payload bytes of the current packet not yet walked; <= 0: header due
    uint64_t packets_ = 0;
    uint64_t frames_ = 0;
    bool bad_ = false;
    uint64_t bad_offset_ = 0;
    std::string bad_reason_;
};

}  // namespace tool
