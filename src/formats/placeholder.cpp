// Placeholder until the format codecs land.
#include "formats/formats.h"

namespace audioconv {
int decodeInput(AudioConverter&, const uint8_t*, uint32_t, DecodeResult*) { return 1; }
int decodeChannelInput(AudioConverter&, const uint8_t*, uint32_t, uint32_t, uint32_t*) {
    return 1;
}
}  // namespace audioconv

