// SPDX-License-Identifier: BSD-2-Clause
// Attaching the output: one interleaved stream, or one stream per output channel. Either arms the
// channels of the input layout, which separate-channel input then waits for.
#include "api/channels.h"
#include "api/converter.h"

namespace audioconv {
namespace {

void reportMode(const AudioConverter& converter) {
    reportMessage(converter.callbacks,
                  "Cannot initialize converter: mixing separate channels mode and non-separate "
                  "channels mode");
}

}  // namespace

void armInputChannels(AudioConverter& converter) {
    for (unsigned k = 0; k < kMaxChannels; ++k) {
        const uint8_t order = converter.settings.in_order[k];
        // An ended channel takes no more input: armed again it would hold up every pass.
        if (order >= 1 && order <= kMaxChannels && converter.channel_ended[k] == 0)
            converter.channel_active[k] = 1;
    }
}

}  // namespace audioconv

extern "C" AUDIOCONVERTER_API int audioConverterInit(AudioConverter* converter,
                                                     AudioConverterBufstream* bufstream) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    if (converter->settings.separate_output != 0) {
        reportMode(*converter);
        return 1;
    }
    if (bufstream == nullptr) {
        reportMessage(converter->callbacks, "Invalid bufstream parameter");
        return 1;
    }
    converter->delivery.bufstreams[0] = bufstream;
    armInputChannels(*converter);
    return 0;
}

extern "C" AUDIOCONVERTER_API int audioConverterInitChannel(AudioConverter* converter,
                                                            AudioConverterBufstream* bufstream,
                                                            int32_t channel) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    const auto index = static_cast<uint32_t>(channel);
    if (index >= kMaxChannels) return 1;
    if (converter->settings.separate_output == 0) {
        reportMode(*converter);
        return 1;
    }
    if (bufstream == nullptr) {
        reportMessage(converter->callbacks, "Invalid bufstream parameter");
        return 1;
    }
    // Also refused, after the steps above: a stream for a channel the output does not have, and
    // for AES3 any channel but 0 (a packet carries channel pairs; a single channel has no valid
    // header).
    if (index >= converter->settings.out_channels) return 1;
    if (converter->settings.out_format == AUDIO_CONVERTER_AES3 && index > 0) {
        reportMessage(converter->callbacks,
                      "Cannot initialize converter: AES3 output cannot be split into separate "
                      "channels");
        return 1;
    }
    converter->delivery.bufstreams[index] = bufstream;
    armInputChannels(*converter);
    return 0;
}
