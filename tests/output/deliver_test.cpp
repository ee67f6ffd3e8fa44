// SPDX-License-Identifier: BSD-2-Clause
// The output stage on its own: the bufstream calls of each turn, chunk sizes, the per-channel
// mode, the encoder dispatch, and the decided behaviour when a stream refuses, cannot take a
// sample or takes less than the others.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/converter.h"
#include "core/sample_block.h"
#include "audio_converter.h"
#include "formats/formats.h"
#include "output/output.h"
#include "recording_host.h"
#include "chosen_codecs.h"

namespace {

using audioconv::SampleBlock;
using testing_host::Host;
using testing_host::makeSettings;
using testing_host::RecordingStream;
using testing_host::StreamCall;

int32_t sampleAt(uint32_t ch, uint32_t i) {
    return static_cast<int32_t>(0x9E3779B9u * (i * 8u + ch + 1u));
}

// A converter whose work block is filled by hand and delivered directly.
struct Stage {
    explicit Stage(AudioConverterSettings s) { converter = audioConverterNew(&host.callbacks, &s); }
    ~Stage() { audioConverterFree(converter); }

    // Appends n samples per channel, continuing the pattern from sample index `from`.
    void append(uint32_t n, uint32_t from) {
        SampleBlock& b = converter->work_block;
        ASSERT_EQ(audioconv::growSampleBlock(converter->callbacks, b, n, 8), 0);
        for (uint32_t ch = 0; ch < 8; ++ch)
            for (uint32_t i = 0; i < n; ++i) b.data[ch][b.count + i] = sampleAt(ch, from + i);
        b.count += n;
    }
    int deliver() { return audioconv::deliverSamples(converter->delivery, converter->work_block); }

    Host host;
    AudioConverter* converter = nullptr;
};

// The expected bytes of samples [from, from + n) of the given channels, in one encoder call.
std::vector<uint8_t> encoded(
    uint8_t format, uint8_t bits, std::vector<uint32_t> channels, uint32_t from, uint32_t n) {
    std::vector<std::vector<int32_t>> columns(channels.size());
    const int32_t* sources[8] = {};
    for (size_t k = 0; k < channels.size(); ++k) {
        for (uint32_t i = 0; i < n; ++i) columns[k].push_back(sampleAt(channels[k], from + i));
        sources[k] = columns[k].data();
    }
    const auto count = static_cast<uint8_t>(channels.size());
    std::vector<uint8_t> out(audioConverterSamplesToBytes(n, format, count, bits));
    chosen::codec(format).encode(sources, out.data(), n, count, bits);
    return out;
}

std::vector<uint32_t> callsOf(const RecordingStream& s, StreamCall::Kind kind) {
    std::vector<uint32_t> values;
    for (const StreamCall& c : s.calls)
        if (c.kind == kind) values.push_back(c.value);
    return values;
}

TEST(Deliver, EmptyBlockCallsNoStream) {
    Stage st(makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 400));
    RecordingStream out;
    st.converter->delivery.bufstreams[0] = out.get();
    EXPECT_EQ(st.deliver(), 0);
    EXPECT_TRUE(out.calls.empty());
}

// Stereo 16-bit PCM, chunks of 400 bytes, 250 samples: every turn reserves what is still
// pending, and commit and send_info follow with the bytes written.
TEST(Deliver, TurnsReserveEverythingPendingAndCommitOneChunk) {
    struct Case {
        uint32_t available;
        std::vector<uint32_t> reserves, commits;
    };
    const Case cases[] = {
        {999, {1000, 600, 200}, {400, 400, 200}},
        {100,
         {1000, 900, 800, 700, 600, 500, 400, 300, 200, 100},
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        Stage st(makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 400));
        RecordingStream out;
        out.available = c.available;
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(250, 0);
        ASSERT_EQ(st.deliver(), 0);
        EXPECT_EQ(st.converter->work_block.count, 0u);
        EXPECT_EQ(callsOf(out, StreamCall::kReserve), c.reserves);
        EXPECT_EQ(out.commits, c.commits);
        EXPECT_EQ(callsOf(out, StreamCall::kSendInfo), c.commits);
        for (size_t i = 0; i < out.calls.size(); i += 4) {
            EXPECT_EQ(out.calls[i].kind, StreamCall::kReserve);
            EXPECT_EQ(out.calls[i + 1].kind, StreamCall::kAvailable);
            EXPECT_EQ(out.calls[i + 2].kind, StreamCall::kCommit);
            EXPECT_EQ(out.calls[i + 3].kind, StreamCall::kSendInfo);
            EXPECT_EQ(out.calls[i + 3].code, 983042u);
        }
        EXPECT_EQ(out.bytes, encoded(AUDIO_CONVERTER_PCM, 16, {0, 1}, 0, 250));
        EXPECT_FALSE(out.overflow);
    }
}

