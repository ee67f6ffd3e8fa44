// SPDX-License-Identifier: BSD-2-Clause
// The exported size arithmetic. Hosts rely on the exact results, wrapping included: all of it is
// unsigned 32-bit, every division rounds down, and a division by zero gives 0.
#include <cstdint>

#include "audio_converter.h"

namespace audioconv {
namespace {

uint32_t divide(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }

}  // namespace
}  // namespace audioconv

extern "C" AUDIOCONVERTER_API uint32_t audioConverterBytesToSamples(uint32_t count,
                                                                    uint8_t format,
                                                                    uint8_t channels,
                                                                    uint8_t bits) {
    using audioconv::divide;
    // Without channels or depth nothing is held; this also covers AES3, whose divisor is
    // bits + 4 and would not be zero on its own.
    if (channels == 0 || bits == 0) return 0;
    const uint32_t pair_divisor = 2u * channels;
    switch (format) {
        case AUDIO_CONVERTER_PCM_SPLIT:
            return 2u * divide(divide(count * 8u, bits), pair_divisor);
        case AUDIO_CONVERTER_PCM_BE:
            if (bits == 20) return 2u * divide(count / 3u, pair_divisor);
            return 2u * divide(divide(count * 8u, bits), pair_divisor);
        case AUDIO_CONVERTER_AES3:  // packet headers are not counted
            return divide(count * 8u, (bits + 4u) * channels);
        default:
            return divide(divide(count * 8u, bits), channels);
    }
}

extern "C" AUDIOCONVERTER_API uint32_t audioConverterSamplesToBytes(uint32_t count,
                                                                    uint8_t format,
                                                                    uint8_t channels,
                                                                    uint8_t bits) {
    if (format == AUDIO_CONVERTER_PCM_BE && bits == 20) return count * channels * 3u;
    if (format == AUDIO_CONVERTER_AES3) return channels * count * (bits + 4u) / 8u + 4u;
    return channels * count * bits / 8u;
}
