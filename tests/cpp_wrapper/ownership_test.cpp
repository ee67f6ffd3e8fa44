// SPDX-License-Identifier: BSD-2-Clause
// The C++ layer's ownership: one instance, freed exactly once whatever the moves, and errors that
// carry the library's own messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio_converter.hpp"
#include "recording_host.h"

namespace ac = audio_converter;

namespace {

// A valid base that the tests vary. An output rate of 0 means the input rate, so the default
// arguments do not resample.
ac::Config stereo16(uint32_t in_rate = 48000, uint32_t out_rate = 0) {
    return {.input = {.format = ac::Format::pcm, .bits = 16, .channels = 2, .sample_rate = in_rate},
            .output = {.sample_rate = out_rate},
            .frame_size = 4096};
}

// The result points into `host`, so the host must outlive each converter made with it; the tests
// declare it first for that reason.
ac::Allocator allocatorOf(testing_host::Host& host) {
    return {host.callbacks.context, host.callbacks.allocate, host.callbacks.release};
}

// Every block handed out came back exactly once (a second release of one block is foreign);
// `refused` requests were failed by the allocator and handed out nothing.
void expectAllReleasedOnce(const testing_host::Host& host, uint64_t refused = 0) {
    // Requests include the refused ones: with 5 requests and 1 refused, 4 releases must have been
    // counted.
    EXPECT_TRUE(host.allocator.live.empty());
    EXPECT_FALSE(host.allocator.foreign_release);
    EXPECT_EQ(host.allocator.releases + refused, host.allocator.requests);
}

}  // namespace

TEST(ConverterOwnership, MovesKeepOneOwnerAndFreeOnce) {
    // Declared outside the inner block, so that the converters' destructors have run before the
    // final count and the host is still there to be read.
    testing_host::Host host;
    {
        auto made = ac::Converter::create(stereo16(48000, 96000), allocatorOf(host));
        ASSERT_TRUE(made) << made.error().message();
        ac::Converter first = std::move(*made);
        // The raw pointer is kept to identify the instance through the moves. It is itself a block
        // of the host's allocator, so its presence in `live` tells whether it has been freed.
        AudioConverter* const instance = first.get();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(host.allocator.live.count(instance), 1u);

        ac::Converter second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(first.get(), nullptr);
        EXPECT_EQ(second.get(), instance);

        ac::Converter third;
        third = std::move(second);
        EXPECT_EQ(second.get(), nullptr);
        EXPECT_EQ(third.get(), instance);

        // The reference makes this a self-move that compilers do not flag as one. An assignment
        // that freed its held instance first and then took over the source's would lose the
        // instance here.
        ac::Converter& same = third;
        third = std::move(same);  // self-move keeps the instance
        EXPECT_EQ(third.get(), instance);
        EXPECT_EQ(host.allocator.live.count(instance), 1u);
        // Nothing at all has been released so far, neither by a move nor during creation.
        EXPECT_EQ(host.allocator.releases, 0u);
    }
    expectAllReleasedOnce(host);
}

TEST(ConverterOwnership, AssignmentAndResetFreeTheHeldInstanceAtOnce) {
    testing_host::Host host;
    auto a = ac::Converter::create(stereo16(), allocatorOf(host));
    auto b = ac::Converter::create(stereo16(), allocatorOf(host));
    ASSERT_TRUE(a && b);
    // Both pointers are saved before the move, since afterwards `b` no longer holds its instance
    // and `a` holds another one.
    AudioConverter* const old_instance = a->get();
    AudioConverter* const kept_instance = b->get();

    *a = std::move(*b);
    // The old instance has to go during the assignment itself, not when some later destructor
    // runs.
    EXPECT_EQ(host.allocator.live.count(old_instance), 0u);
    EXPECT_EQ(host.allocator.live.count(kept_instance), 1u);
    EXPECT_EQ(a->get(), kept_instance);

    a->reset();
    EXPECT_FALSE(*a);
    a->reset();  // an empty Converter frees nothing
    // Both results are still in scope here. The count is already complete because `b` was emptied
    // by the move and `a` by reset().
    expectAllReleasedOnce(host);
}

