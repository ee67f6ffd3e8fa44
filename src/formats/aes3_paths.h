// SPDX-License-Identifier: BSD-2-Clause
// The two builds of the AES3 pair loops: the portable one, and a hand-written AVX2 one chosen at
// run time on x86-64. Both write the same bytes for every input; they are declared here so that
// tests can run them side by side.
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

// The payload of a packet (the header is not written): for each frame, the channel pairs
// (0, 1), (2, 3), ... of `channels` (2, 4, 6 or 8) at `bits` (16, 20 or 24), each pair's bytes
// bit-reversed. Writes exactly frames * channels * (bits + 4) / 8 bytes.
void encodeAes3PairsPortable(const int32_t* const src[kMaxChannels],
                             uint8_t* dst,
                             uint32_t frames,
                             uint32_t channels,
                             uint32_t bits);

// The same with AVX2. Only to be called when aes3HasAvx2() is true; in a build without the AVX2
// path it is the portable loop.
void encodeAes3PairsAvx2(const int32_t* const src[kMaxChannels],
                         uint8_t* dst,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t bits);

// Decodes `frames` whole frames of packet payload (no header among them) from `src` into index
// `first` onwards of each channel's destination, each value left-justified. Reads exactly
// frames * channels * (bits + 4) / 8 bytes; `channels` 2, 4, 6 or 8, `bits` 16, 20 or 24.
void decodeAes3FramesPortable(int32_t* const dst[kMaxChannels],
                              uint32_t first,
                              const uint8_t* src,
                              uint32_t frames,
                              uint32_t channels,
                              uint32_t bits);

// The same with AVX2, under the same condition as encodeAes3PairsAvx2.
void decodeAes3FramesAvx2(int32_t* const dst[kMaxChannels],
                          uint32_t first,
                          const uint8_t* src,
                          uint32_t frames,
                          uint32_t channels,
                          uint32_t bits);

// The byte reversal of the AVX2 path on its own, 32 bytes side by side: out[i] is in[i] with its
// bit order reversed. `count` must be a multiple of 32.
void aes3ReverseBytesAvx2(const uint8_t* in, uint8_t* out, uint32_t count);

// True when this build has the AVX2 path and the CPU can run it.
bool aes3HasAvx2();

}  // namespace audioconv
