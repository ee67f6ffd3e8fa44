// SPDX-License-Identifier: BSD-2-Clause
// Separate channels input: the whole samples of one channel's bytes go behind that channel's
// buffer count. Nothing is carried: the bytes after the last whole sample (pair of samples for
// PCM_SPLIT and PCM_BE) are dropped.
#include <cstring>

#include "formats/formats.h"
#include "input/input.h"

namespace audioconv {
namespace {

// The samples of one channel that `length` bytes hold: the exported size arithmetic for a single
// channel, but in 64 bits, so that a call of 2^29 bytes or more is not cut short by the wrap of
// bytes * 8. For a single channel of 8 bits or more the result never exceeds `length`.
uint32_t samplesOfOneChannel(uint32_t length, uint8_t format, uint8_t bits) {
    if (bits == 0) return 0;
    const uint64_t bytes = length;
    uint64_t n;
    switch (format) {
        case AUDIO_CONVERTER_PCM_SPLIT:
            n = 2 * (bytes * 8 / bits / 2);
            break;
        case AUDIO_CONVERTER_PCM_BE:
            n = bits == 20 ? 2 * (bytes / 3 / 2) : 2 * (bytes * 8 / bits / 2);
            break;
        case AUDIO_CONVERTER_AES3:
            n = bytes * 8 / (bits + 4u);
            break;
        default:
            n = bytes * 8 / bits;
            break;
    }
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

int decodeChannelInput(InputStage& input,
                       const Host& host,
                       SampleBlock& work,
                       ChannelBuffer& buffer,
                       const uint8_t* data,
                       uint32_t length,
                       uint32_t* samples) {
    uint32_t n = samplesOfOneChannel(length, input.format, input.bits);
    // The work block's capacity is the threshold of a pass: all eight arrays grow by the call.
    if (growSampleBlock(host, work, n, kMaxChannels) != 0) return 1;

    const uint32_t count = buffer.count;
    const uint64_t needed = uint64_t{count} + n;
    if (needed > buffer.capacity) {
        if (needed > UINT32_MAX) return 1;
        auto* grown = static_cast<int32_t*>(allocateBytes(host, needed * sizeof(int32_t)));
        if (grown == nullptr) return 1;
        if (buffer.data != nullptr) {
            if (count != 0) std::memcpy(grown, buffer.data, count * sizeof(int32_t));
            releaseBytes(host, buffer.data);
        }
        buffer.data = grown;
        buffer.capacity = static_cast<uint32_t>(needed);
    }

    int32_t* dst[kMaxChannels] = {};
    dst[0] = buffer.data + count;
    if (input.format == AUDIO_CONVERTER_AES3) {
        // A single channel has no channel-count code: no header passes and no sample comes out.
        // The streaming call refuses this mode before it gets here; this keeps the decoder sound.
        uint32_t unread = length;
        bool bad_header = false;
        n = decodeAes3(input.codec.aes3_frames, dst, data, &unread, 1, input.bits,
                       &input.aes3_bytes_left, &bad_header);
    } else {
        input.codec.decode(dst, data, n, 1, input.bits);
    }
    buffer.count = count + n;
    *samples = n;
    return 0;
}

}  // namespace audioconv
