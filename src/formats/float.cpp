// FLOAT: interleaved little-endian IEEE 754 single precision. Full scale is 2147483646.0
// (2^31 - 2) in both directions, so 1.0 and -1.0 stay inside the 32-bit range.
#include <cmath>
#include <cstring>

#include "byte_order.h"
#include "formats/formats.h"

namespace audioconv {
namespace {

constexpr double kFloatScale = 2147483646.0;

// NaN is silence; everything beyond the range saturates; the rest truncates toward zero.
int32_t floatToSample(float f) {
    const double x = static_cast<double>(f) * kFloatScale;
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

}  // namespace

void decodeFloat(int32_t* const dst[kMaxChannels],
                 const uint8_t* src,
                 uint32_t frames,
                 uint32_t channels) {
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, src += 4) {
            const uint32_t word = loadLittle(src, 4);
            float f;
            std::memcpy(&f, &word, sizeof f);
            dst[ch][i] = floatToSample(f);
        }
    }
}

void encodeFloat(const int32_t* const src[kMaxChannels],
                 uint8_t* dst,
                 uint32_t frames,
                 uint32_t channels) {
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch, dst += 4) {
            const float f = static_cast<float>(static_cast<double>(src[ch][i]) / kFloatScale);
            uint32_t word;
            std::memcpy(&word, &f, sizeof word);
            storeLittle(dst, word, 4);
        }
    }
}

}  // namespace audioconv
