// SPDX-License-Identifier: BSD-2-Clause
// The formats folder holds the pure codecs and uses only core/. Here: the two forms every codec
// has, and the table that picks a format's codec for this CPU once, at creation. Channel lists hold eight pointers, one per channel, each at the first sample of the
// call; frame i of a call is at index i from there. A codec reads or writes exactly the bytes of
// `frames` frames of `channels` channels (1 to 8).
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/sample_block.h"

namespace audioconv {

using DecodeFrames = void(int32_t* const dst[kMaxChannels],
                          const uint8_t* src,
                          uint32_t frames,
                          uint32_t channels,
                          uint32_t bits);
using EncodeFrames = void(const int32_t* const src[kMaxChannels],
                          uint8_t* dst,
                          uint32_t frames,
                          uint32_t channels,
                          uint32_t bits);
// AES3 frames of one packet run, written from index `first` of every channel on.
using DecodeAes3Frames = void(int32_t* const dst[kMaxChannels],
                              uint32_t first,
                              const uint8_t* src,
                              uint32_t frames,
                              uint32_t channels,
                              uint32_t bits);

struct Codec {
    DecodeFrames* decode;           // null for AES3, whose input is read packet by packet
    EncodeFrames* encode;           // an AES3 encoder writes one packet: header and frames
    DecodeAes3Frames* aes3_frames;  // AES3 only: the frames inside a packet
};

// The codec of a format code for this CPU; codes outside 1 ... 5 get PCM's.
[[nodiscard]] Codec codecFor(uint8_t format, const CpuFeatures& cpu);

}  // namespace audioconv
