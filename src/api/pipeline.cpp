// SPDX-License-Identifier: BSD-2-Clause
#include "api/pipeline.h"

#include <cstring>

#include "mixing/mixing.h"
#include "output/output.h"
#include "resample/resampler.h"

namespace audioconv {
namespace {

// The flush of a fine ratio makes about 20 × L outputs per channel. Up to this many it makes
// them at once; beyond, in whole periods of L that are delivered one by one, so that the
// resampled block holds at most this many or one period.
constexpr uint32_t kFlushPieceOutputs = 1u << 20;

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

PipelineResult runPipeline(AudioConverter& converter, uint32_t n) {
    mixFrames(converter.mixing, converter.work_block, n);
    SampleBlock* block = nullptr;
    if (runResampler(converter.resampler, converter.callbacks, converter.work_block,
                     converter.resampled_block, &block) != 0)
        return PipelineResult::kOutOfMemory;
    if (deliverSamples(converter.delivery, *block) != 0) return PipelineResult::kDeliveryFailed;
    return PipelineResult::kDone;
}

int finishPipeline(AudioConverter& converter, int32_t discard) {
    SampleBlock* block = nullptr;
    FlushCursor flush{};
    if (beginFlush(converter.resampler, converter.callbacks, converter.work_block,
                   converter.resampled_block, &block, discard, kFlushPieceOutputs, &flush) != 0)
        return 1;
    if (discard != 0) {
        // Nothing more goes out: a held sample and samples left by a failed delivery go with
        // the resampler's tail.
        block->count = 0;
        std::memset(converter.delivery.out_lead, 0, sizeof converter.delivery.out_lead);
        return 0;
    }
    // Every piece but the last goes out as soon as it is made. Once a stream refuses, the rest is
    // only made, and waits in the block as a refused delivery leaves it.
    bool refused = false;
    while (flush.done < flush.total) {
        if (flushPiece(converter.resampler, converter.callbacks, converter.work_block,
                       converter.resampled_block, flush) != 0)
            return 1;
        if (flush.done < flush.total && !refused)
            refused = deliverSamples(converter.delivery, *block) != 0;
    }
    int result = 0;
    if (deliversPairs(converter.delivery) && block->count % 2 != 0 &&
        padHeldSample(converter, *block) != 0)
        result = 1;
    // A refusing stream does not fail the end.
    if (!refused) (void)deliverSamples(converter.delivery, *block);
    return result;
}

}  // namespace audioconv
