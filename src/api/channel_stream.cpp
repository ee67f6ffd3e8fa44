// SPDX-License-Identifier: BSD-2-Clause
// Separate channels: one output stream per output channel, input fed one channel at a time. A
// channel's samples wait in its buffer until every expected channel holds at least the work
// block's capacity; then a pass of as many samples as the call decoded runs the pipeline.
#include <cstring>

#include "api/channels.h"
#include "formats/formats.h"

namespace audioconv {

void releaseChannelBuffers(AudioConverter& converter) {
    // The buffers are never handed to the work block (a pass copies their samples), so each is
    // owned here alone.
    for (unsigned k = 0; k < kMaxChannels; ++k) {
        if (converter.channel_data[k] != nullptr)
            releaseBytes(converter.callbacks, converter.channel_data[k]);
        converter.channel_data[k] = nullptr;
        converter.channel_capacity[k] = 0;
        converter.channel_count[k] = 0;
    }
}

}  // namespace audioconv

extern "C" AUDIOCONVERTER_API int audioConverterInitChannel(AudioConverter* converter,
                                                            AudioConverterBufstream* bufstream,
                                                            int32_t channel) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    const auto index = static_cast<uint32_t>(channel);
    // Also refused: a stream for a channel the output does not have.
    if (index >= kMaxChannels || index >= converter->settings.out_channels) return 1;
    if (converter->settings.separate_output == 0) {
        reportMessage(converter->callbacks,
                      "Cannot initialize converter: mixing separate channels mode and "
                      "non-separate channels mode");
        return 1;
    }
    // An AES3 packet carries channel pairs; a single channel has no valid header.
    if (converter->settings.out_format == AUDIO_CONVERTER_AES3 && index > 0) {
        reportMessage(converter->callbacks,
                      "Cannot initialize converter: AES3 output cannot be split into separate "
                      "channels");
        return 1;
    }
    if (bufstream == nullptr) {
        reportMessage(converter->callbacks, "Invalid bufstream parameter");
        return 1;
    }
    converter->bufstreams[index] = bufstream;
    armInputChannels(*converter);
    return 0;
}

extern "C" AUDIOCONVERTER_API int audioConverterPutBytesOneChannel(AudioConverter* converter,
                                                                   const uint8_t* data,
                                                                   uint32_t length,
                                                                   uint8_t channel) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    const AudioConverterSettings& s = converter->settings;
    if (s.separate_input == 0) {
        reportMessage(converter->callbacks,
                      "Cannot converter data: mixing separate channels mode and non-separate "
                      "channels mode");
        return 1;
    }
    if (channel >= kMaxChannels) return 1;
    if (s.in_format == AUDIO_CONVERTER_AES3) {
        reportMessage(converter->callbacks,
                      "Cannot convert data: AES3 input is not supported in separate channels "
                      "mode");
        return 1;
    }
    // A channel outside the input layout could never reach the output; an ended one has said
    // its last sample.
    if (s.in_order[channel] == 0 || converter->channel_ended[channel] != 0) return 1;
    if (data == nullptr && length != 0) return 1;

    uint32_t decoded = 0;
    if (decodeChannelInput(*converter, data, length, channel, &decoded) != 0) return 1;
    // The samples wait while an expected channel is short, and also while no channel is
    // expected yet (no output attached): a pass then would pair them with silence.
    bool expected = false;
    for (unsigned k = 0; k < kMaxChannels; ++k) {
        if (converter->channel_active[k] == 0) continue;
        expected = true;
        if (converter->channel_count[k] < converter->work_block.capacity) return 0;
    }
    if (!expected) return 0;
    return processChannels(*converter, decoded) == PassResult::kDone ? 0 : 1;
}

extern "C" AUDIOCONVERTER_API int audioConverterNoMoreDataInChannel(AudioConverter* converter,
                                                                    int32_t channel) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    if (converter->settings.separate_input == 0) {
        reportMessage(converter->callbacks,
                      "Cannot finish converting data for a channel: mixing separate channels "
                      "mode and non-separate channels mode");
        return 1;
    }
    const auto index = static_cast<uint32_t>(channel);
    if (index >= kMaxChannels) return 1;
    converter->channel_active[index] = 0;
    converter->channel_ended[index] = 1;
    const uint32_t count = converter->channel_count[index];
    const uint32_t capacity = converter->channel_capacity[index];
    if (capacity > count)
        std::memset(converter->channel_data[index] + count, 0,
                    size_t{capacity - count} * sizeof(int32_t));
    return 0;
}