// Every format and depth goes through its encoder; the concatenated turns equal one encoding of
// all samples (AES3 aside, whose turns are packets of their own).
TEST(Deliver, DispatchesOnTheOutputFormat) {
    struct Case {
        uint8_t format, bits, channels;
    };
    const Case cases[] = {{AUDIO_CONVERTER_PCM, 8, 1},        {AUDIO_CONVERTER_PCM, 24, 3},
                          {AUDIO_CONVERTER_PCM, 32, 2},       {AUDIO_CONVERTER_PCM_SPLIT, 20, 2},
                          {AUDIO_CONVERTER_PCM_SPLIT, 24, 3}, {AUDIO_CONVERTER_PCM_BE, 20, 1},
                          {AUDIO_CONVERTER_PCM_BE, 16, 2},    {AUDIO_CONVERTER_FLOAT, 32, 2}};
    for (const Case& c : cases) {
        Stage st(makeSettings(c.channels, c.bits, c.format, 48000, 60));
        RecordingStream out;
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(64, 0);
        ASSERT_EQ(st.deliver(), 0);
        std::vector<uint32_t> channels;
        for (uint32_t ch = 0; ch < c.channels; ++ch) channels.push_back(ch);
        EXPECT_EQ(out.bytes, encoded(c.format, c.bits, channels, 0, 64)) << int(c.format);
        for (uint32_t w : out.commits) EXPECT_LE(w, 60u);
    }
}

TEST(Deliver, FloatScaleIsTwoToTheThirtyOneMinusTwo) {
    Stage st(makeSettings(1, 32, AUDIO_CONVERTER_FLOAT, 48000));
    RecordingStream out;
    st.converter->delivery.bufstreams[0] = out.get();
    ASSERT_EQ(
        audioconv::growSampleBlock(st.converter->callbacks, st.converter->work_block, 4, 8), 0);
    const int32_t values[] = {2147483646, (1 << 30) - 1, 0, INT32_MIN};
    std::memcpy(st.converter->work_block.data[0], values, sizeof values);
    st.converter->work_block.count = 4;
    ASSERT_EQ(st.deliver(), 0);
    float got[4];
    ASSERT_EQ(out.bytes.size(), sizeof got);
    std::memcpy(got, out.bytes.data(), sizeof got);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 0.5f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], -1.0f);
}

// AES3: the 4 header bytes come off the chunk limit, so every packet stays inside the area lent
// and inside out_frame_size; the payload never exceeds the 16-bit size field.
TEST(Deliver, Aes3PacketsStayInsideTheAreaAndTheSizeField) {
    {
        Stage st(makeSettings(2, 24, AUDIO_CONVERTER_AES3, 96000, 704));
        RecordingStream out;
        out.available = 704;
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(158, 0);
        ASSERT_EQ(st.deliver(), 0);
        EXPECT_EQ(out.commits, (std::vector<uint32_t>{704, 410}));
        std::vector<uint8_t> expected = encoded(AUDIO_CONVERTER_AES3, 24, {0, 1}, 0, 100);
        const std::vector<uint8_t> second = encoded(AUDIO_CONVERTER_AES3, 24, {0, 1}, 100, 58);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(out.bytes, expected);
        EXPECT_FALSE(out.overflow);
    }
    {
        Stage st(makeSettings(2, 24, AUDIO_CONVERTER_AES3, 96000, 1u << 20));
        RecordingStream out;
        out.available = 600;  // 85 frames would fit without the header; 85 x 7 + 4 = 599
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(200, 0);
        ASSERT_EQ(st.deliver(), 0);
        EXPECT_EQ(out.commits.front(), 4u + 7u * 85u);
        EXPECT_FALSE(out.overflow);
    }
    {
        Stage st(makeSettings(2, 24, AUDIO_CONVERTER_AES3, 96000, 1u << 20));
        RecordingStream out;
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(20000, 0);
        ASSERT_EQ(st.deliver(), 0);
        const uint32_t most = 65535 / 7;  // frames of the largest payload
        EXPECT_EQ(out.commits,
                  (std::vector<uint32_t>{4 + 7 * most, 4 + 7 * most, 4 + 7 * (20000 - 2 * most)}));
        EXPECT_EQ(out.bytes[0], (7 * most) >> 8);
        EXPECT_EQ(out.bytes[1], (7 * most) & 0xFF);
    }
}

