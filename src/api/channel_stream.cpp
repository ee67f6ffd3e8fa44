// SPDX-License-Identifier: BSD-2-Clause
// Separate channels: input fed one channel at a time. A channel's samples wait in its buffer
// until every expected channel holds at least the work block's capacity; then a pass of as many
// samples as the call decoded runs the pipeline.
#include <cstring>

#include "api/channels.h"
#include "api/nested_call.h"

namespace audioconv {

void releaseChannelBuffers(AudioConverter& converter) {
    // The buffers are never handed to the work block (a pass copies their samples), so each is
    // owned here alone.
    for (unsigned k = 0; k < kMaxChannels; ++k) {
        if (converter.channel_buffers[k].data != nullptr)
            releaseBytes(converter.callbacks, converter.channel_buffers[k].data);
        converter.channel_buffers[k].data = nullptr;
        converter.channel_buffers[k].capacity = 0;
        converter.channel_buffers[k].count = 0;
    }
}

}  // namespace audioconv

extern "C" AUDIOCONVERTER_API int audioConverterPutBytesOneChannel(AudioConverter* converter,
                                                                   const uint8_t* data,
                                                                   uint32_t length,
                                                                   uint8_t channel) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    if (refusedAsNested(*converter)) return 1;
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
    if (decodeChannelInput(converter->input, converter->callbacks, converter->work_block,
                           converter->channel_buffers[channel], data, length, &decoded) != 0)
        return 1;
    // The samples wait while an expected channel is short, and also while no channel is
    // expected yet (no output attached): a pass then would pair them with silence.
    bool expected = false;
    for (unsigned k = 0; k < kMaxChannels; ++k) {
        if (converter->channel_active[k] == 0) continue;
        expected = true;
        if (converter->channel_buffers[k].count < converter->work_block.capacity) return 0;
    }
    if (!expected) return 0;
    return processChannels(*converter, decoded) == PassResult::kDone ? 0 : 1;
}

extern "C" AUDIOCONVERTER_API int audioConverterNoMoreDataInChannel(AudioConverter* converter,
                                                                    int32_t channel) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    if (refusedAsNested(*converter)) return 1;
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
    const uint32_t count = converter->channel_buffers[index].count;
    const uint32_t capacity = converter->channel_buffers[index].capacity;
    if (capacity > count)
        std::memset(converter->channel_buffers[index].data + count, 0,
                    size_t{capacity - count} * sizeof(int32_t));
    return 0;
}
