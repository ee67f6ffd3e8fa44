// SPDX-License-Identifier: BSD-2-Clause
// The builds of the AES3 loops: the portable one, and on x86-64 hand-written AVX2 and AVX-512
// ones chosen at creation (codecFor). All write the same bytes for every input; they are declared
// here so that tests can run them side by side.
#pragma once

#include <cstdint>

#include "formats/codec.h"

namespace audioconv {

// The payload of a packet (the header is not written): for each frame, the channel pairs
// (0, 1), (2, 3), ... of `channels` (2, 4, 6 or 8) at `bits` (16, 20 or 24), each pair's bytes
// bit-reversed. Writes exactly frames * channels * (bits + 4) / 8 bytes. The AVX2 build runs on
// AVX2 CPUs only, the AVX-512 build on CPUs with AVX-512 VBMI and GFNI (CpuFeatures); in a build
// without them, they are the portable loop.
EncodeFrames encodeAes3PairsPortable, encodeAes3PairsAvx2, encodeAes3PairsAvx512;

// One whole packet, header and payload, with the pair loop of the same build (formats.h).
EncodeFrames encodeAes3Portable, encodeAes3Avx2, encodeAes3Avx512;

// Decodes `frames` whole frames of packet payload (no header among them) from `src` into index
// `first` onwards of each channel's destination, each value left-justified. Reads exactly
// frames * channels * (bits + 4) / 8 bytes; `channels` 2, 4, 6 or 8, `bits` 16, 20 or 24.
DecodeAes3Frames decodeAes3FramesPortable, decodeAes3FramesAvx2, decodeAes3FramesAvx512;

// The byte reversal of the AVX2 path on its own, 32 bytes side by side: out[i] is in[i] with its
// bit order reversed. `count` must be a multiple of 32.
void aes3ReverseBytesAvx2(const uint8_t* in, uint8_t* out, uint32_t count);

}  // namespace audioconv
