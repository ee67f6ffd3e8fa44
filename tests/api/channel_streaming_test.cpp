// SPDX-License-Identifier: BSD-2-Clause
// Separate-channel streaming end to end: the threshold of a pass, ended and never-fed
// channels, the quad layout, the end passes of audioConverterDone, the refusals and their
// messages, per-channel output streams, and the equality of every mode combination with the
// interleaved conversion of the same signal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/converter.h"
#include "audio_converter.h"
#include "recording_host.h"

namespace {

using testing_host::Host;
using testing_host::makeSettings;
using testing_host::RecordingStream;

// The 16-bit value of sample i of channel ch: distinct everywhere and never 0.
int16_t valueOf(int ch, int i) {
    return static_cast<int16_t>(1000 * (ch + 1) + i + 1);
}

// Samples [from, from + n) of channel ch as single-channel 16-bit PCM.
std::vector<uint8_t> channelBytes(int ch, int from, int n) {
    std::vector<uint8_t> out;
    for (int i = from; i < from + n; ++i) {
        const auto v = static_cast<uint16_t>(valueOf(ch, i));
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

// Interleaved 16-bit PCM frames; each entry of `frames` names per channel the sample index, or
// -1 for silence.
std::vector<uint8_t> framesOf(const std::vector<std::vector<int>>& frames) {
    std::vector<uint8_t> out;
    for (const std::vector<int>& frame : frames) {
        for (size_t ch = 0; ch < frame.size(); ++ch) {
            const auto v =
                static_cast<uint16_t>(frame[ch] < 0 ? 0 : valueOf(static_cast<int>(ch), frame[ch]));
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    return out;
}

// Frames of two channels from the given sample indices; channel 1 is silent from sample
// index silent1_from on.
std::vector<std::vector<int>> stereoRun(int from0, int from1, int n, int silent1_from = 1 << 30) {
    std::vector<std::vector<int>> frames;
    for (int i = 0; i < n; ++i)
        frames.push_back({from0 + i, from1 + i >= silent1_from ? -1 : from1 + i});
    return frames;
}

// A separate-input instance with one interleaved output stream.
struct Separate {
    explicit Separate(AudioConverterSettings s) {
        s.separate_input = 1;
        converter = audioConverterNew(&host.callbacks, &s);
        EXPECT_NE(converter, nullptr);
        EXPECT_EQ(audioConverterInit(converter, out.get()), 0);
    }
    ~Separate() {
        audioConverterFree(converter);
        EXPECT_TRUE(host.allocator.live.empty());
        EXPECT_FALSE(host.allocator.foreign_release);
        EXPECT_FALSE(out.overflow);
    }
    int put(int ch, int from, int n) {
        const std::vector<uint8_t> bytes = channelBytes(ch, from, n);
        return audioConverterPutBytesOneChannel(
            converter, bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint8_t>(ch));
    }

    Host host;
    RecordingStream out;
    AudioConverter* converter = nullptr;
};

const AudioConverterSettings kStereo = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);

// A pass runs once every expected channel holds the threshold (the largest call so far), and
// covers as many samples as the call that completed it decoded.
TEST(ChannelStreaming, PassesWaitForTheThresholdAndTakeTheLastCallsSize) {
    Separate t(kStereo);
    ASSERT_EQ(t.put(0, 0, 100), 0);
    EXPECT_TRUE(t.out.calls.empty());
    ASSERT_EQ(t.put(1, 0, 100), 0);
    EXPECT_EQ(t.out.commits, (std::vector<uint32_t>{400}));
    EXPECT_EQ(t.converter->channel_buffers[0].count, 0u);
    EXPECT_EQ(t.converter->channel_buffers[1].count, 0u);

    ASSERT_EQ(t.put(0, 100, 50), 0);
    ASSERT_EQ(t.put(1, 100, 50), 0);
    ASSERT_EQ(t.put(0, 150, 50), 0);
    EXPECT_EQ(t.out.commits.size(), 1u);
    ASSERT_EQ(t.put(1, 150, 50), 0);
    EXPECT_EQ(t.out.commits, (std::vector<uint32_t>{400, 200}));
    EXPECT_EQ(t.converter->channel_buffers[0].count, 50u);
    EXPECT_EQ(t.converter->channel_buffers[1].count, 50u);

    ASSERT_EQ(audioConverterDone(t.converter, 0), 0);
    EXPECT_EQ(t.out.bytes, framesOf(stereoRun(0, 0, 200)));
}

// Quad input, mask 0x33: the channels to feed are 0, 1, 4 and 5, and 4 and 5 come out third
// and fourth; channel 2 is not part of the layout and is refused.
TEST(ChannelStreaming, QuadLayoutFeedsPositionsZeroOneFourFive) {
    Separate t(makeSettings(4, 16, AUDIO_CONVERTER_PCM, 48000));
    EXPECT_EQ(t.put(2, 0, 10), 1);
    for (int ch : {5, 4, 1, 0}) ASSERT_EQ(t.put(ch, 0, 10), 0);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 10; ++i)
        for (int ch : {0, 1, 4, 5}) {
            const auto v = static_cast<uint16_t>(valueOf(ch, i));
            expected.push_back(static_cast<uint8_t>(v));
            expected.push_back(static_cast<uint8_t>(v >> 8));
        }
    EXPECT_EQ(t.out.bytes, expected);
    EXPECT_TRUE(t.host.messages.empty());
}

// An ended channel no longer holds up the passes: its remaining samples go out, then zeros,
// also when it ended before its first pass, and a pass longer than its buffer reads zeros.
TEST(ChannelStreaming, EndedChannelsFeedTheirRestThenSilence) {
    {
        Separate t(kStereo);
        ASSERT_EQ(t.put(0, 0, 100), 0);
        ASSERT_EQ(t.put(1, 0, 100), 0);
        ASSERT_EQ(t.put(1, 100, 30), 0);
        ASSERT_EQ(audioConverterNoMoreDataInChannel(t.converter, 1), 0);
        EXPECT_EQ(t.put(1, 130, 10), 1);  // ended: takes nothing more
        ASSERT_EQ(t.put(0, 100, 100), 0);
        ASSERT_EQ(t.put(0, 200, 50), 0);
        ASSERT_EQ(audioConverterDone(t.converter, 0), 0);
        EXPECT_EQ(t.out.bytes, framesOf(stereoRun(0, 0, 250, 130)));
    }
    {
        Separate t(kStereo);
        ASSERT_EQ(t.put(1, 0, 30), 0);
        ASSERT_EQ(audioConverterNoMoreDataInChannel(t.converter, 1), 0);
        ASSERT_EQ(t.put(0, 0, 100), 0);  // a pass of 100, beyond channel 1's buffer of 30
        EXPECT_EQ(t.out.bytes, framesOf(stereoRun(0, 0, 100, 30)));
        ASSERT_EQ(audioConverterDone(t.converter, 0), 0);
        EXPECT_EQ(t.out.bytes.size(), 400u);
    }
}

// The end passes: 30 samples on channel 0 and 10 on channel 1 after a pass of 100 give a pass
// of 10, then one of 20 in which channel 1 is silent. The passes move the samples inside the
// buffers and need no memory; an expected channel that never received data is silent.
TEST(ChannelStreaming, EndPassesDrainTheLongestChannel) {
    {
        Separate t(kStereo);
        ASSERT_EQ(t.put(0, 0, 100), 0);
        ASSERT_EQ(t.put(1, 0, 100), 0);
        ASSERT_EQ(t.put(0, 100, 30), 0);
        ASSERT_EQ(t.put(1, 100, 10), 0);
        EXPECT_EQ(t.out.commits.size(), 1u);
        t.host.allocator.fail_at = t.host.allocator.requests + 1;
        t.host.allocator.fail_after = true;
        ASSERT_EQ(audioConverterDone(t.converter, 0), 0);
        EXPECT_EQ(t.out.commits, (std::vector<uint32_t>{400, 40, 80}));
        EXPECT_EQ(t.out.bytes, framesOf(stereoRun(0, 0, 130, 110)));
    }
    {
        Separate t(kStereo);
        ASSERT_EQ(t.put(0, 0, 60), 0);  // channel 1 never comes
        EXPECT_TRUE(t.out.calls.empty());
        ASSERT_EQ(audioConverterDone(t.converter, 0), 0);
        EXPECT_EQ(t.out.bytes, framesOf(stereoRun(0, 0, 60, 0)));
    }
}

// 20-bit PCM_BE input takes whole pairs of samples, and the end-pass table rounds a pair of
// samples down to none (2 x floor(2 / 3)): a final pass of the remaining samples delivers them
// instead of looping for ever.
TEST(ChannelStreaming, EndPassesThatTheTableRoundsToNothingStillDeliver) {
    AudioConverterSettings s = makeSettings(2, 20, AUDIO_CONVERTER_PCM_BE, 48000);
    s.out_bits = 24;
    s.out_format = AUDIO_CONVERTER_PCM;
    Separate t(s);
    const uint8_t four[12] = {0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4};
    const uint8_t two[6] = {0, 0, 5, 0, 0, 6};
    ASSERT_EQ(audioConverterPutBytesOneChannel(t.converter, four, 12, 0), 0);
    ASSERT_EQ(audioConverterPutBytesOneChannel(t.converter, two, 6, 1), 0);
    EXPECT_TRUE(t.out.calls.empty());
    ASSERT_EQ(audioConverterDone(t.converter, 0), 0);
    // 20-bit values widened to 24 bits, little-endian; channel 1 is silent after its two.
    const std::vector<uint8_t> expected = {0x10, 0, 0, 0x50, 0, 0, 0x20, 0, 0, 0x60, 0, 0,
                                           0x30, 0, 0, 0,    0, 0, 0x40, 0, 0, 0,    0, 0};
    EXPECT_EQ(t.out.bytes, expected);
}

// An end pass that cannot get the memory it needs stops the passes: Done returns 1 and ends.
TEST(ChannelStreaming, EndPassThatCannotRunStopsTheDrain) {
    Separate t(kStereo);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(t.put(0, 50 * i, 50), 0);  // 150 held, threshold 50
    ASSERT_EQ(audioConverterNoMoreDataInChannel(t.converter, 1), 0);
    t.host.allocator.fail_at = t.host.allocator.requests + 1;
    t.host.allocator.fail_after = true;
    EXPECT_EQ(audioConverterDone(t.converter, 0), 1);
    EXPECT_TRUE(t.out.calls.empty());
}

// audioConverterInitChannel checks, in this order: the channel above 7 (silent), the output
// mode, a null stream; only then the channel beyond out_channels (silent) and, for AES3, any
// channel but 0. Each row fails exactly one later check too, so a wrong order shows.
TEST(ChannelStreaming, InitChannelChecksInOrder) {
    const char* const kMode =
        "Cannot initialize converter: mixing separate channels mode and non-separate channels "
        "mode";
    const char* const kStream = "Invalid bufstream parameter";
    const char* const kAes3 =
        "Cannot initialize converter: AES3 output cannot be split into separate channels";
    const struct {
        const char* name;
        uint8_t format;
        uint8_t separate_output;
        int32_t channel;
        bool null_stream;
        int result;
        const char* message;  // null: nothing reported
    } rows[] = {
        {"above 7 before the mode", AUDIO_CONVERTER_PCM, 0, 8, true, 1, nullptr},
        {"-1 is above 7", AUDIO_CONVERTER_PCM, 0, -1, true, 1, nullptr},
        {"mode before a null stream", AUDIO_CONVERTER_PCM, 0, 0, true, 1, kMode},
        {"mode before the output channels", AUDIO_CONVERTER_PCM, 0, 2, false, 1, kMode},
        {"mode before the AES3 refusal", AUDIO_CONVERTER_AES3, 0, 1, false, 1, kMode},
        {"null stream before the output channels", AUDIO_CONVERTER_PCM, 1, 2, true, 1, kStream},
        {"null stream before the AES3 refusal", AUDIO_CONVERTER_AES3, 1, 1, true, 1, kStream},
        {"beyond the output channels", AUDIO_CONVERTER_PCM, 1, 2, false, 1, nullptr},
        {"AES3 channel 1", AUDIO_CONVERTER_AES3, 1, 1, false, 1, kAes3},
        {"AES3 channel 0", AUDIO_CONVERTER_AES3, 1, 0, false, 0, nullptr},
        {"PCM channel 1", AUDIO_CONVERTER_PCM, 1, 1, false, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        AudioConverterSettings s = makeSettings(2, 16, row.format, 48000);
        s.separate_output = row.separate_output;
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        ASSERT_NE(c, nullptr);
        RecordingStream out;
        EXPECT_EQ(audioConverterInitChannel(c, row.null_stream ? nullptr : out.get(), row.channel),
                  row.result);
        if (row.message == nullptr) {
            EXPECT_TRUE(host.messages.empty());
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].format, row.message);
        }
        if (row.result != 0) {
            for (AudioConverterBufstream* stream : c->delivery.bufstreams) EXPECT_EQ(stream, nullptr);
        }
        audioConverterFree(c);
    }
}

TEST(ChannelStreaming, RefusalsAndTheirMessages) {
    EXPECT_EQ(audioConverterInitChannel(nullptr, nullptr, 0), 1);
    EXPECT_EQ(audioConverterPutBytesOneChannel(nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(audioConverterNoMoreDataInChannel(nullptr, 0), 1);
    RecordingStream out;
    const uint8_t bytes[4] = {};
    {
        Host host;
        AudioConverter* c = audioConverterNew(&host.callbacks, &kStereo);
        EXPECT_EQ(audioConverterInitChannel(c, out.get(), 8), 1);   // index before mode
        EXPECT_EQ(audioConverterInitChannel(c, out.get(), -1), 1);  // taken as unsigned
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(audioConverterInitChannel(c, out.get(), 0), 1);
        EXPECT_EQ(audioConverterPutBytesOneChannel(c, bytes, 4, 0), 1);
        EXPECT_EQ(audioConverterNoMoreDataInChannel(c, 0), 1);
        ASSERT_EQ(host.messages.size(), 3u);
        EXPECT_EQ(host.messages[0].format,
                  "Cannot initialize converter: mixing separate channels mode and non-separate "
                  "channels mode");
        EXPECT_EQ(host.messages[1].format,
                  "Cannot converter data: mixing separate channels mode and non-separate "
                  "channels mode");
        EXPECT_EQ(host.messages[2].format,
                  "Cannot finish converting data for a channel: mixing separate channels mode "
                  "and non-separate channels mode");
        audioConverterFree(c);
    }
    {
        Host host;
        AudioConverterSettings s = kStereo;
        s.separate_input = 1;
        s.separate_output = 1;
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        EXPECT_EQ(audioConverterInitChannel(c, out.get(), 2), 1);  // beyond the output channels
        EXPECT_EQ(audioConverterPutBytesOneChannel(c, bytes, 4, 8), 1);
        EXPECT_EQ(audioConverterPutBytesOneChannel(c, bytes, 4, 2), 1);  // not in the layout
        EXPECT_EQ(audioConverterNoMoreDataInChannel(c, 8), 1);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(audioConverterInitChannel(c, nullptr, 1), 1);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].format, "Invalid bufstream parameter");
        EXPECT_EQ(c->delivery.bufstreams[1], nullptr);
        audioConverterFree(c);
    }
    {
        Host host;
        AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_AES3, 48000);
        s.separate_input = 1;
        s.separate_output = 1;
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        EXPECT_EQ(audioConverterInitChannel(c, out.get(), 0), 0);
        EXPECT_EQ(audioConverterInitChannel(c, out.get(), 1), 1);
        EXPECT_EQ(audioConverterPutBytesOneChannel(c, bytes, 4, 8), 1);  // index first, silent
        EXPECT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(audioConverterPutBytesOneChannel(c, bytes, 4, 0), 1);
        ASSERT_EQ(host.messages.size(), 2u);
        EXPECT_EQ(host.messages[0].format,
                  "Cannot initialize converter: AES3 output cannot be split into separate "
                  "channels");
        EXPECT_EQ(host.messages[1].format,
                  "Cannot convert data: AES3 input is not supported in separate channels mode");
        EXPECT_EQ(c->channel_buffers[0].capacity, 0u);
        audioConverterFree(c);
        EXPECT_TRUE(host.allocator.live.empty());
    }
}

// Channels fed before any output is attached are not expected yet: their samples wait instead
// of being paired with silence.
TEST(ChannelStreaming, SamplesFedBeforeInitWait) {
    Host host;
    AudioConverterSettings s = kStereo;
    s.separate_input = 1;
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    RecordingStream out;
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<uint8_t> b = channelBytes(ch, 0, 50);
        ASSERT_EQ(audioConverterPutBytesOneChannel(c, b.data(), 100, static_cast<uint8_t>(ch)), 0);
    }
    ASSERT_EQ(audioConverterInit(c, out.get()), 0);
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<uint8_t> b = channelBytes(ch, 50, 50);
        ASSERT_EQ(audioConverterPutBytesOneChannel(c, b.data(), 100, static_cast<uint8_t>(ch)), 0);
    }
    ASSERT_EQ(audioConverterDone(c, 0), 0);
    EXPECT_EQ(out.bytes, framesOf(stereoRun(0, 0, 100)));
    audioConverterFree(c);
    EXPECT_TRUE(host.allocator.live.empty());
}

