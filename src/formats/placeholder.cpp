// Placeholder until the format codecs land.
#include "formats/formats.h"

namespace audioconv {
int decodeInput(AudioConverter&, const uint8_t*, uint32_t, DecodeResult*) { return 1; }
int decodeChannelInput(AudioConverter&, const uint8_t*, uint32_t, uint32_t, uint32_t*) {
    return 1;
}
}  // namespace audioconv

extern "C" AUDIOCONVERTER_API uint32_t audioConverterBytesToSamples(uint32_t count,
                                                                    uint8_t format,
                                                                    uint8_t channels,
                                                                    uint8_t bits) {
    if (format != 1 || channels == 0 || bits == 0) return 0;
    return count * 8u / bits / channels;
}
extern "C" AUDIOCONVERTER_API uint32_t audioConverterSamplesToBytes(uint32_t, uint8_t, uint8_t,
                                                                    uint8_t) {
    return 0;
}
