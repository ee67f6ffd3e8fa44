// SPDX-License-Identifier: BSD-2-Clause
// The builds of the PCM and PCM_BE codecs: the portable loops, and on x86-64 hand-written AVX2
// and AVX-512 loops chosen at creation (codecFor). All give the same samples and bytes for every
// input and read or write exactly the bytes of the frames.
#pragma once

#include <cstdint>

#include "formats/codec.h"

namespace audioconv {

// PCM_SPLIT has one build only, for every CPU.
DecodeFrames decodePcmSplit;
EncodeFrames encodePcmSplit;

DecodeFrames decodePcmPortable, decodePcmBePortable;
EncodeFrames encodePcmPortable, encodePcmBePortable;

// On AVX2 CPUs only. Channel counts 1 to 8 (0 does nothing); in a build without the AVX2 loops
// these are the portable ones.
DecodeFrames decodePcmAvx2, decodePcmBeAvx2;
EncodeFrames encodePcmAvx2, encodePcmBeAvx2;

// On CPUs with AVX-512F, BW and VBMI only (CpuFeatures::avx512_bytes). Where the AVX-512 loops
// are not faster than the AVX2 ones (and in builds without them) these are the AVX2 codecs.
DecodeFrames decodePcmAvx512, decodePcmBeAvx512;
EncodeFrames encodePcmAvx512, encodePcmBeAvx512;

// The vector blocks of the AVX2 loops: they convert the leading frames in whole blocks and
// return how many they took (0 where no block fits or no vector form exists); the rest of the
// frames is left to the portable loops (for PCM their AVX2 build). `width` is the bytes of one
// PCM sample (1 to 4); PCM_BE takes its depth. On AVX2 CPUs only.
uint32_t decodePcmBlocksAvx2(int32_t* const dst[kMaxChannels],
                             const uint8_t* src,
                             uint32_t frames,
                             uint32_t channels,
                             unsigned width);
uint32_t encodePcmBlocksAvx2(const int32_t* const src[kMaxChannels],
                             uint8_t* dst,
                             uint32_t frames,
                             uint32_t channels,
                             unsigned width);
uint32_t decodePcmBeBlocksAvx2(int32_t* const dst[kMaxChannels],
                               const uint8_t* src,
                               uint32_t frames,
                               uint32_t channels,
                               uint32_t bits);
uint32_t encodePcmBeBlocksAvx2(const int32_t* const src[kMaxChannels],
                               uint8_t* dst,
                               uint32_t frames,
                               uint32_t channels,
                               uint32_t bits);

}  // namespace audioconv
