// SPDX-License-Identifier: BSD-2-Clause
// The converter instance: private to the library, allocated in one piece through the instance's
// allocator and zeroed before anything is stored in it. Its configuration is fixed at creation;
// the data calls change only the buffers, counters and stream pointers.
#pragma once

#include <cstdint>

#include "audio_converter.h"

namespace audioconv {

inline constexpr unsigned kMaxChannels = 8;

// Up to eight per-channel arrays of signed 32-bit samples. data[ch][0 .. count - 1] are the
// samples held, oldest first; capacity is per channel. Arrays stay null until first grown.
struct SampleBlock {
    int32_t* data[kMaxChannels];
    uint32_t capacity;
    uint32_t count;
};

// Interleaved input bytes carried to the next call: the start of a frame not yet complete.
struct ByteCarry {
    uint8_t* data;
    uint32_t capacity;
    uint32_t count;
};

}  // namespace audioconv

struct AudioConverter {
    AudioConverterSettings settings;  // the caller's record with the defaults filled in
    audioconv::SampleBlock work_block;
    audioconv::SampleBlock resampled_block;
    int32_t* channel_data[audioconv::kMaxChannels];
    uint32_t channel_capacity[audioconv::kMaxChannels];
    uint32_t channel_count[audioconv::kMaxChannels];
    uint8_t channel_active[audioconv::kMaxChannels];
    audioconv::ByteCarry pending_bytes;
    uint32_t rs_channels;
    uint32_t rs_in_rate;
    uint32_t rs_out_rate;
    uint32_t rs_up;
    uint32_t rs_down;
    uint32_t rs_taps;
    uint32_t rs_history;
    double* rs_filter;
    uint8_t mix_enabled;
    uint8_t reorder_enabled;
    double mix_matrix[audioconv::kMaxChannels][audioconv::kMaxChannels];
    int32_t aes3_bytes_left;
    AudioConverterCallbacks callbacks;  // the host's record, completed at creation
    AudioConverterBufstream* bufstreams[audioconv::kMaxChannels];
    // Per-channel output: samples at the front of the block to deliver that stream ch has taken
    // already while a slower stream has not. 0 whenever every stream keeps pace.
    uint32_t out_lead[audioconv::kMaxChannels];
    // Separate-channel input: the host has ended channel k; it takes no more bytes and is not
    // armed again.
    uint8_t channel_ended[audioconv::kMaxChannels];
};
