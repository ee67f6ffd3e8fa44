// SPDX-License-Identifier: BSD-2-Clause
// Interleaved streaming: input bytes of any length decoded and driven through the pipeline, and
// the end of the stream. The bytes after the last
// whole frame of a call wait in the pending-bytes carry for the next one.
#include <cstring>

#include "api/channels.h"
#include "api/nested_call.h"
#include "api/pipeline.h"

namespace audioconv {
namespace {

// The decoder's size arithmetic needs carry + bytes below 2^29; longer calls are cut into
// slices that keep well inside it.
constexpr uint32_t kDecodeLimitBytes = 1u << 29;
constexpr uint32_t kSliceBytes = 1u << 28;

// The bytes of the smallest run of whole frames: two frames for the pair formats, one frame
// otherwise; 1 for AES3, whose packets have no fixed size.
uint32_t frameUnitBytes(const AudioConverterSettings& s) {
    if (s.in_format == AUDIO_CONVERTER_AES3) return 1;
    const bool pairs = s.in_format == AUDIO_CONVERTER_PCM_SPLIT ||
                       s.in_format == AUDIO_CONVERTER_PCM_BE;
    return audioConverterSamplesToBytes(pairs ? 2 : 1, s.in_format, s.in_channels, s.in_bits);
}

// The length of the next slice of `remaining` bytes. A call that fits goes whole. Otherwise a
// carried partial frame is completed first, so that the slices after it end on whole frames and
// are decoded straight from the caller's bytes.
uint32_t nextSlice(const AudioConverter& converter, uint32_t remaining) {
    const uint32_t carried = converter.input.pending_bytes.count;
    if (uint64_t{carried} + remaining < kDecodeLimitBytes) return remaining;
    const uint32_t unit = frameUnitBytes(converter.settings);
    if (carried != 0 && unit > 1) return unit - carried % unit;
    return kSliceBytes - kSliceBytes % unit;
}

// Puts the carried bytes in front of the new ones, in the carry buffer, grown to exactly the
// bytes needed. Returns 1, with the carry as it was, when memory runs out.
int joinCarry(AudioConverter& converter, const uint8_t* data, uint32_t length) {
    ByteCarry& carry = converter.input.pending_bytes;
    const uint32_t total = carry.count + length;
    if (carry.capacity < total) {
        auto* grown = static_cast<uint8_t*>(allocateBytes(converter.callbacks, total));
        if (grown == nullptr) return 1;
        std::memcpy(grown, carry.data, carry.count);
        releaseBytes(converter.callbacks, carry.data);
        carry.data = grown;
        carry.capacity = total;
    }
    if (length != 0) std::memcpy(carry.data + carry.count, data, length);
    return 0;
}

// One run of the pipeline over `length` new bytes. *stop is set when the rest of the call's
// bytes must not follow: memory for the carry or the work block ran out (both are then as they
// were), or an AES3 header failed its test (the decoder dropped it and what followed).
int pushBytes(AudioConverter& converter, const uint8_t* data, uint32_t length, bool* stop) {
    const uint8_t* bytes = data;
    uint32_t total = length;
    if (converter.input.pending_bytes.count != 0) {
        if (joinCarry(converter, data, length) != 0) {
            *stop = true;
            return 1;
        }
        bytes = converter.input.pending_bytes.data;
        total += converter.input.pending_bytes.count;
    }
    DecodeResult decoded{};
    if (decodeInput(converter.input, converter.callbacks, converter.work_block, bytes, total,
                    &decoded) != 0) {
        *stop = true;
        return 1;
    }
    const int result = runPipeline(converter, decoded.frames) == PipelineResult::kDone ? 0 : 1;
    if (decoded.bad_aes3_header) {
        // The frames before the bad header have gone through the pipeline above.
        reportMessage(converter.callbacks, "Cannot convert data: invalid AES3 packet header");
        *stop = true;
        return 1;
    }
    return result;
}

}  // namespace

}  // namespace audioconv

extern "C" AUDIOCONVERTER_API int audioConverterPutBytes(AudioConverter* converter,
                                                         const uint8_t* data,
                                                         uint32_t length) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    if (refusedAsNested(*converter)) return 1;
    if (converter->settings.separate_input != 0) {
        reportMessage(converter->callbacks,
                      "Cannot converter data: mixing separate channels mode and non-separate "
                      "channels mode");
        return 1;
    }
    if (data == nullptr && length != 0) return 1;
    int result = 0;
    uint32_t done = 0;
    do {
        const uint32_t slice = nextSlice(*converter, length - done);
        bool stop = false;
        if (pushBytes(*converter, data + done, slice, &stop) != 0) result = 1;
        if (stop) break;
        done += slice;
    } while (done < length);
    return result;
}

extern "C" AUDIOCONVERTER_API int audioConverterDone(AudioConverter* converter, int32_t discard) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
    if (refusedAsNested(*converter)) return 1;
    const int drained = drainChannelBuffers(*converter);
    const int finished = finishPipeline(*converter, discard);
    return drained != 0 || finished != 0 ? 1 : 0;
}
