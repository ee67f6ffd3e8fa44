// SPDX-License-Identifier: BSD-2-Clause
// Validation: every check, the order in which checks hide one another, the default rules and
// the message sinks.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_converter.h"
#include "recording_host.h"

namespace {

using testing_host::Host;
using testing_host::makeSettings;

// Runs audioConverterCheckSettings on records that start valid and are then edited, and checks the
// return code, the recorded message and its integer arguments. A table drives the first test,
// where a row's prefix selects one of three outcomes: null for accepted, empty for refused without
// a message, anything else for refused with exactly one message that begins with it. Rows that
// break two rules at once pin down which check speaks first. The later tests compare whole texts
// and cover a null record and a host that has no report_error.
struct ValidationCase {
    const char* name;
    std::function<void(AudioConverterSettings&)> edit;  // applied to valid 16-bit stereo PCM
    const char* prefix;                                 // expected message code, "" for none
    // Compared whole, so count and order matter, but only in rows that expect a message; for a
    // null or empty prefix the list is not looked at.
    std::vector<int> args;                              // expected arguments
};

// clang-format off
const ValidationCase kCases[] = {
    {"valid", [](auto&) {}, nullptr, {}},
    {"in channels 0", [](auto& s) { s.in_channels = 0; }, "V01:", {0, 8}},
    {"in channels 9 hides a bad format", [](auto& s) { s.in_channels = 9; s.in_format = 7; },
     "V01:", {9, 8}},
    {"out channels 9", [](auto& s) { s.out_channels = 9; }, "V02:", {9, 8}},
    {"in format 0", [](auto& s) { s.in_format = 0; }, "V03:", {0}},
    {"out format 6", [](auto& s) { s.out_format = 6; }, "V04:", {6}},
    {"AES3 in with 3 channels", [](auto& s) { s.in_format = 4; s.in_channels = 3; },
     "V05:", {3}},
    {"AES3 in at 32 bits", [](auto& s) { s.in_format = 4; s.in_bits = 32; }, "V06:", {32}},
    {"AES3 out with 1 channel",
     [](auto& s) { s.out_format = 4; s.out_channels = 1; s.out_channel_mask = 1; },
     "V07:", {1}},
    {"AES3 out at 8 bits", [](auto& s) { s.out_format = 4; s.out_bits = 8; }, "V08:", {8}},
    {"PCM in at 12 bits", [](auto& s) { s.in_bits = 12; }, "V09:Invalid intput bits per sample (%d) for PCM", {12}},
    {"PCM in at 0 bits", [](auto& s) { s.in_bits = 0; s.out_bits = 16; }, "V09:", {0}},
    {"PCM out at 20 bits", [](auto& s) { s.out_bits = 20; }, "V10:Invalid output bits per sample (%d) for PCM", {20}},
    {"FLOAT out takes 16 bits from the input",
     [](auto& s) { s.out_format = 5; }, "V10:Invalid output bits per sample (%d) for FLOAT", {16}},
    {"FLOAT out at 32 bits", [](auto& s) { s.out_format = 5; s.out_bits = 32; }, nullptr, {}},
    {"FLOAT in at 16 bits", [](auto& s) { s.in_format = 5; s.out_format = 1; },
     "V09:Invalid intput bits per sample (%d) for FLOAT", {16}},
    {"PCM out rows come before FLOAT in rows",
     [](auto& s) { s.in_format = 5; s.out_format = 1; s.out_bits = 12; }, "V10:", {12}},
    {"PCM_SPLIT in at 8 bits", [](auto& s) { s.in_format = 2; s.in_bits = 8; s.out_format = 1; },
     "V11:", {8}},
    {"PCM_BE out at 32 bits", [](auto& s) { s.out_format = 3; s.out_bits = 32; }, "V12:", {32}},
    {"in rate 0", [](auto& s) { s.in_sample_rate = 0; }, "V13:", {0}},
    {"out rate 0 takes the input rate", [](auto& s) { s.out_sample_rate = 0; }, nullptr, {}},
    {"in mask with three bits", [](auto& s) { s.in_channel_mask = 0x07; }, "V15:", {7, 2}},
    {"in mask bits above 7 ignored", [](auto& s) { s.in_channel_mask = 0x103; }, nullptr, {}},
    {"out mask defaults to the input mask",
     [](auto& s) { s.in_channels = 4; s.out_channels = 2; }, "V16:", {51, 2}},
    {"out mask given", [](auto& s) { s.in_channels = 4; s.out_channels = 2; s.out_channel_mask = 3; },
     nullptr, {}},
    {"frame size 0", [](auto& s) { s.out_frame_size = 0; }, "V17:", {0}},
    {"custom in order swapped",
     [](auto& s) { s.use_custom_in_order = 1; s.in_order[0] = 2; s.in_order[1] = 1; }, nullptr, {}},
    {"custom in order repeats a channel",
     [](auto& s) { s.use_custom_in_order = 1; s.in_order[0] = 1; s.in_order[1] = 1; }, "", {}},
    {"custom in order beyond the channel count",
     [](auto& s) { s.use_custom_in_order = 1; s.in_order[0] = 1; s.in_order[1] = 3; }, "", {}},
    {"custom in order on an absent position",
     [](auto& s) { s.use_custom_in_order = 1; s.in_order[0] = 1; s.in_order[1] = 2; s.in_order[5] = 3; },
     "", {}},
    {"custom order fails before the mask check",
     [](auto& s) { s.use_custom_in_order = 1; s.in_channel_mask = 0x07; s.in_order[0] = 1;
                   // Three mask bits for two channels would give V15 on their own, as an earlier
                   // row shows. No message is expected here, so the silent refusal of the order
                   // table has to come first.
                   s.in_order[1] = 2; s.in_order[2] = 3; }, "", {}},
    {"custom out order broken",
     [](auto& s) { s.use_custom_out_order = 1; s.out_order[0] = 2; s.out_order[1] = 0; }, "", {}},
    {"order tables ignored without their flags", [](auto& s) { s.in_order[0] = 7; }, nullptr, {}},
};
// clang-format on

TEST(Validation, ChecksInOrder) {
    // The rows share the same assertion lines, so the trace with the row's name is what tells a
    // failing row from the others.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The output fields are left at 0 here, so a row that does not set them also exercises the
        // defaults. Setting only out_format to 5, for instance, leaves out_bits at 0, and the
        // message reports the 16 bits of the input.
        AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);
        c.edit(s);
        // Copied after the edit, so that a difference found later can only come from the check
        // itself.
        AudioConverterSettings before = s;
        Host host;
        const int result = audioConverterCheckSettings(&host.callbacks, &s);
        // Defaults may be worked out during the check but must not reach the caller: an out_bits
        // of 0 that is judged as 16 still has to read 0 afterwards.
        EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0) << "the caller's record was written";
        if (c.prefix == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(host.messages.empty());
            continue;
        }
        EXPECT_EQ(result, 1);
        if (*c.prefix == '\0') {
            EXPECT_TRUE(host.messages.empty());
            continue;
        }
        // Fatal, because the next lines index the first message and the list could be empty. A
        // failure here also ends the test before the remaining rows run.
        ASSERT_EQ(host.messages.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // for a true prefix and npos otherwise.
        EXPECT_EQ(host.messages[0].format.rfind(c.prefix, 0), 0u) << host.messages[0].format;
        EXPECT_EQ(host.messages[0].args, c.args);
    }
}