// Every combination of separate input and output, at equal and differing rates, with uneven
// calls and channels fed in turn: each output channel equals the interleaved conversion of the
// same signal, and every buffer is given back once.
TEST(ChannelStreaming, EveryModeEqualsTheInterleavedConversion) {
    const int kFrames = 997;
    std::vector<std::vector<int>> all;
    for (int i = 0; i < kFrames; ++i) all.push_back({i, i});
    const std::vector<uint8_t> signal = framesOf(all);
    const int sizes[] = {37, 100, 1, 64, 250};
    for (uint32_t out_rate : {48000u, 44100u, 96000u}) {
        AudioConverterSettings base = kStereo;
        base.out_sample_rate = out_rate;
        base.out_bits = 24;
        base.out_frame_size = 300;

        Host ref_host;
        AudioConverter* ref = audioConverterNew(&ref_host.callbacks, &base);
        RecordingStream ref_out;
        ASSERT_EQ(audioConverterInit(ref, ref_out.get()), 0);
        ASSERT_EQ(audioConverterPutBytes(ref, signal.data(), static_cast<uint32_t>(signal.size())),
                  0);
        ASSERT_EQ(audioConverterDone(ref, 0), 0);
        audioConverterFree(ref);
        std::vector<uint8_t> ref_channel[2];
        for (size_t i = 0; i < ref_out.bytes.size(); i += 3)
            ref_channel[i / 3 % 2].insert(ref_channel[i / 3 % 2].end(), ref_out.bytes.begin() + i,
                                          ref_out.bytes.begin() + i + 3);

        for (int mode = 1; mode < 4; ++mode) {
            SCOPED_TRACE(::testing::Message() << "rate " << out_rate << ", mode " << mode);
            const bool separate_in = mode & 1, separate_out = mode & 2;
            AudioConverterSettings s = base;
            s.separate_input = separate_in;
            s.separate_output = separate_out;
            Host host;
            AudioConverter* c = audioConverterNew(&host.callbacks, &s);
            RecordingStream out[2];
            for (RecordingStream& r : out) {  // room for both channels' shares of a turn
                r.available = 1u << 16;
                r.lend_beyond = true;
            }
            if (separate_out) {
                ASSERT_EQ(audioConverterInitChannel(c, out[0].get(), 0), 0);
                ASSERT_EQ(audioConverterInitChannel(c, out[1].get(), 1), 0);
            } else {
                ASSERT_EQ(audioConverterInit(c, out[0].get()), 0);
            }
            if (separate_in) {
                int at[2] = {0, 0};
                for (int turn = 0; at[0] < kFrames || at[1] < kFrames; ++turn) {
                    const int ch = turn % 2;
                    const int n = std::min(sizes[turn / 2 % 5], kFrames - at[ch]);
                    if (n == 0) continue;
                    const std::vector<uint8_t> b = channelBytes(ch, at[ch], n);
                    EXPECT_EQ(
                        audioConverterPutBytesOneChannel(
                            c, b.data(), static_cast<uint32_t>(b.size()), static_cast<uint8_t>(ch)),
                        0);
                    at[ch] += n;
                }
            } else {
                ASSERT_EQ(audioConverterPutBytes(c, signal.data(), 1000), 0);
                ASSERT_EQ(audioConverterPutBytes(c, signal.data() + 1000,
                                                 static_cast<uint32_t>(signal.size() - 1000)),
                          0);
            }
            ASSERT_EQ(audioConverterDone(c, 0), 0);
            if (separate_out) {
                EXPECT_EQ(out[0].bytes, ref_channel[0]);
                EXPECT_EQ(out[1].bytes, ref_channel[1]);
                for (const RecordingStream& o : out)
                    for (uint32_t w : o.commits) EXPECT_LE(w, 150u);
            } else {
                EXPECT_EQ(out[0].bytes, ref_out.bytes);
            }
            audioConverterFree(c);
            EXPECT_TRUE(host.allocator.live.empty());
            EXPECT_FALSE(host.allocator.foreign_release);
        }
    }
}

}  // namespace
