// SPDX-License-Identifier: BSD-2-Clause
// Interleaved streaming: one output stream attached, input bytes of any length driven through
// decode, mixing, resampling and delivery, and the end of the stream. The bytes after the last
// whole frame of a call wait in the pending-bytes carry for the next one.
#include <cstring>

#include "api/channels.h"
#include "core/sample_block.h"
#include "formats/formats.h"
#include "mixing/mixing.h"
#include "output/output.h"
#include "resample/resampler.h"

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
    const uint32_t carried = converter.pending_bytes.count;
    if (uint64_t{carried} + remaining < kDecodeLimitBytes) return remaining;
    const uint32_t unit = frameUnitBytes(converter.settings);
    if (carried != 0 && unit > 1) return unit - carried % unit;
    return kSliceBytes - kSliceBytes % unit;
}

// Puts the carried bytes in front of the new ones, in the carry buffer, grown to exactly the
// bytes needed. Returns 1, with the carry as it was, when memory runs out.
int joinCarry(AudioConverter& converter, const uint8_t* data, uint32_t length) {
    ByteCarry& carry = converter.pending_bytes;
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
    if (converter.pending_bytes.count != 0) {
        if (joinCarry(converter, data, length) != 0) {
            *stop = true;
            return 1;
        }
        bytes = converter.pending_bytes.data;
        total += converter.pending_bytes.count;
    }
    DecodeResult decoded{};
    if (decodeInput(converter, bytes, total, &decoded) != 0) {
        *stop = true;
        return 1;
    }
    int result = mixWorkBlock(converter, decoded.frames);
    SampleBlock* block = nullptr;
    if (result == 0)
        result = runResampler(converter.resampler, converter.callbacks, converter.work_block,
                              converter.resampled_block, &block);
    if (result == 0) result = deliverSamples(converter, *block);
    if (decoded.bad_aes3_header) {
        // The frames before the bad header have gone through the pipeline above.
        reportMessage(converter.callbacks, "Cannot convert data: invalid AES3 packet header");
        *stop = true;
        return 1;
    }
    return result;
}

// A sample held back by pair-format output gets a zero partner, so that it can go out.
int padHeldSample(AudioConverter& converter, SampleBlock& block) {
    const uint32_t channels =
        &block == &converter.work_block ? kMaxChannels : converter.resampler.rs_channels;
    if (growSampleBlock(converter.callbacks, block, 1, channels) != 0) return 1;
    for (uint32_t ch = 0; ch < channels; ++ch)
        if (block.data[ch] != nullptr) block.data[ch][block.count] = 0;
    block.count += 1;
    return 0;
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
        reportMessage(converter->callbacks,
                      "Cannot initialize converter: mixing separate channels mode and "
                      "non-separate channels mode");
        return 1;
    }
    if (bufstream == nullptr) {
        reportMessage(converter->callbacks, "Invalid bufstream parameter");
        return 1;
    }
    converter->bufstreams[0] = bufstream;
    armInputChannels(*converter);
    return 0;
}

extern "C" AUDIOCONVERTER_API int audioConverterPutBytes(AudioConverter* converter,
                                                         const uint8_t* data,
                                                         uint32_t length) {
    using namespace audioconv;
    if (converter == nullptr) return 1;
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
    int result = drainChannelBuffers(*converter);
    SampleBlock* block = nullptr;
    const int flushed = flushResampler(converter->resampler, converter->callbacks,
                                       converter->work_block, converter->resampled_block, &block,
                                       discard);
    if (flushed != 0) return flushed;
    if (discard != 0) {
        // Nothing more goes out: a held sample and samples left by a failed delivery go with
        // the resampler's tail.
        block->count = 0;
        std::memset(converter->out_lead, 0, sizeof converter->out_lead);
        return result;
    }
    if (deliversPairs(*converter) && block->count % 2 != 0 &&
        padHeldSample(*converter, *block) != 0)
        result = 1;
    (void)deliverSamples(*converter, *block);  // a refusing stream here does not fail the end
    return result;
}
