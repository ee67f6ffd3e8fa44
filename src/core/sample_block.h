// SPDX-License-Identifier: BSD-2-Clause
// Blocks of samples between the stages, and their exact growth.
#pragma once

#include <cstdint>

#include "core/host.h"

namespace audioconv {

inline constexpr unsigned kMaxChannels = 8;

// Up to eight per-channel arrays of signed 32-bit samples. data[ch][0 .. count - 1] are the
// samples held, oldest first; capacity is per channel. Arrays stay null until first grown.
struct SampleBlock {
    int32_t* data[kMaxChannels];
    uint32_t capacity;
    uint32_t count;
};

// Makes room for n more samples behind the count in channels 0 .. channels - 1. Nothing happens
// when the capacity suffices; otherwise each channel gets a new array of count + n samples, the
// held samples copied. A failed allocation returns 1 at once: channels already replaced stay
// replaced and the capacity is unchanged.
[[nodiscard]] int growSampleBlockArrays(const Host& host, SampleBlock& block, uint32_t n,
                                        uint32_t channels);
// Inline, because almost every call of a stream finds the room already there.
[[nodiscard]] inline int growSampleBlock(const Host& host, SampleBlock& block, uint32_t n,
                                         uint32_t channels) {
    if (uint64_t{block.count} + n <= block.capacity) return 0;
    return growSampleBlockArrays(host, block, n, channels);
}

}  // namespace audioconv
