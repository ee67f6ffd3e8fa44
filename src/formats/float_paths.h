// SPDX-License-Identifier: BSD-2-Clause
// The builds of the FLOAT codec: the portable loops, and on x86-64 hand-written AVX2 and AVX-512
// loops chosen at creation (codecFor). All give the same bytes and samples for every input;
// `bits` is always 32 and not read.
#pragma once

#include <cstdint>

#include "formats/codec.h"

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

DecodeFrames decodeFloatPortable;
EncodeFrames encodeFloatPortable;

// On AVX2 CPUs only. Channel counts 1 to 8 (0 does nothing).
DecodeFrames decodeFloatAvx2;
EncodeFrames encodeFloatAvx2;

// On AVX-512F CPUs only (CpuFeatures::avx512). Channel counts 1 to 8 (0 does nothing); the
// encoder hands 7 channels to the AVX2 loop, which is as fast there.
DecodeFrames decodeFloatAvx512;
EncodeFrames encodeFloatAvx512;

}  // namespace audioconv
