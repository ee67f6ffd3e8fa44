// SPDX-License-Identifier: BSD-2-Clause
// The output stage: the block to deliver goes out in turns. A turn of one stream reserves the
// size of everything that stream still has to take, asks how much of the area may be written,
// encodes as many whole samples as fit into it (and into out_frame_size), commits them and
// follows the commit with send_info. A pass gives every attached stream one turn.
#include <algorithm>
#include <cstring>

#include "output/output.h"

namespace audioconv {
namespace {

constexpr uint32_t kAes3HeaderBytes = 4;
constexpr uint32_t kAes3MaxPayloadBytes = 65535;  // the header's payload field has 16 bits
// Byte counts given to audioConverterBytesToSamples stay below 2^29, so bytes * 8 cannot wrap.
constexpr uint32_t kMaxChunkBytes = (1u << 29) - 1;

struct OutputShape {
    uint8_t format;
    uint8_t bits;
    uint8_t channels;       // K: out_channels interleaved, 1 per channel
    uint32_t chunk_limit;   // out_frame_size, or its share per channel
    uint32_t split;         // divisor of available_bytes: 1 interleaved, out_channels per channel
};

bool isPairFormat(uint8_t format) {
    return format == AUDIO_CONVERTER_PCM_SPLIT || format == AUDIO_CONVERTER_PCM_BE;
}

// The most samples one reservation may cover so that channels × samples × 32 (the largest
// product inside audioConverterSamplesToBytes) cannot wrap; even, for the pair formats.
uint32_t maxReservedSamples(const OutputShape& shape) {
    return (UINT32_MAX / (32u * shape.channels)) & ~1u;
}

// At most this many pending samples fit one reservation whatever the channel count: the usual
// turn needs no division to find its size.
constexpr uint32_t kAlwaysReservable = (UINT32_MAX / (32u * UINT8_MAX)) & ~1u;

uint32_t reservedSamples(const OutputShape& shape, uint32_t pending) {
    if (pending <= kAlwaysReservable) return pending;
    return std::min(pending, maxReservedSamples(shape));
}

// Whole samples of the chunk limit. An AES3 packet adds a 4-byte header to its frames, which
// the size arithmetic does not count, so the header's room comes off the limit first; the
// payload stays within the 16-bit size field.
uint32_t samplesInChunk(const OutputShape& shape, uint32_t limit) {
    limit = std::min(limit, kMaxChunkBytes);
    if (shape.format != AUDIO_CONVERTER_AES3)
        return audioConverterBytesToSamples(limit, shape.format, shape.channels, shape.bits);
    if (limit <= kAes3HeaderBytes) return 0;
    const uint32_t n = audioConverterBytesToSamples(limit - kAes3HeaderBytes, shape.format,
                                                    shape.channels, shape.bits);
    const uint32_t frame_bytes = shape.channels * (shape.bits + 4u) / 8u;
    return frame_bytes == 0 ? n : std::min(n, kAes3MaxPayloadBytes / frame_bytes);
}

enum class Turn { kTaken, kRefused };

// One turn of one stream: it reserves the size of the `pending` samples it still has to take
// from `sources` and is given at most `deliverable` of them (fewer for the pair formats, which
// hold an odd last sample back). *taken receives the samples written; 0 when not even one fits
// (the reservation is then left without a commit).
Turn runTurn(AudioConverterBufstream* stream,
             EncodeFrames* encode,
             const OutputShape& shape,
             const int32_t* const sources[kMaxChannels],
             uint32_t pending,
             uint32_t deliverable,
             uint32_t* taken) {
    *taken = 0;
    const uint32_t reserved = reservedSamples(shape, pending);
    const uint32_t size =
        audioConverterSamplesToBytes(reserved, shape.format, shape.channels, shape.bits);
    uint8_t* area = stream->reserve_bytes(stream, size);
    if (area == nullptr) return Turn::kRefused;
    const uint32_t available = stream->available_bytes(stream);
    const uint32_t share = shape.split == 1 ? available : available / shape.split;
    uint32_t n =
        samplesInChunk(shape, std::min({size, share, shape.chunk_limit}));
    // A per-channel stream gets its share of what it reports available: a stream that lends
    // only the reservation is offered a shrinking part of it, and at last no sample.
    n = std::min({n, reserved, deliverable});
    if (n == 0) return Turn::kTaken;
    encode(sources, area, n, shape.channels, shape.bits);
    const uint32_t written =
        audioConverterSamplesToBytes(n, shape.format, shape.channels, shape.bits);
    stream->commit_bytes(stream, written);
    stream->send_info(stream, written, AUDIO_CONVERTER_SEND_INFO_CODE, nullptr, 0);
    *taken = n;
    return Turn::kTaken;
}

// Moves the samples from index `from` on to the front of every output array of the block.
void moveToFront(const Delivery& delivery, SampleBlock& block, uint32_t from) {
    const uint32_t left = block.count - from;
    if (from != 0 && left != 0) {
        for (unsigned ch = 0; ch < delivery.channels && ch < kMaxChannels; ++ch)
            if (block.data[ch] != nullptr)
                std::memmove(block.data[ch], block.data[ch] + from, left * sizeof(int32_t));
    }
    block.count = left;
}

}  // namespace

void initDelivery(Delivery& delivery, const AudioConverterSettings& settings,
                  const CpuFeatures& cpu) {
    delivery.format = settings.out_format;
    delivery.bits = settings.out_bits;
    delivery.channels = settings.out_channels;
    delivery.frame_size = settings.out_frame_size;
    delivery.encode = codecFor(settings.out_format, cpu).encode;
}

bool deliversPairs(const Delivery& delivery) { return isPairFormat(delivery.format); }

namespace {

int deliverInPasses(Delivery& delivery, SampleBlock& block) {
    const uint8_t out_channels = delivery.channels;
    // The pair formats take whole pairs; an odd last sample waits for the next call.
    const uint32_t target = deliversPairs(delivery) ? block.count & ~1u : block.count;
    if (target == 0) return 0;

    // One test of all seven pointers, not seven branches: nearly every stream is interleaved.
    uintptr_t beyond_first = 0;
    for (unsigned ch = 1; ch < kMaxChannels; ++ch)
        beyond_first |= reinterpret_cast<uintptr_t>(delivery.bufstreams[ch]);
    const bool per_channel = beyond_first != 0;

    // The streams served, in the order of their channel index. A stream beyond the output
    // channels has no channel to receive (attaching one is refused; skipped here all the same).
    unsigned streams[kMaxChannels];
    unsigned stream_count = 0;
    OutputShape shape{delivery.format, delivery.bits, out_channels, delivery.frame_size, 1};
    if (per_channel) {
        shape.channels = 1;
        shape.chunk_limit = delivery.frame_size / out_channels;
        shape.split = out_channels;
        for (unsigned ch = 0; ch < kMaxChannels && ch < out_channels; ++ch)
            if (delivery.bufstreams[ch] != nullptr) streams[stream_count++] = ch;
    } else if (delivery.bufstreams[0] != nullptr) {
        streams[stream_count++] = 0;
    }
    if (stream_count == 0) return 1;

    // `base` samples have gone to every stream; stream ch has taken out_lead[ch] more. Every
    // stream takes each sample of its channel once, in order, however much it accepts per turn.
    uint32_t* lead = delivery.out_lead;
    uint32_t base = 0;
    auto closePass = [&] {
        uint32_t common = lead[streams[0]];
        for (unsigned i = 1; i < stream_count; ++i) common = std::min(common, lead[streams[i]]);
        for (unsigned i = 0; i < stream_count; ++i) lead[streams[i]] -= common;
        base += common;
    };

    int result = 0;
    while (base < target) {
        bool progress = false;
        for (unsigned i = 0; i < stream_count && result == 0; ++i) {
            const unsigned ch = streams[i];
            const uint32_t at = base + lead[ch];
            if (at >= target) continue;  // this stream has everything of this call already
            const int32_t* sources[kMaxChannels] = {};
            if (per_channel) {
                sources[0] = block.data[ch] + at;
            } else {
                for (unsigned k = 0; k < out_channels && k < kMaxChannels; ++k)
                    sources[k] = block.data[k] + at;
            }
            uint32_t taken = 0;
            if (runTurn(delivery.bufstreams[ch], delivery.encode, shape, sources,
                        block.count - at, target - at, &taken) == Turn::kRefused) {
                result = 1;
            } else if (taken == 0) {
                break;  // the pass ends at a stream that cannot take a sample
            } else {
                lead[ch] += taken;
                progress = true;
            }
        }
        closePass();
        // A pass that placed nothing would be repeated unchanged for ever.
        if (result == 0 && !progress) result = 1;
        if (result != 0) break;
    }
    moveToFront(delivery, block, base);
    return result;
}

}  // namespace

int deliverTurns(Delivery& delivery, SampleBlock& block) {
    delivery.in_progress = 1;
    const int result = deliverInPasses(delivery, block);
    delivery.in_progress = 0;
    return result;
}

}  // namespace audioconv