// Emptiness is reached by moving from a Converter that had already been moved from. `taker` owns
// the only instance and frees it at the end of the inner block, before any of the calls below.
TEST(ConverterOwnership, EmptyConverterCallsNothing) {
    testing_host::Host host;
    ac::Converter moved_from;
    {
        auto made = ac::Converter::create(stereo16(), allocatorOf(host));
        ASSERT_TRUE(made);
        ac::Converter taker = std::move(*made);
        moved_from = std::move(*made);  // *made is already empty
    }
    ac::VectorStream out;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // All six data and stream calls have to report no_converter themselves, as there is no
    // instance to hand to the library.
    const ac::Result<void> results[] = {
        moved_from.attach(out),           moved_from.attach_channel(out, 0), moved_from.put(bytes),
        moved_from.put_channel(bytes, 0), moved_from.end_channel(0),         moved_from.done()};
    for (const auto& r : results) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), ac::Errc::no_converter);
    }
    EXPECT_TRUE(out.sink().bytes.empty());
    expectAllReleasedOnce(host);
}

// The rates differ (160 / 147 reduced) so that creation also has to build the resampler, whose
// allocations are then among those that fail.
TEST(ConverterOwnership, FailedAllocationsLeaveNothingBehind) {
    // Every allocation of a resampling instance fails once in turn; creation either fails as
    // creation_failed with nothing live, or succeeds and frees everything later.
    for (uint64_t fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        testing_host::Host host;
        // Requests count from 1, and the one with this number is refused. A fresh host in each
        // round starts the count again.
        host.allocator.fail_at = fail_at;
        auto made = ac::Converter::create(stereo16(44100, 48000), allocatorOf(host));
        if (!made) {
            EXPECT_EQ(made.error().code(), ac::Errc::creation_failed);
            EXPECT_TRUE(made.error().message().empty());
            // Exactly one request was refused, so the others must all have been released by the
            // failed creation itself.
            expectAllReleasedOnce(host, 1);
            continue;
        }
        made->reset();
        // Creation may succeed although a request was refused, and then one release fewer is due.
        // If the count never got as far as fail_at, nothing was refused.
        expectAllReleasedOnce(host, host.allocator.requests >= fail_at ? 1 : 0);
        // The only way out of the loop. If creation needs 5 requests, round 6 is the first in
        // which none is refused, and it ends the test.
        if (host.allocator.requests < fail_at) break;  // no allocation failed any more
    }
}

// One way to spoil a valid config, with the exact message it must cause. In the mask row, 51 is
// 0x33, four positions against two output channels; in the float row, the width left out of the
// output becomes the input's 16.
struct BadConfig {
    const char* name;
    void (*spoil)(ac::Config&);
    const char* message;  // empty: the library refuses without a message
};

// clang-format off
const BadConfig kBadConfigs[] = {
    {"no frame size", [](ac::Config& c) { c.frame_size = 0; }, "V17:Invalid out frame size (0)."},
    {"no channels", [](ac::Config& c) { c.input.channels = 0; },
     "V01:Invalid input channels number (0), range is 1 .. 8."},
    {"output mask defaults to the 4-channel input mask",
     [](ac::Config& c) { c.input.channels = 4; c.output.channels = 2; },
     "V16:Invalid channel mask (51) for (2) output channels."},
    {"float output keeps 16 bits",
     [](ac::Config& c) { c.output.format = ac::Format::float32; },
     "V10:Invalid output bits per sample (16) for FLOAT, should be 32."},
    {"repeated custom channel", [](ac::Config& c) { c.input.order = ac::ChannelOrder{1, 1}; }, ""},
};
// clang-format on

TEST(ConfigCheck, RefusalsCarryTheLibraryMessageAndPrintNothing) {
    for (const BadConfig& c : kBadConfigs) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that one row's damage does not carry over to the next.
        ac::Config config = stereo16();
        c.spoil(config);
        // The capture has to be ended before the ASSERT lines, as one of them could leave the test
        // while stdout is still redirected.
        testing::internal::CaptureStdout();
        const ac::Result<void> checked = ac::check(config);
        const auto made = ac::Converter::create(config);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_FALSE(checked);
        ASSERT_FALSE(made);
        // check() and create() must refuse with the same code and text, so both errors go through
        // the same expectations.
        for (const ac::Error& e : {checked.error(), made.error()}) {
            EXPECT_EQ(e.code(), ac::Errc::invalid_settings);
            EXPECT_EQ(std::string(e.message()), c.message);
        }
    }
    // The unspoiled base passes, which shows that the refusals above come from the changes made by
    // the rows.
    EXPECT_TRUE(ac::check(stereo16()));
}

