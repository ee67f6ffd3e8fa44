// SPDX-License-Identifier: BSD-2-Clause
// The converter instance: private to the library, allocated in one piece through the instance's
// allocator and zeroed before anything is stored in it. Its configuration is fixed at creation;
// the data calls change only the buffers, counters and stream pointers.
#pragma once

#include <cstdint>

#include "audio_converter.h"
#include "core/byte_carry.h"
#include "core/host.h"
#include "core/sample_block.h"
#include "resample/resampler.h"

struct AudioConverter {
    AudioConverterSettings settings;  // the caller's record with the defaults filled in
    audioconv::SampleBlock work_block;
    audioconv::SampleBlock resampled_block;
    int32_t* channel_data[audioconv::kMaxChannels];
    uint32_t channel_capacity[audioconv::kMaxChannels];
    uint32_t channel_count[audioconv::kMaxChannels];
    uint8_t channel_active[audioconv::kMaxChannels];
    audioconv::ByteCarry pending_bytes;
    audioconv::Resampler resampler;
    uint8_t mix_enabled;
    uint8_t reorder_enabled;
    double mix_matrix[audioconv::kMaxChannels][audioconv::kMaxChannels];
    int32_t aes3_bytes_left;
    audioconv::Host callbacks;  // the host's record, completed at creation
    AudioConverterBufstream* bufstreams[audioconv::kMaxChannels];
    // Per-channel output: samples at the front of the block to deliver that stream ch has taken
    // already while a slower stream has not. 0 whenever every stream keeps pace.
    uint32_t out_lead[audioconv::kMaxChannels];
    // Separate-channel input: the host has ended channel k; it takes no more bytes and is not
    // armed again.
    uint8_t channel_ended[audioconv::kMaxChannels];
};
