// SPDX-License-Identifier: BSD-2-Clause
// The api folder holds the exported calls and the pipeline driver, and may use every stage.
// The converter instance, a composition of the stages' records: private to the library,
// allocated in one piece through the instance's allocator and zeroed before anything is stored in
// it. Its configuration is fixed at creation; the data calls change only the buffers, counters
// and stream pointers.
#pragma once

#include <cstdint>

#include "audio_converter.h"
#include "core/host.h"
#include "core/sample_block.h"
#include "input/input.h"
#include "mixing/mixing.h"
#include "output/output.h"
#include "resample/resampler.h"

struct AudioConverter {
    AudioConverterSettings settings;  // the caller's record with the defaults filled in
    audioconv::SampleBlock work_block;
    audioconv::SampleBlock resampled_block;
    audioconv::ChannelBuffer channel_buffers[audioconv::kMaxChannels];
    uint8_t channel_active[audioconv::kMaxChannels];
    audioconv::InputStage input;
    audioconv::Resampler resampler;
    audioconv::MixPlan mixing;
    audioconv::Host callbacks;  // the host's record, completed at creation
    audioconv::Delivery delivery;
    // Separate-channel input: the host has ended channel k; it takes no more bytes and is not
    // armed again.
    uint8_t channel_ended[audioconv::kMaxChannels];
};
