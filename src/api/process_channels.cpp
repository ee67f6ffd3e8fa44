// SPDX-License-Identifier: BSD-2-Clause
// The pass of separate-channel input and the end passes that drain the channel buffers.
//
// A pass copies n samples of every channel of the input layout into the work-block array of
// the channel's position, behind the samples the block already holds (at differing rates the
// input the resampler kept back, otherwise what an earlier delivery left). The work block thus
// keeps its own arrays and every channel buffer stays owned by its channel: nothing is lent, so
// nothing can be released twice or lost, and a buffer the decoder replaces is simply read anew.
#include <algorithm>
#include <cstring>

#include "api/channels.h"
#include "api/pipeline.h"

namespace audioconv {
namespace {

// Channel k's next n samples at dst: those it holds, then zeros. A channel that has ended
// before, or that was never fed, thus reads as silence beyond its samples.
void feedPosition(const AudioConverter& converter, unsigned k, int32_t* dst, uint32_t n) {
    const ChannelBuffer& buffer = converter.channel_buffers[k];
    const uint32_t held = buffer.data == nullptr ? 0 : std::min(n, buffer.count);
    if (held != 0) std::memcpy(dst, buffer.data, size_t{held} * sizeof(int32_t));
    if (held < n) std::memset(dst + held, 0, size_t{n - held} * sizeof(int32_t));
}

// Drops n samples from the front of every buffer. The rest moves to the front in place (the
// ranges may overlap; no temporary array, so this cannot fail). An ended channel's buffer is
// zero beyond its samples.
void advanceBuffers(AudioConverter& converter, uint32_t n) {
    for (unsigned k = 0; k < kMaxChannels; ++k) {
        ChannelBuffer& channel = converter.channel_buffers[k];
        const uint32_t capacity = channel.capacity;
        if (converter.channel_active[k] == 0 && capacity == 0) continue;
        const uint32_t count = channel.count >= n ? channel.count - n : 0;
        channel.count = count;
        int32_t* buffer = channel.data;
        if (buffer == nullptr) continue;
        if (count != 0 && n != 0)
            std::memmove(buffer, buffer + n, size_t{count} * sizeof(int32_t));
        if (converter.channel_active[k] == 0 && capacity > count)
            std::memset(buffer + count, 0, size_t{capacity - count} * sizeof(int32_t));
    }
}

}  // namespace

PassResult processChannels(AudioConverter& converter, uint32_t n) {
    SampleBlock& work = converter.work_block;
    // The work block has room already when the pass follows a decode of n samples; the end
    // passes may ask for more.
    if (growSampleBlock(converter.callbacks, work, n, kMaxChannels) != 0)
        return PassResult::kFailedBeforeAdvance;
    if (n != 0) {
        for (unsigned k = 0; k < kMaxChannels; ++k) {
            const uint8_t order = converter.settings.in_order[k];
            if (order >= 1 && order <= kMaxChannels)
                feedPosition(converter, k, work.data[order - 1] + work.count, n);
        }
    }
    // From here the samples are counted in the work block: the buffers advance whatever the
    // resampler or the streams do, or the samples would enter the pipeline twice.
    const PipelineResult result = runPipeline(converter, n);
    advanceBuffers(converter, n);
    switch (result) {
        case PipelineResult::kOutOfMemory:
            return PassResult::kOutOfMemory;
        case PipelineResult::kDeliveryFailed:
            return PassResult::kDeliveryFailed;
        default:
            return PassResult::kDone;
    }
}

int drainChannelBuffers(AudioConverter& converter) {
    const AudioConverterSettings& s = converter.settings;
    int result = 0;
    for (;;) {
        uint32_t smallest_count = UINT32_MAX;
        uint32_t smallest_capacity = UINT32_MAX;
        uint32_t buffers = 0;
        for (unsigned k = 0; k < kMaxChannels; ++k) {
            const ChannelBuffer& channel = converter.channel_buffers[k];
            const uint32_t capacity = channel.capacity;
            if (capacity == 0) continue;
            ++buffers;
            smallest_capacity = std::min(smallest_capacity, capacity);
            if (channel.count != 0) {
                converter.channel_active[k] = 1;
                smallest_count = std::min(smallest_count, channel.count);
            } else {
                converter.channel_active[k] = 0;
                std::memset(channel.data, 0, size_t{capacity} * sizeof(int32_t));
            }
        }
        if (smallest_count == UINT32_MAX) return result;  // no buffer holds a sample

        const uint32_t m = std::min(smallest_count, smallest_capacity);
        const uint32_t bytes = m * buffers * (s.in_bits / 8u);
        uint32_t n = audioConverterBytesToSamples(bytes, s.in_format,
                                                  static_cast<uint8_t>(buffers), s.in_bits);
        // The pair formats round m down; the samples that rounding leaves go in a pass of m.
        // Never more than m, should the byte product ever wrap.
        n = n == 0 ? m : std::min(n, m);
        const PassResult pass = processChannels(converter, n);
        if (pass == PassResult::kFailedBeforeAdvance) return 1;
        // Samples the resampler could not take wait in the work block for the next pass or the
        // flush; the call still owes the host the news that memory ran out.
        if (pass == PassResult::kOutOfMemory) result = 1;
    }
}

}  // namespace audioconv
