// SPDX-License-Identifier: BSD-2-Clause
// Creation and destruction of an instance. Everything that does not change during a stream is
// decided here, once.
#include <cstdlib>
#include <cstring>

#include "api/channels.h"
#include "api/converter.h"
#include "core/cpu.h"
#include "mixing/mixing.h"
#include "resample/resampler.h"
#include "settings/settings.h"

namespace audioconv {
namespace {

// The size arrives as 64 bits and is checked before the cast: with a 32-bit size_t, a request for
// 2^32 + 16 bytes returns null instead of a 16-byte block.
void* systemAllocate(void* /*context*/, uint64_t size) {
    return size <= SIZE_MAX ? std::malloc(static_cast<size_t>(size)) : nullptr;
}
void systemRelease(void* /*context*/, void* pointer) { std::free(pointer); }
void ignoreMessage(void* /*context*/, const char* /*format*/, ...) {}
void doNothing() {}

// The host's callbacks copied, with the allocator pair chosen and the empty slots filled.
void completeCallbacks(AudioConverterCallbacks& copy, const AudioConverterCallbacks* host) {
    // The pair is taken whole or not at all. A host that sets only one of the two gets malloc and
    // free, so a block never goes back to an allocator it did not come from.
    const bool host_pair = host != nullptr && host->allocate != nullptr && host->release != nullptr;
    if (host != nullptr) std::memcpy(&copy, host, sizeof copy);
    copy.allocate = host_pair ? host->allocate : systemAllocate;
    copy.release = host_pair ? host->release : systemRelease;
    if (copy.report_error == nullptr) copy.report_error = ignoreMessage;
    for (AudioConverterUnusedFn& slot : copy.reserved_7_9)
        if (slot == nullptr) slot = doNothing;
}

void releaseArray(const AudioConverter& converter, int32_t*& array) {
    if (array != nullptr) releaseBytes(converter.callbacks, array);
    array = nullptr;
}

// Gives back every array the instance owns, then the instance itself.
void destroy(AudioConverter* converter) {
    // Also run on an instance whose creation failed part way: it was zeroed first, so sample
    // arrays never allocated are null and are skipped.
    releaseResampler(converter->resampler, converter->callbacks);
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
        releaseArray(*converter, converter->resampled_block.data[ch]);
        releaseArray(*converter, converter->work_block.data[ch]);
    }
    releaseInput(converter->input, converter->callbacks);
    releaseChannelBuffers(*converter);
    converter->resampled_block.capacity = 0;
    converter->work_block.capacity = 0;
    // The callbacks live inside the block about to be released, so the last call works from a copy
    // on the stack.
    const AudioConverterCallbacks callbacks = converter->callbacks;
    callbacks.release(callbacks.context, converter);
}

}  // namespace
}  // namespace audioconv

extern "C" AUDIOCONVERTER_API AudioConverter* audioConverterNew(
    const AudioConverterCallbacks* callbacks,
    const AudioConverterSettings* settings) {
    using namespace audioconv;
    if (settings == nullptr) return nullptr;
    if (audioConverterCheckSettings(callbacks, settings) != 0) return nullptr;

    AudioConverterCallbacks chosen;
    // With a null host nothing is copied over this record, and the tests for empty slots rely on
    // finding zeros here.
    std::memset(&chosen, 0, sizeof chosen);
    completeCallbacks(chosen, callbacks);
    // Comes from the same pair that is stored in the instance below, through which destroy later
    // releases it.
    auto* converter =
        static_cast<AudioConverter*>(chosen.allocate(chosen.context, sizeof(AudioConverter)));
    if (converter == nullptr) return nullptr;
    std::memset(static_cast<void*>(converter), 0, sizeof *converter);
    converter->callbacks = chosen;
    std::memcpy(&converter->settings, settings, sizeof converter->settings);
    // Must precede the stage setups, which read the completed settings from the instance, not the
    // caller's record.
    applyDefaultRules(converter->settings, *settings);
    const CpuFeatures cpu = probeCpu();
    setupChannels(converter->settings, cpu, converter->mixing);
    initInput(converter->input, converter->settings, cpu);
    initDelivery(converter->delivery, converter->settings, cpu);
    // A resampler that cannot be built (ratio too large, memory short) fails the creation.
    const AudioConverterSettings& s = converter->settings;
    if (initResampler(converter->resampler, converter->callbacks, cpu, s.in_sample_rate,
                      s.out_sample_rate, s.out_channels, converter->work_block) != 0) {
        // A bare release of the instance would lose any arrays it already owns.
        destroy(converter);
        return nullptr;
    }
    return converter;
}

// Only releases memory: samples still waiting in the blocks are dropped, so a host that wants them
// calls audioConverterDone first. Null is accepted and does nothing.
extern "C" AUDIOCONVERTER_API void audioConverterFree(AudioConverter* converter) {
    if (converter == nullptr) return;
    audioconv::destroy(converter);
}
