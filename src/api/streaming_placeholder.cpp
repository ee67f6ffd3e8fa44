// Placeholder until the streaming calls land.
#include "api/channels.h"
#include "api/memory.h"

namespace audioconv {
// Frees the arrays held in a converter's channel_data and leaves each slot null, so a repeated
// call finds nothing to release; the C entry points after it read none of their arguments and
// return 1.
void releaseChannelBuffers(AudioConverter& converter) {
    for (int32_t*& buffer : converter.channel_data) {
        if (buffer != nullptr) releaseBytes(converter, buffer);
        // The loop variable refers to the slot itself, so this clears the converter's own pointer;
        // without it, a later call would release the same array twice.
        buffer = nullptr;
    }
}
}  // namespace audioconv

extern "C" {
AUDIOCONVERTER_API int audioConverterInit(AudioConverter*, AudioConverterBufstream*) { return 1; }
AUDIOCONVERTER_API int audioConverterPutBytes(AudioConverter*, const uint8_t*, uint32_t) {
    return 1;
}
AUDIOCONVERTER_API int audioConverterDone(AudioConverter*, int32_t) { return 1; }
AUDIOCONVERTER_API int audioConverterInitChannel(AudioConverter*,
                                                 AudioConverterBufstream*,
                                                 int32_t) {
    return 1;
}
AUDIOCONVERTER_API int audioConverterPutBytesOneChannel(AudioConverter*,
                                                        const uint8_t*,
                                                        uint32_t,
                                                        uint8_t) {
    return 1;
}
AUDIOCONVERTER_API int audioConverterNoMoreDataInChannel(AudioConverter*, int32_t) { return 1; }
}