// The table above stops at a prefix; here the format must match to the last character. The host
// records it before substitution, which is why the expected texts still contain %d.
TEST(Validation, MessageTextsAreExact) {
    struct Text {
        std::function<void(AudioConverterSettings&)> edit;
        const char* text;
    };
    const Text texts[] = {
        {[](auto& s) { s.in_channels = 0; },
         "V01:Invalid input channels number (%d), range is 1 .. %d."},
        {[](auto& s) { s.in_format = 4; s.in_channels = 3; },
         "V05:Invalid intput channels number (%d) for AES3, range is 2, 4, 6, 8."},
        {[](auto& s) { s.out_format = 3; s.out_bits = 32; },
         "V12:Invalid output bits per sample (%d), range is 16, 20, 24."},
        {[](auto& s) { s.in_channel_mask = 1; }, "V15:Invalid channel mask (%d) for (%d) input channels."},
        {[](auto& s) { s.out_frame_size = 0; }, "V17:Invalid out frame size (%d)."},
    };
    for (const auto& t : texts) {
        AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);
        t.edit(s);
        Host host;
        EXPECT_EQ(audioConverterCheckSettings(&host.callbacks, &s), 1);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].format, t.text);
    }
}

// A working sink is supplied, so the empty message list shows that nothing was reported, not that
// there was nowhere to report it.
TEST(Validation, NullSettingsIsRefusedSilently) {
    Host host;
    EXPECT_EQ(audioConverterCheckSettings(&host.callbacks, nullptr), 1);
    EXPECT_TRUE(host.messages.empty());
}

// Two ways of having no sink are covered: no callbacks record at all, then a record whose
// report_error is null.
TEST(Validation, WithoutReportErrorMessagesGoToStandardOutput) {
    AudioConverterSettings s = makeSettings(4, 16, AUDIO_CONVERTER_PCM, 48000);
    // The output mask defaults to that of the four input channels, 51 or 0x33, which has four bits
    // set and so does not fit two output channels.
    s.out_channels = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(audioConverterCheckSettings(nullptr, &s), 1);
    AudioConverterCallbacks no_sink{};
    // The mask mismatch is still in the record, yet the second call prints only the rate message,
    // because V13 is checked before V16 and one refusal gives one message.
    s.in_sample_rate = 0;
    EXPECT_EQ(audioConverterCheckSettings(&no_sink, &s), 1);
    // Ends the capture and returns the output of both calls together. The recorded formats carry
    // no line break, so the newlines expected here are added on the way to standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "V16:Invalid channel mask (51) for (2) output channels.\n"
              "V13:Invalid input sample rate (0).\n");
}

}  // namespace
