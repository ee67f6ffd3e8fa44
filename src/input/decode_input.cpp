// SPDX-License-Identifier: BSD-2-Clause
// Interleaved input: the whole frames of the bytes go behind the work block's count (which the
// mixing stage advances), the bytes of an incomplete frame, group or AES3 header wait in the
// pending-bytes carry for the next call.
#include <cstring>

#include "formats/formats.h"
#include "input/input.h"

namespace audioconv {
namespace {

// Leaves the `left` bytes at `tail` at the start of the carry. A carry too small is replaced by
// one of total + left bytes; the old contents are not kept, but `tail` may lie inside the old
// buffer, so it is released only after the copy. When the tail lies in the carry itself the move
// runs towards the start and may overlap. Returns 1, with the carry unchanged, when memory runs
// out.
int keepTail(ByteCarry& carry,
             const Host& host,
             const uint8_t* tail,
             uint32_t left,
             uint32_t total) {
    if (left == 0) {
        carry.count = 0;
        return 0;
    }
    if (carry.capacity < left) {
        const uint64_t size = uint64_t{total} + left;
        if (size > UINT32_MAX) return 1;
        auto* grown = static_cast<uint8_t*>(allocateBytes(host, size));
        if (grown == nullptr) return 1;
        std::memcpy(grown, tail, left);
        if (carry.data != nullptr) releaseBytes(host, carry.data);
        carry.data = grown;
        carry.capacity = static_cast<uint32_t>(size);
    } else {
        std::memmove(carry.data, tail, left);
    }
    carry.count = left;
    return 0;
}

}  // namespace

void initInput(InputStage& input, const AudioConverterSettings& settings, const CpuFeatures& cpu) {
    input.codec = codecFor(settings.in_format, cpu);
    input.format = settings.in_format;
    input.channels = settings.in_channels;
    input.bits = settings.in_bits;
    input.aes3_bytes_left = 0;
}

void releaseInput(InputStage& input, const Host& host) {
    if (input.pending_bytes.data != nullptr) releaseBytes(host, input.pending_bytes.data);
    input.pending_bytes.data = nullptr;
}

int decodeInput(InputStage& input,
                const Host& host,
                SampleBlock& work,
                const uint8_t* data,
                uint32_t length,
                DecodeResult* result) {
    // An upper bound for AES3, whose headers take bytes too.
    const uint32_t bound =
        audioConverterBytesToSamples(length, input.format, input.channels, input.bits);
    // All eight arrays, whatever the channel count: mixing may write any output channel.
    if (growSampleBlock(host, work, bound, kMaxChannels) != 0) return 1;

    int32_t* dst[kMaxChannels];
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) dst[ch] = work.data[ch] + work.count;

    uint32_t frames = bound;
    uint32_t consumed = 0;
    bool bad_header = false;
    int32_t bytes_left = input.aes3_bytes_left;
    if (input.format == AUDIO_CONVERTER_AES3) {
        uint32_t unread = length;
        frames = decodeAes3(input.codec.aes3_frames, dst, data, &unread, input.channels,
                            input.bits, &bytes_left, &bad_header);
        consumed = length - unread;
        if (bad_header) {
            // The failing header and every byte after it are dropped, not carried: carried, they
            // would meet the same header first in every later call and pile up without end. The
            // next call starts by expecting a header, so one packet per call recovers at the next.
            consumed = length;
            bytes_left = 0;
        }
    } else {
        input.codec.decode(dst, data, bound, input.channels, input.bits);
        consumed = audioConverterSamplesToBytes(bound, input.format, input.channels, input.bits);
    }

    // The decoded samples lie beyond the count, so a failing carry leaves the block as it was;
    // the packet budget is stored only once the carry holds the bytes that go with it.
    if (keepTail(input.pending_bytes, host, data + consumed, length - consumed, length) != 0)
        return 1;
    input.aes3_bytes_left = bytes_left;
    result->frames = frames;
    result->bad_aes3_header = bad_header;
    return 0;
}

}  // namespace audioconv
