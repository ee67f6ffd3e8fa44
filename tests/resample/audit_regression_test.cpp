// SPDX-License-Identifier: BSD-2-Clause
// Resampled output through per-channel streams, end to end through the exported calls.
#include <gtest/gtest.h>

#include <vector>

#include "audio_converter.h"
#include "recording_host.h"

namespace {

using testing_host::Host;
using testing_host::makeSettings;
using testing_host::RecordingStream;
using testing_host::StreamCall;

// Per-channel streams that lend exactly what each reservation asks for. A stream's share of a
// turn is its available bytes divided by the output channels, so each pass takes half of what
// is pending. Once one sample is left, the share (1 byte) holds no 16-bit sample: the pass
// takes nothing, the call returns 1 and the sample waits; no turn may take it out of the share.
TEST(AuditRegression, PerChannelShareBelowOneSampleEndsTheCall) {
    AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 4096);
    s.out_sample_rate = 96000;
    s.separate_output = 1;
    Host host;
    AudioConverter* converter = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(converter, nullptr);
    RecordingStream left, right;  // available_bytes reports the size just reserved
    ASSERT_EQ(audioConverterInitChannel(converter, left.get(), 0), 0);
    ASSERT_EQ(audioConverterInitChannel(converter, right.get(), 1), 0);

    std::vector<uint8_t> input(400);  // 100 stereo frames give 158 frames at 96 kHz
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 37 + 11);
    EXPECT_EQ(audioConverterPutBytes(converter, input.data(), 400), 1);

    const std::vector<uint32_t> commits{158, 78, 40, 20, 10, 4, 2, 2};  // 157 samples
    EXPECT_EQ(left.commits, commits);
    EXPECT_EQ(right.commits, commits);
    // The left stream's last turn: reserved 2 bytes, told 2 available, nothing committed.
    ASSERT_GE(left.calls.size(), 2u);
    const StreamCall& reserve = left.calls[left.calls.size() - 2];
    const StreamCall& available = left.calls.back();
    EXPECT_EQ(reserve.kind, StreamCall::kReserve);
    EXPECT_EQ(reserve.value, 2u);
    EXPECT_EQ(available.kind, StreamCall::kAvailable);
    EXPECT_EQ(available.value, 2u);
    audioConverterFree(converter);
}

}  // namespace