TEST(ConfigCheck, NamedFieldsFillTheRecord) {
    ac::Matrix matrix{};
    matrix[1][2] = 0.25;  // input position 1 to output position 2
    matrix[7][0] = -1.0;
    const ac::Config config{.input = {.format = ac::Format::pcm_be,
                                      .bits = 20,
                                      .channels = 2,
                                      .channel_mask = 0x3,
                                      .sample_rate = 44100,
                                      .order = ac::ChannelOrder{2, 1}},
                            .output = {.format = ac::Format::aes3,
                                       .bits = 24,
                                       .channels = 4,
                                       .channel_mask = 0x33,
                                       .sample_rate = 96000,
                                       .order = ac::ChannelOrder{1, 2, 0, 0, 4, 3}},
                            .frame_size = 704,
                            .matrix = matrix,
                            .separate_input = true,
                            .separate_output = true};

    AudioConverterSettings expected;
    // The comparison below is byte by byte, so each field not set here has to be zero in the
    // record as well.
    std::memset(&expected, 0, sizeof expected);
    expected.in_channels = 2;
    expected.in_bits = 20;
    expected.in_format = AUDIO_CONVERTER_PCM_BE;
    expected.in_channel_mask = 0x3;
    expected.in_sample_rate = 44100;
    expected.out_channels = 4;
    expected.out_bits = 24;
    expected.out_format = AUDIO_CONVERTER_AES3;
    expected.out_channel_mask = 0x33;
    expected.out_sample_rate = 96000;
    expected.out_frame_size = 704;
    expected.use_custom_matrix = 1;
    // The record's matrix is flat, with 8 entries for each input position: [1][2] becomes index 10
    // and [7][0] index 56.
    expected.custom_matrix[8 * 1 + 2] = 0.25;
    expected.custom_matrix[8 * 7 + 0] = -1.0;
    expected.use_custom_in_order = 1;
    expected.in_order[0] = 2;
    expected.in_order[1] = 1;
    expected.use_custom_out_order = 1;
    // The six entries given are filled up to 8 with zeros. Mask 0x33 has positions 0, 1, 4 and 5,
    // which is where the channels 1, 2, 4 and 3 stand.
    const uint8_t out_order[8] = {1, 2, 0, 0, 4, 3, 0, 0};
    std::memcpy(expected.out_order, out_order, 8);
    expected.separate_input = 1;
    expected.separate_output = 1;

    const AudioConverterSettings record = config.record();
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    EXPECT_TRUE(ac::check(config));
}

TEST(LibraryInfo, ReadsTheInformationItems) {
    const auto info = ac::library_info();
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->version.data(), "11.4.0.3740");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(info->platform.data()).rfind("VQPLATFORM_", 0), 0u);
    EXPECT_EQ(info->value, 1u);
    // A 20-bit sample takes 3 bytes here: 2 frames x 2 channels x 3 = 12.
    EXPECT_EQ(ac::frames_to_bytes(2, ac::Format::pcm_be, 2, 20), 12u);
    EXPECT_EQ(ac::bytes_to_frames(9, ac::Format::aes3, 2, 16), 1u);
}

TEST(ConfigCheck, ValidRatioTooFineForTheResamplerFailsCreationSilently) {
    // 1 Hz to 53687092 Hz reduces to L = 53687092, one more than a filter can be built for.
    const ac::Config config = stereo16(1, 53687092);
    // Passing check() does not promise that create() succeeds. The settings are valid, so the
    // failure has to be creation_failed and not invalid_settings, and callers must test both
    // results.
    EXPECT_TRUE(ac::check(config));
    const auto made = ac::Converter::create(config);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code(), ac::Errc::creation_failed);
    EXPECT_TRUE(made.error().message().empty());
}
