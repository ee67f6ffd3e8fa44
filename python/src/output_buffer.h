// SPDX-License-Identifier: BSD-2-Clause
// Where the library's output goes: one growing byte buffer, handed over whole to a numpy array
// without a copy. Plain formats are encoded straight into it; AES3 packets are cut anew into
// packets of a fixed number of frames, so that the bytes do not depend on how the input was split
// into data calls (each call otherwise ends with a short packet).
#ifndef AUDIOCONVERTER_PYTHON_OUTPUT_BUFFER_H
#define AUDIOCONVERTER_PYTHON_OUTPUT_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "audio_converter.h"

namespace audioconverter_python {

// Bytes from malloc, grown by realloc; the owner of a taken buffer releases it with std::free.
class ByteBuffer {
   public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    std::uint8_t* data() { return data_; }

    // Room for `more` bytes behind the current end; returns where they go.
    std::uint8_t* grow(std::size_t more) {
        const std::size_t need = size_ + more;
        if (need > capacity_) {
            // The first request is taken as it is (convert() asks for about its whole output at
            // once); later ones grow by half, so that appending stays linear.
            std::size_t capacity = data_ == nullptr ? need : capacity_ + capacity_ / 2;
            if (capacity < need) capacity = need;
            auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, capacity));
            if (grown == nullptr) throw std::bad_alloc();
            data_ = grown;
            capacity_ = capacity;
        }
        return data_ + size_;
    }
    void added(std::size_t bytes) { size_ += bytes; }
    void append(const std::uint8_t* bytes, std::size_t n) {
        std::memcpy(grow(n), bytes, n);
        size_ += n;
    }

    // Hands over the first `keep` bytes (the caller frees them); what follows them stays as
    // the start of a new, empty buffer.
    std::pair<std::uint8_t*, std::size_t> take(std::size_t keep) {
        std::vector<std::uint8_t> rest(data_ + keep, data_ + size_);
        std::pair<std::uint8_t*, std::size_t> taken{data_, keep};
        data_ = nullptr;
        size_ = capacity_ = 0;
        if (!rest.empty()) append(rest.data(), rest.size());
        return taken;
    }

   private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Collects the frames of the library's AES3 packets into packets of `packet_frames` frames.
// The packet being filled stays at the end of the buffer until it is full or the stream ends.
class Aes3Packer {
   public:
    Aes3Packer(std::uint32_t frame_bytes, std::uint32_t packet_frames)
        : frame_bytes_(frame_bytes), packet_frames_(packet_frames) {}

    // One packet as the library wrote it: its header, then whole frames.
    void add(ByteBuffer& out, const std::uint8_t* packet, std::uint32_t bytes) {
        if (bytes < 4) return;
        codes_[0] = packet[2];  // channel-count and sample-size codes, the same in every packet
        codes_[1] = packet[3];
        const std::uint8_t* frames = packet + 4;
        std::uint32_t n = (bytes - 4) / frame_bytes_;
        while (n != 0) {
            if (!open_) {
                open_at_ = out.size();
                const std::uint8_t header[4] = {0, 0, codes_[0], codes_[1]};
                out.append(header, 4);  // the payload size is written when the packet closes
                open_ = true;
                open_frames_ = 0;
            }
            const std::uint32_t take =
                n < packet_frames_ - open_frames_ ? n : packet_frames_ - open_frames_;
            out.append(frames, std::size_t{take} * frame_bytes_);
            frames += std::size_t{take} * frame_bytes_;
            n -= take;
            open_frames_ += take;
            if (open_frames_ == packet_frames_) close(out);
        }
    }
    // The bytes of whole packets; with `last`, the packet being filled is closed as it is.
    std::size_t complete(ByteBuffer& out, bool last) {
        if (open_ && last) close(out);
        return open_ ? open_at_ : out.size();
    }
    // After the complete packets were taken, the open one starts the buffer.
    void moved_to_front() { open_at_ = 0; }

   private:
    void close(ByteBuffer& out) {
        const std::uint32_t payload = open_frames_ * frame_bytes_;
        std::uint8_t* header = out.data() + open_at_;
        header[0] = static_cast<std::uint8_t>(payload >> 8);
        header[1] = static_cast<std::uint8_t>(payload);
        open_ = false;
    }

    std::uint32_t frame_bytes_;
    std::uint32_t packet_frames_;
    std::uint8_t codes_[2] = {};
    bool open_ = false;
    std::size_t open_at_ = 0;
    std::uint32_t open_frames_ = 0;
};

}  // namespace audioconverter_python

#endif
