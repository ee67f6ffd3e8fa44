// SPDX-License-Identifier: BSD-2-Clause
// The two builds of the PCM and PCM_BE codecs: the portable loops, and on x86-64 hand-written
// AVX2 loops chosen at run time. Both give the same samples and bytes for every input and read or
// write exactly the bytes of the frames; decodePcm, encodePcm, decodePcmBe and encodePcmBe pick
// one. The arguments are those of those four (formats.h).
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

void decodePcmPortable(int32_t* const dst[kMaxChannels],
                       const uint8_t* src,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t bits);
void encodePcmPortable(const int32_t* const src[kMaxChannels],
                       uint8_t* dst,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t bits);

void decodePcmBePortable(int32_t* const dst[kMaxChannels],
                         const uint8_t* src,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t bits);
void encodePcmBePortable(const int32_t* const src[kMaxChannels],
                         uint8_t* dst,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t bits);

// True when the AVX2 loops may run on this CPU; never in a portable build.
bool pcmPathsHaveAvx2();

// Only where pcmPathsHaveAvx2() holds. Channel counts 1 to 8 (0 does nothing).
void decodePcmAvx2(int32_t* const dst[kMaxChannels],
                   const uint8_t* src,
                   uint32_t frames,
                   uint32_t channels,
                   uint32_t bits);
void encodePcmAvx2(const int32_t* const src[kMaxChannels],
                   uint8_t* dst,
                   uint32_t frames,
                   uint32_t channels,
                   uint32_t bits);

void decodePcmBeAvx2(int32_t* const dst[kMaxChannels],
                     const uint8_t* src,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t bits);
void encodePcmBeAvx2(const int32_t* const src[kMaxChannels],
                     uint8_t* dst,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t bits);

// The vector blocks of the AVX2 loops: they convert the leading frames in whole blocks and
// return how many they took (0 where no block fits or no vector form exists); the rest of the
// frames is left to the portable loops (for PCM their AVX2 build). `width` is the bytes of one
// PCM sample (1 to 4); PCM_BE takes its depth. Only where pcmPathsHaveAvx2() holds.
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
