// SPDX-License-Identifier: BSD-2-Clause
// The two builds of the FLOAT codec: the portable loops, and on x86-64 hand-written AVX2 loops
// chosen at run time. Both give the same bytes and samples for every input; decodeFloat and
// encodeFloat pick one. The arguments are those of decodeFloat and encodeFloat (formats.h).
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

// Full scale in both directions, so that 1.0 and -1.0 stay inside the 32-bit range.
inline constexpr double kFloatScale = 2147483646.0;

// NaN is silence; everything beyond the range saturates; the rest truncates toward zero. The
// value is clamped into the range before its conversion, without branches.
inline int32_t floatToSample(float f) {
    const double x = static_cast<double>(f) * kFloatScale;
    double c = x >= 2147483647.0 ? 2147483647.0 : x;
    c = c <= -2147483648.0 ? -2147483648.0 : c;
    c = x != x ? 0.0 : c;
    return static_cast<int32_t>(c);
}

// The division stays a division, rounded to double, then to single precision.
inline float sampleToFloat(int32_t x) {
    return static_cast<float>(static_cast<double>(x) / kFloatScale);
}

void decodeFloatPortable(int32_t* const dst[kMaxChannels],
                         const uint8_t* src,
                         uint32_t frames,
                         uint32_t channels);
void encodeFloatPortable(const int32_t* const src[kMaxChannels],
                         uint8_t* dst,
                         uint32_t frames,
                         uint32_t channels);

// True when the AVX2 loops may run on this CPU; never in a portable build.
bool floatPathsHaveAvx2();

// Only where floatPathsHaveAvx2() holds. Channel counts 1 to 8 (0 does nothing).
void decodeFloatAvx2(int32_t* const dst[kMaxChannels],
                     const uint8_t* src,
                     uint32_t frames,
                     uint32_t channels);
void encodeFloatAvx2(const int32_t* const src[kMaxChannels],
                     uint8_t* dst,
                     uint32_t frames,
                     uint32_t channels);

}  // namespace audioconv