// Any stream at index 1 to 7 selects per-channel output: each stream gets its channel alone,
// chunks of out_frame_size / out_channels, and a channel without a stream is dropped.
TEST(Deliver, PerChannelStreamsEachTakeTheirChannel) {
    Stage st(makeSettings(3, 16, AUDIO_CONVERTER_PCM, 48000, 600));
    RecordingStream first, third;
    for (RecordingStream* r : {&first, &third}) {  // room for three channels' chunks
        r->available = 600;
        r->lend_beyond = true;
    }
    st.converter->delivery.bufstreams[0] = first.get();
    st.converter->delivery.bufstreams[2] = third.get();
    st.append(250, 0);
    ASSERT_EQ(st.deliver(), 0);
    EXPECT_EQ(first.bytes, encoded(AUDIO_CONVERTER_PCM, 16, {0}, 0, 250));
    EXPECT_EQ(third.bytes, encoded(AUDIO_CONVERTER_PCM, 16, {2}, 0, 250));
    EXPECT_EQ(first.commits, (std::vector<uint32_t>{200, 200, 100}));
    EXPECT_EQ(callsOf(third, StreamCall::kReserve), (std::vector<uint32_t>{500, 300, 100}));

    Stage only(makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 400));
    RecordingStream second;
    only.converter->delivery.bufstreams[1] = second.get();
    only.append(10, 0);
    // It lends only what is reserved, so its share of that shrinks turn by turn until the last
    // sample no longer fits: the call fails and that sample waits at the front of the block.
    ASSERT_EQ(only.deliver(), 1);
    EXPECT_EQ(second.bytes, encoded(AUDIO_CONVERTER_PCM, 16, {1}, 0, 9));
    EXPECT_EQ(second.commits, (std::vector<uint32_t>{10, 4, 2, 2}));
    EXPECT_EQ(only.converter->work_block.count, 1u);
    EXPECT_EQ(only.converter->work_block.data[1][0], sampleAt(1, 9));
    EXPECT_FALSE(second.overflow);
}

// Per-channel streams that take different amounts: each still receives every sample of its
// channel once, in order, also across a refused reservation and a later call.
TEST(Deliver, PerChannelStreamsOfDifferentPaceLoseAndRepeatNothing) {
    Stage st(makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 4000));
    RecordingStream fast, slow;
    fast.available = 4000;
    slow.available = 30;  // 15 samples a turn
    fast.lend_beyond = slow.lend_beyond = true;
    slow.refuse_at = 4;
    st.converter->delivery.bufstreams[0] = fast.get();
    st.converter->delivery.bufstreams[1] = slow.get();
    st.append(100, 0);
    EXPECT_EQ(st.deliver(), 1);
    // The block keeps what the slow stream has not taken; the fast one is ahead by the rest.
    EXPECT_EQ(st.converter->work_block.count, 100u - slow.bytes.size() / 2);
    EXPECT_EQ(st.converter->delivery.out_lead[0], (fast.bytes.size() - slow.bytes.size()) / 2);
    EXPECT_GT(st.converter->delivery.out_lead[0], 0u);
    st.append(20, 100);
    slow.refuse_at = 0;
    ASSERT_EQ(st.deliver(), 0);
    EXPECT_EQ(fast.bytes, encoded(AUDIO_CONVERTER_PCM, 16, {0}, 0, 120));
    EXPECT_EQ(slow.bytes, encoded(AUDIO_CONVERTER_PCM, 16, {1}, 0, 120));
    EXPECT_EQ(st.converter->delivery.out_lead[0], 0u);
    EXPECT_EQ(st.converter->delivery.out_lead[1], 0u);
}

