// SPDX-License-Identifier: BSD-2-Clause
// Creation and destruction: the allocator pair, the callbacks copy, the default rules and a
// failing allocator at every request of a creation.
#include <cstring>

#include <gtest/gtest.h>

#include "api/converter.h"
#include "audio_converter.h"
#include "recording_host.h"

namespace {

using testing_host::Host;
using testing_host::makeSettings;

// Creates and frees converters under a recording host whose allocator counts requests and
// releases, tracks live blocks and can fail at a chosen request. The tests compare those records
// with the result of the creation, and look into the instance for its own copies of the callbacks
// and the settings. This function is never called here: it only lends a recognizable address to a
// callback slot.
void someHook() {}

TEST(Lifecycle, HostPairAllocatesTheInstanceFirstAndReleasesItLast) {
    Host host;
    AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    ASSERT_GE(host.allocator.sizes.size(), 1u);
    // The first recorded request has the size of the instance, and the pointer handed to the
    // caller is itself a live block of the host's allocator.
    EXPECT_EQ(host.allocator.sizes[0], sizeof(AudioConverter));
    EXPECT_TRUE(host.allocator.live.count(c));
    audioConverterFree(c);
    EXPECT_TRUE(host.allocator.live.empty());
    EXPECT_FALSE(host.allocator.foreign_release);
    EXPECT_EQ(host.allocator.releases, host.allocator.requests);
}

TEST(Lifecycle, HalfAPairFallsBackToMallocAndFree) {
    // The first round leaves only allocate set, the second only release. Using the remaining half
    // would mix it with malloc or free, and would show as a nonzero counter below.
    for (int half = 0; half < 2; ++half) {
        Host host;
        if (half == 0) host.callbacks.release = nullptr;
        if (half == 1) host.callbacks.allocate = nullptr;
        AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 44100);
        s.out_sample_rate = 48000;
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        ASSERT_NE(c, nullptr);
        audioConverterFree(c);
        EXPECT_EQ(host.allocator.requests, 0u);
        EXPECT_EQ(host.allocator.releases, 0u);
    }
}

TEST(Lifecycle, NullCallbacksAndNullArguments) {
    AudioConverterSettings s = makeSettings(6, 24, AUDIO_CONVERTER_PCM, 48000);
    AudioConverter* c = audioConverterNew(nullptr, &s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->callbacks.context, nullptr);
    // An instance made without callbacks still gets a non-null report_error.
    EXPECT_NE(c->callbacks.report_error, nullptr);
    audioConverterFree(c);
    EXPECT_EQ(audioConverterNew(nullptr, nullptr), nullptr);
    audioConverterFree(nullptr);
}

TEST(Lifecycle, CallbacksCopyKeepsHostSlotsAndFillsEmptyOnes) {
    Host host;
    host.callbacks.report_error = nullptr;
    host.callbacks.reserved_7_9[0] = someHook;
    host.callbacks.reserved_10_27[3] = &host;
    AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->callbacks.context, &host);
    EXPECT_EQ(c->callbacks.reserved_7_9[0], someHook);
    EXPECT_NE(c->callbacks.reserved_7_9[1], nullptr);
    EXPECT_NE(c->callbacks.reserved_7_9[2], nullptr);
    EXPECT_NE(c->callbacks.report_error, nullptr);
    EXPECT_EQ(c->callbacks.reserved_10_27[3], &host);
    // The context is still the host, so the empty message list shows that the substitute sink does
    // not pass the text on to it.
    c->callbacks.report_error(c->callbacks.context, "dropped");  // the do-nothing sink
    EXPECT_TRUE(host.messages.empty());
    audioConverterFree(c);
}

TEST(Lifecycle, DefaultsFillTheOutputSideFromTheInput) {
    Host host;
    AudioConverterSettings s = makeSettings(4, 24, AUDIO_CONVERTER_PCM_BE, 96000, 999);
    // A marker in a reserved field, which must reach the instance's copy of the settings
    // unchanged.
    s.reserved[100] = 0x5A;
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    const AudioConverterSettings& d = c->settings;
    // Four channels without a mask get 0x33, that is bits 0, 1, 4 and 5. The unary plus hands the
    // macro a promoted copy of the field, so a byte-wide one is compared and printed as a number.
    EXPECT_EQ(+d.in_channel_mask, 0x33u);
    EXPECT_EQ(+d.out_channel_mask, 0x33u);
    EXPECT_EQ(+d.out_channels, 4);
    EXPECT_EQ(+d.out_bits, 24);
    EXPECT_EQ(+d.out_format, AUDIO_CONVERTER_PCM_BE);
    EXPECT_EQ(+d.out_sample_rate, 96000u);
    EXPECT_EQ(+d.out_frame_size, 999u);
    EXPECT_EQ(d.reserved[100], 0x5A);
    EXPECT_EQ(c->input.aes3_bytes_left, 0);
    audioConverterFree(c);
}

TEST(Lifecycle, InvalidSettingsAllocateNothing) {
    Host host;
    AudioConverterSettings s = makeSettings(4, 16, AUDIO_CONVERTER_PCM, 48000);
    s.out_channels = 2;
    EXPECT_EQ(audioConverterNew(&host.callbacks, &s), nullptr);
    // The refusal comes before the first request, so not even the instance is allocated and there
    // is nothing to release.
    EXPECT_EQ(host.allocator.requests, 0u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].format.substr(0, 4), "V16:");
}

// Creation with resampling makes several requests; failing any one of them must give null and
// leave nothing behind.
TEST(Lifecycle, FailingAllocatorAtEveryRequestLeavesNothing) {
    const uint32_t rates[][2] = {{48000, 48000}, {48000, 96000}, {44100, 48000}};
    for (const auto& rate : rates) {
        // k is the request that fails, raised until a creation succeeds. If a creation needs three
        // requests, k = 1 to 3 must each give null, and k = 4 succeeds with three requests made,
        // which satisfies the check that requests stay below k.
        for (uint64_t k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << rate[0] << "->" << rate[1] << " fail at " << k);
            Host host;
            host.allocator.fail_at = k;
            AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, rate[0]);
            s.out_sample_rate = rate[1];
            AudioConverter* c = audioConverterNew(&host.callbacks, &s);
            if (c != nullptr) {
                EXPECT_LT(host.allocator.requests, k) << "a failed request was taken as success";
                audioConverterFree(c);
                EXPECT_TRUE(host.allocator.live.empty());
                break;
            }
            // Equality shows that creation stopped at the failed request: a higher count would
            // mean that it asked for more memory afterwards.
            EXPECT_EQ(host.allocator.requests, k) << "creation went on after a failed request";
            EXPECT_TRUE(host.allocator.live.empty());
            EXPECT_FALSE(host.allocator.foreign_release);
            // Running out of memory is signalled by the null result alone, unlike invalid
            // settings, which also report a message.
            EXPECT_TRUE(host.messages.empty());
            // Bounds the search, so a creation that never succeeds fails the test instead of
            // looping for ever.
            ASSERT_LT(k, 100u);
        }
    }
}

}  // namespace