// No stream, a stream that never has room for one sample, a refused reservation: the stage
// returns 1 without spinning, keeps the undelivered samples at the front of the block, and a
// later call continues exactly where delivery stopped.
TEST(Deliver, FailuresKeepTheUndeliveredSamplesForTheNextCall) {
    {
        Stage st(makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 400));
        st.append(50, 0);
        EXPECT_EQ(st.deliver(), 1);
        EXPECT_EQ(st.converter->work_block.count, 50u);
    }
    {
        Stage st(makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 400));
        RecordingStream out;
        out.available = 3;  // less than one 4-byte frame
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(50, 0);
        EXPECT_EQ(st.deliver(), 1);
        EXPECT_EQ(st.converter->work_block.count, 50u);
        EXPECT_EQ(out.calls.size(), 2u);  // reserve, available, and no commit
        EXPECT_TRUE(out.commits.empty());
    }
    {
        // Per channel, a stream gets its share of what it lends: 3 bytes over two channels
        // hold no 16-bit sample.
        AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 400);
        s.separate_output = 1;
        Stage st(s);
        RecordingStream left, right;
        left.available = right.available = 3;
        st.converter->delivery.bufstreams[0] = left.get();
        st.converter->delivery.bufstreams[1] = right.get();
        st.append(50, 0);
        EXPECT_EQ(st.deliver(), 1);
        EXPECT_EQ(st.converter->work_block.count, 50u);
        EXPECT_EQ(left.calls.size(), 2u);
        EXPECT_TRUE(right.calls.empty());  // the pass ended at the first stream
    }
    {
        Stage st(makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 3));  // frame size too small
        RecordingStream out;
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(5, 0);
        EXPECT_EQ(st.deliver(), 1);
        EXPECT_EQ(st.converter->work_block.count, 5u);
    }
    {
        Stage st(makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 400));
        RecordingStream out;
        out.refuse_at = 1;
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(250, 0);
        EXPECT_EQ(st.deliver(), 1);
        EXPECT_EQ(st.converter->work_block.count, 250u);
        EXPECT_TRUE(out.commits.empty());

        out.refuse_at = 2;  // the second turn of the next call is refused
        out.reserves = 0;
        EXPECT_EQ(st.deliver(), 1);
        EXPECT_EQ(st.converter->work_block.count, 150u);
        EXPECT_EQ(st.converter->work_block.data[0][0], sampleAt(0, 100));
        out.refuse_at = 0;
        st.append(10, 250);
        ASSERT_EQ(st.deliver(), 0);
        EXPECT_EQ(out.bytes, encoded(AUDIO_CONVERTER_PCM, 16, {0, 1}, 0, 260));
    }
}

// PCM_SPLIT and PCM_BE go out in whole pairs: an odd last sample is held at the front of the
// block and leaves with the next call's samples.
TEST(Deliver, PairFormatsHoldAnOddLastSample) {
    for (uint8_t format : {AUDIO_CONVERTER_PCM_SPLIT, AUDIO_CONVERTER_PCM_BE}) {
        Stage st(makeSettings(2, 20, format, 48000, 4096));
        RecordingStream out;
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(7, 0);
        ASSERT_EQ(st.deliver(), 0);
        EXPECT_EQ(st.converter->work_block.count, 1u);
        EXPECT_EQ(st.converter->work_block.data[1][0], sampleAt(1, 6));
        ASSERT_EQ(st.deliver(), 0);  // a lone sample: nothing to do
        EXPECT_EQ(out.commits.size(), 1u);
        st.append(3, 7);
        ASSERT_EQ(st.deliver(), 0);
        EXPECT_EQ(st.converter->work_block.count, 0u);
        EXPECT_EQ(out.bytes, encoded(format, 20, {0, 1}, 0, 10));
    }
}

// A turn reserves the size of every sample still to deliver, the odd one held back included;
// only the whole pairs are committed.
TEST(Deliver, PairFormatsReserveTheHeldSampleToo) {
    const struct {
        uint8_t format, channels, bits;
        uint32_t samples;
        uint32_t reserve, commit;  // bytes
    } rows[] = {
        {AUDIO_CONVERTER_PCM_SPLIT, 1, 16, 3, 6, 4},
        {AUDIO_CONVERTER_PCM_BE, 1, 16, 3, 6, 4},
        {AUDIO_CONVERTER_PCM_BE, 2, 24, 5, 30, 24},
        {AUDIO_CONVERTER_PCM_SPLIT, 2, 20, 7, audioConverterSamplesToBytes(7, 2, 2, 20),
         audioConverterSamplesToBytes(6, 2, 2, 20)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int{row.format} << ", " << row.samples << " samples");
        Stage st(makeSettings(row.channels, row.bits, row.format, 48000, 4096));
        RecordingStream out;
        st.converter->delivery.bufstreams[0] = out.get();
        st.append(row.samples, 0);
        ASSERT_EQ(st.deliver(), 0);
        EXPECT_EQ(callsOf(out, StreamCall::kReserve), (std::vector<uint32_t>{row.reserve}));
        EXPECT_EQ(out.commits, (std::vector<uint32_t>{row.commit}));
        EXPECT_EQ(st.converter->work_block.count, 1u);
    }
}

}  // namespace
