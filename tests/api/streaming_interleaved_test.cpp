// SPDX-License-Identifier: BSD-2-Clause
// Interleaved streaming end to end through the exported calls: the road of one request call by
// call, the carry of partial frames, the mode checks and messages, the end of a stream, and a
// table of conversions whose output equals the stages composed over the whole input, however
// the input is cut into calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/converter.h"
#include "audio_converter.h"
#include "formats/formats.h"
#include "mixing/mixing.h"
#include "recording_host.h"
#include "resample/resampler.h"
#include "chosen_codecs.h"

namespace {

using testing_host::Host;
using testing_host::makeSettings;
using testing_host::RecordingStream;
using testing_host::StreamCall;
using Samples = std::vector<std::vector<int32_t>>;  // per channel

struct Side {
    uint8_t channels, bits, format;
    uint32_t mask, rate;
};

AudioConverterSettings conversion(Side in, Side out, uint32_t frame_size) {
    AudioConverterSettings s = makeSettings(in.channels, in.bits, in.format, in.rate, frame_size);
    s.in_channel_mask = in.mask;
    s.out_channels = out.channels;
    s.out_bits = out.bits;
    s.out_format = out.format;
    s.out_channel_mask = out.mask;
    s.out_sample_rate = out.rate;
    return s;
}

uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Input bytes of about `frames` frames. Integer formats take any bytes; FLOAT gets numbers a
// little beyond full scale; AES3 gets packets of varying size built by its encoder.
std::vector<uint8_t> makeInput(const AudioConverterSettings& s, uint32_t frames, uint32_t seed) {
    std::vector<uint8_t> bytes;
    if (s.in_format == AUDIO_CONVERTER_FLOAT) {
        for (uint32_t i = 0; i < frames * s.in_channels; ++i) {
            const float f = static_cast<float>(nextRandom(seed) % 2401) / 1000.0f - 1.2f;
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
    } else if (s.in_format == AUDIO_CONVERTER_AES3) {
        for (uint32_t done = 0, packet = 1; done < frames;
             done += packet, packet = packet * 3 % 41 + 1) {
            const uint32_t n = std::min(packet, frames - done);
            std::vector<std::vector<int32_t>> columns(s.in_channels);
            const int32_t* src[8] = {};
            for (uint32_t ch = 0; ch < s.in_channels; ++ch) {
                for (uint32_t i = 0; i < n; ++i)
                    columns[ch].push_back(static_cast<int32_t>(nextRandom(seed) << 8));
                src[ch] = columns[ch].data();
            }
            std::vector<uint8_t> p(audioConverterSamplesToBytes(n, 4, s.in_channels, s.in_bits));
            chosen::encodeAes3(src, p.data(), n, s.in_channels, s.in_bits);
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
    } else {
        const uint32_t size = audioConverterSamplesToBytes(frames, s.in_format, s.in_channels,
                                                           s.in_bits) +
                              1;  // a partial frame
        for (uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(nextRandom(seed)));
    }
    return bytes;
}

// The stages composed over the whole input at once: decoded in one go, mixed, and resampled
// by one run of the kernel over the primed input and the 20 zeros of the flush.
Samples composeStages(const AudioConverterSettings& settings, const std::vector<uint8_t>& input) {
    Host host;
    AudioConverter* ref = audioConverterNew(&host.callbacks, &settings);
    EXPECT_NE(ref, nullptr);
    audioconv::DecodeResult decoded{};
    EXPECT_EQ(audioconv::decodeInput(ref->input, ref->callbacks, ref->work_block, input.data(),
                                     static_cast<uint32_t>(input.size()), &decoded),
              0);
    audioconv::mixFrames(ref->mixing, ref->work_block, decoded.frames);
    const audioconv::SampleBlock& work = ref->work_block;
    Samples out(ref->settings.out_channels);
    for (uint32_t ch = 0; ch < out.size(); ++ch) {
        std::vector<int32_t> in(work.data[ch], work.data[ch] + work.count);
        const audioconv::Resampler& rs = ref->resampler;
        if (rs.rs_in_rate == rs.rs_out_rate) {
            out[ch] = in;
            continue;
        }
        const uint64_t total = uint64_t{work.count - rs.rs_history} * rs.rs_up / rs.rs_down;
        in.resize(in.size() + rs.rs_history, 0);
        out[ch].resize(total);
        audioconv::resampleChannel(audioconv::filterView(rs), in.data(),
                                   out[ch].data(), static_cast<uint32_t>(total));
    }
    audioConverterFree(ref);
    return out;
}

std::vector<uint8_t> encodeRange(const AudioConverterSettings& s,
                                 const Samples& samples,
                                 size_t from,
                                 uint32_t n) {
    const int32_t* src[8] = {};
    for (size_t ch = 0; ch < samples.size(); ++ch) src[ch] = samples[ch].data() + from;
    const uint8_t k = s.out_channels;
    std::vector<uint8_t> out(audioConverterSamplesToBytes(n, s.out_format, k, s.out_bits));
    chosen::codec(s.out_format).encode(src, out.data(), n, k, s.out_bits);
    return out;
}

// The stream holds exactly these samples, encoded (AES3: one packet per commit). Pair formats
// end on a zero sample when the count is odd.
void expectDelivered(const RecordingStream& out, const AudioConverterSettings& s, Samples samples) {
    const bool pairs =
        s.out_format == AUDIO_CONVERTER_PCM_SPLIT || s.out_format == AUDIO_CONVERTER_PCM_BE;
    if (pairs && samples[0].size() % 2 != 0)
        for (auto& channel : samples) channel.push_back(0);
    const auto total = static_cast<uint32_t>(samples[0].size());
    EXPECT_FALSE(out.overflow);
    if (s.out_format != AUDIO_CONVERTER_AES3) {
        EXPECT_EQ(out.bytes, encodeRange(s, samples, 0, total));
        return;
    }
    std::vector<uint8_t> expected;
    uint32_t at = 0;
    const uint32_t frame_bytes = s.out_channels * (s.out_bits + 4u) / 8u;
    for (uint32_t w : out.commits) {
        const uint32_t n = std::min((w - 4) / frame_bytes, total - at);
        const std::vector<uint8_t> packet = encodeRange(s, samples, at, n);
        expected.insert(expected.end(), packet.begin(), packet.end());
        at += n;
    }
    EXPECT_EQ(at, total);
    EXPECT_EQ(out.bytes, expected);
}

void expectAllReleased(const Host& host) {
    EXPECT_TRUE(host.allocator.live.empty());
    EXPECT_FALSE(host.allocator.foreign_release);
}

const Side kStereo48{2, 16, AUDIO_CONVERTER_PCM, 0x3, 48000};

// 16-bit stereo PCM at 48 kHz into 24-bit stereo AES3 at 96 kHz, 704-byte chunks, one block of
// 403 bytes: packets of 100 and 58 frames, then 42 at the end, 200 frames for 100.
TEST(StreamingInterleaved, RoadOfOneRequest) {
    Host host;
    const AudioConverterSettings s =
        conversion(kStereo48, {2, 24, AUDIO_CONVERTER_AES3, 0x3, 96000}, 704);
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->resampler.rs_up, 2u);
    EXPECT_EQ(c->resampler.rs_down, 1u);
    EXPECT_EQ(c->resampler.rs_taps, 81u);
    EXPECT_EQ(c->work_block.count, 20u);
    RecordingStream out;
    ASSERT_EQ(audioConverterInit(c, out.get()), 0);
    const std::vector<uint8_t> input = makeInput(s, 100, 7);
    ASSERT_EQ(input.size(), 401u);
    std::vector<uint8_t> block(input.begin(), input.end());
    block.push_back(0x11);
    block.push_back(0x22);  // 403 bytes: 100 frames and 3 bytes of the next

    ASSERT_EQ(audioConverterPutBytes(c, block.data(), 403), 0);
    EXPECT_EQ(c->input.pending_bytes.count, 3u);
    EXPECT_EQ(c->work_block.count, 41u);
    const std::vector<StreamCall> expected_calls = {
        {StreamCall::kReserve, 7 * 158 + 4, 0}, {StreamCall::kAvailable, 7 * 158 + 4, 0},
        {StreamCall::kCommit, 704, 0},          {StreamCall::kSendInfo, 704, 983042},
        {StreamCall::kReserve, 410, 0},         {StreamCall::kAvailable, 410, 0},
        {StreamCall::kCommit, 410, 0},          {StreamCall::kSendInfo, 410, 983042}};
    ASSERT_EQ(out.calls.size(), expected_calls.size());
    for (size_t i = 0; i < expected_calls.size(); ++i) {
        EXPECT_EQ(out.calls[i].kind, expected_calls[i].kind) << i;
        EXPECT_EQ(out.calls[i].value, expected_calls[i].value) << i;
        EXPECT_EQ(out.calls[i].code, expected_calls[i].code) << i;
    }

    ASSERT_EQ(audioConverterDone(c, 0), 0);
    EXPECT_EQ(out.commits, (std::vector<uint32_t>{704, 410, 7 * 42 + 4}));
    expectDelivered(out, c->settings, composeStages(s, input));
    audioConverterFree(c);
    expectAllReleased(host);
}

// The carry: 10 bytes of 16-bit stereo deliver 2 frames and carry 2 bytes in a 12-byte buffer;
// 6 more bytes complete 2 frames and leave nothing. Less than a frame runs the stages with no
// sample. 20-bit PCM_BE counts pairs of frames: 13 bytes give 2 frames and carry 1 byte.
TEST(StreamingInterleaved, CarriesTheBytesOfAnIncompleteFrame) {
    {
        Host host;
        const AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        RecordingStream out;
        ASSERT_EQ(audioConverterInit(c, out.get()), 0);
        const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        ASSERT_EQ(audioConverterPutBytes(c, bytes, 10), 0);
        EXPECT_EQ(out.bytes, std::vector<uint8_t>(bytes, bytes + 8));
        EXPECT_EQ(c->input.pending_bytes.count, 2u);
        EXPECT_EQ(c->input.pending_bytes.capacity, 12u);
        ASSERT_EQ(audioConverterPutBytes(c, bytes + 10, 6), 0);
        EXPECT_EQ(out.bytes, std::vector<uint8_t>(bytes, bytes + 16));
        EXPECT_EQ(c->input.pending_bytes.count, 0u);
        EXPECT_EQ(c->input.pending_bytes.capacity, 12u);

        const size_t calls = out.calls.size();
        ASSERT_EQ(audioConverterPutBytes(c, bytes, 3), 0);  // no whole frame
        EXPECT_EQ(c->input.pending_bytes.count, 3u);
        EXPECT_EQ(out.calls.size(), calls);
        // The end drops an incomplete last frame silently.
        ASSERT_EQ(audioConverterDone(c, 0), 0);
        EXPECT_EQ(out.calls.size(), calls);
        EXPECT_TRUE(host.messages.empty());
        audioConverterFree(c);
        expectAllReleased(host);
    }
    {
        Host host;
        const AudioConverterSettings s = makeSettings(2, 20, AUDIO_CONVERTER_PCM_BE, 48000);
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        RecordingStream out;
        ASSERT_EQ(audioConverterInit(c, out.get()), 0);
        const uint8_t bytes[13] = {0xF1, 0x23, 0x45, 0x01, 0x23, 0x45, 0, 0, 1, 0, 0, 2, 9};
        ASSERT_EQ(audioConverterPutBytes(c, bytes, 13), 0);
        EXPECT_EQ(c->input.pending_bytes.count, 1u);
        // The ignored top nibble is written back as the sign extension.
        const std::vector<uint8_t> expected = {0x01, 0x23, 0x45, 0x01, 0x23, 0x45,
                                               0,    0,    1,    0,    0,    2};
        EXPECT_EQ(out.bytes, expected);
        audioConverterFree(c);
    }
}

// A carry buffer that cannot be had: the call returns 1 with the carry and the work block as
// they were, and the same bytes given again convert as if nothing had happened.
TEST(StreamingInterleaved, CarryAllocationFailureChangesNothing) {
    Host host;
    const AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 44100);
    AudioConverterSettings resampling = s;
    resampling.out_sample_rate = 48000;
    AudioConverter* c = audioConverterNew(&host.callbacks, &resampling);
    RecordingStream out;
    ASSERT_EQ(audioConverterInit(c, out.get()), 0);
    const std::vector<uint8_t> input = makeInput(s, 500, 3);  // 2001 bytes
    ASSERT_EQ(audioConverterPutBytes(c, input.data(), 10), 0);
    const uint32_t held = c->work_block.count;
    host.allocator.fail_at = host.allocator.requests + 1;
    EXPECT_EQ(audioConverterPutBytes(c, input.data() + 10, 1000), 1);
    EXPECT_EQ(c->input.pending_bytes.count, 2u);
    EXPECT_EQ(c->input.pending_bytes.data[1], input[9]);
    EXPECT_EQ(c->work_block.count, held);
    ASSERT_EQ(audioConverterPutBytes(c, input.data() + 10, 1000), 0);
    ASSERT_EQ(audioConverterPutBytes(c, input.data() + 1010, 991), 0);
    ASSERT_EQ(audioConverterDone(c, 0), 0);
    expectDelivered(out, c->settings, composeStages(resampling, input));
    audioConverterFree(c);
    expectAllReleased(host);
}

TEST(StreamingInterleaved, ModeChecksAndNullArguments) {
    EXPECT_EQ(audioConverterInit(nullptr, nullptr), 1);
    EXPECT_EQ(audioConverterPutBytes(nullptr, nullptr, 0), 1);
    EXPECT_EQ(audioConverterDone(nullptr, 0), 1);

    Host host;
    AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);
    s.separate_input = 1;
    s.separate_output = 1;
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    RecordingStream out;
    EXPECT_EQ(audioConverterInit(c, out.get()), 1);
    const uint8_t bytes[8] = {};
    EXPECT_EQ(audioConverterPutBytes(c, bytes, 8), 1);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].format,
              "Cannot initialize converter: mixing separate channels mode and non-separate "
              "channels mode");
    EXPECT_EQ(host.messages[1].format,
              "Cannot converter data: mixing separate channels mode and non-separate channels "
              "mode");
    EXPECT_EQ(c->work_block.capacity, 0u);
    EXPECT_EQ(c->input.pending_bytes.count, 0u);
    audioConverterFree(c);

    Host plain;
    const AudioConverterSettings p = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);
    c = audioConverterNew(&plain.callbacks, &p);
    ASSERT_EQ(audioConverterInit(c, out.get()), 0);
    EXPECT_EQ(audioConverterInit(c, nullptr), 1);
    ASSERT_EQ(plain.messages.size(), 1u);
    EXPECT_EQ(plain.messages[0].format, "Invalid bufstream parameter");
    EXPECT_EQ(c->delivery.bufstreams[0], out.get());
    EXPECT_EQ(audioConverterPutBytes(c, nullptr, 4), 1);
    EXPECT_TRUE(out.calls.empty());
    audioConverterFree(c);
}

// The end of a stream: equal rates call no stream; differing rates deliver the resampler's
// tail, or nothing with discard; a stream that refuses the final delivery does not fail it.
TEST(StreamingInterleaved, DoneDeliversOrDiscardsTheTail) {
    const Side in{2, 16, AUDIO_CONVERTER_PCM, 0x3, 96000};
    const Side out48{2, 16, AUDIO_CONVERTER_PCM, 0x3, 48000};
    struct Case {
        Side out;
        int32_t discard;
        int refuse_at;
        size_t commits_at_done;
    };
    const Case cases[] = {{{2, 16, AUDIO_CONVERTER_PCM, 0x3, 96000}, 0, 0, 0},
                          {{2, 16, AUDIO_CONVERTER_PCM, 0x3, 96000}, 1, 0, 0},
                          {out48, 0, 0, 1},
                          {out48, 7, 0, 0},
                          {out48, 0, 2, 0}};
    for (const Case& k : cases) {
        Host host;
        const AudioConverterSettings s = conversion(in, k.out, 4096);
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        RecordingStream out;
        out.refuse_at = k.refuse_at;
        ASSERT_EQ(audioConverterInit(c, out.get()), 0);
        const std::vector<uint8_t> input = makeInput(s, 100, 5);
        ASSERT_EQ(audioConverterPutBytes(c, input.data(), 400), 0);
        const size_t before = out.commits.size();
        EXPECT_EQ(audioConverterDone(c, k.discard), 0);
        EXPECT_EQ(out.commits.size() - before, k.commits_at_done);
        if (k.commits_at_done != 0) {
            // 50 frames in all for 100: 39 from the run, 11 from the flush.
            EXPECT_EQ(out.bytes.size(), 50u * 4u);
            expectDelivered(out, c->settings, composeStages(s, input));
        }
        if (k.out.rate != in.rate) {
            EXPECT_EQ(c->work_block.count, 0u);
        }
        audioConverterFree(c);
        expectAllReleased(host);
    }
}

// An AES3 header that fails its test: the frames before it are delivered, the call reports and
// returns 1, and the next packet converts again.
TEST(StreamingInterleaved, BadAes3HeaderDeliversWhatCameBefore) {
    Host host;
    const AudioConverterSettings s = conversion({2, 16, AUDIO_CONVERTER_AES3, 0x3, 48000},
                                                {2, 16, AUDIO_CONVERTER_PCM, 0x3, 48000}, 4096);
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    RecordingStream out;
    ASSERT_EQ(audioConverterInit(c, out.get()), 0);
    // One frame (2^16, 0), then a header with the 24-bit size code, then the good frame again.
    const uint8_t good[9] = {0x00, 0x05, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x08};
    std::vector<uint8_t> bytes(good, good + 9);
    bytes.insert(bytes.end(), {0x00, 0x05, 0x00, 0x20, 1, 2, 3, 4, 5});
    EXPECT_EQ(audioConverterPutBytes(c, bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].format, "Cannot convert data: invalid AES3 packet header");
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(audioConverterPutBytes(c, good, 9), 0);
    EXPECT_EQ(out.bytes.size(), 8u);
    EXPECT_EQ(host.messages.size(), 1u);
    audioConverterFree(c);
    expectAllReleased(host);
}

// PCM_SPLIT and PCM_BE output of an odd number of frames: the last one waits for the next
// call and, at the end, goes out with a zero partner; with discard it is dropped.
TEST(StreamingInterleaved, PairOutputHoldsAndPadsTheLastFrame) {
    for (int32_t discard : {0, 1}) {
        Host host;
        const AudioConverterSettings s =
            conversion({1, 16, AUDIO_CONVERTER_PCM, 0x1, 48000},
                       {1, 16, AUDIO_CONVERTER_PCM_BE, 0x1, 48000}, 4096);
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        RecordingStream out;
        ASSERT_EQ(audioConverterInit(c, out.get()), 0);
        const uint8_t bytes[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
        ASSERT_EQ(audioConverterPutBytes(c, bytes, 6), 0);
        EXPECT_EQ(out.bytes, (std::vector<uint8_t>{0x02, 0x01, 0x04, 0x03}));
        ASSERT_EQ(audioConverterPutBytes(c, bytes + 6, 4), 0);
        EXPECT_EQ(out.bytes,
                  (std::vector<uint8_t>{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07}));
        ASSERT_EQ(audioConverterDone(c, discard), 0);
        std::vector<uint8_t> expected = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07};
        if (discard == 0) expected.insert(expected.end(), {0x0A, 0x09, 0x00, 0x00});
        EXPECT_EQ(out.bytes, expected);
        audioConverterFree(c);
        expectAllReleased(host);
    }
}

// A stream that refuses now and then: the refused calls return 1, and the samples they kept go
// out with the following calls, none lost, none twice.
TEST(StreamingInterleaved, RefusedDeliveriesResumeWhereTheyStopped) {
    Host host;
    const AudioConverterSettings s =
        conversion(kStereo48, {2, 24, AUDIO_CONVERTER_PCM, 0x3, 44100}, 96);
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    RecordingStream out;
    ASSERT_EQ(audioConverterInit(c, out.get()), 0);
    const std::vector<uint8_t> input = makeInput(s, 600, 11);
    int refused = 0;
    for (size_t at = 0; at < input.size(); at += 150) {
        out.refuse_at = out.reserves + 3;
        const auto n = static_cast<uint32_t>(std::min<size_t>(150, input.size() - at));
        refused += audioConverterPutBytes(c, input.data() + at, n);
    }
    EXPECT_GT(refused, 0);
    out.refuse_at = 0;
    ASSERT_EQ(audioConverterDone(c, 0), 0);
    expectDelivered(out, c->settings, composeStages(s, input));
    audioConverterFree(c);
    expectAllReleased(host);
}

// Conversions across formats, depths, layouts and rates: the output equals the stages composed
// over the whole input, for every cut of the input into calls.
TEST(StreamingInterleaved, OutputEqualsTheComposedStagesForAnySplit) {
    struct Case {
        Side in, out;
        uint32_t frames;
        bool swap_out_order;
    };
    const Case cases[] = {
        {kStereo48, {2, 24, AUDIO_CONVERTER_AES3, 0x3, 96000}, 403, false},
        {{2, 24, AUDIO_CONVERTER_PCM, 0x3, 44100},
         {2, 16, AUDIO_CONVERTER_PCM, 0x3, 48000},
         301,
         false},
        {{2, 20, AUDIO_CONVERTER_PCM_SPLIT, 0x3, 48000},
         {2, 24, AUDIO_CONVERTER_PCM_BE, 0x3, 48000},
         300,
         false},
        {{1, 20, AUDIO_CONVERTER_PCM_BE, 0x1, 96000},
         {1, 32, AUDIO_CONVERTER_FLOAT, 0x1, 48000},
         300,
         false},
        {{6, 32, AUDIO_CONVERTER_FLOAT, 0x3F, 48000},
         {2, 32, AUDIO_CONVERTER_PCM, 0x3, 48000},
         257,
         false},
        {{4, 16, AUDIO_CONVERTER_AES3, 0x33, 48000},
         {4, 24, AUDIO_CONVERTER_PCM_SPLIT, 0x33, 48000},
         250,
         true},
        {{1, 8, AUDIO_CONVERTER_PCM, 0x1, 32000},
         {2, 16, AUDIO_CONVERTER_PCM, 0x3, 48000},
         301,
         false},
        {kStereo48, {2, 16, AUDIO_CONVERTER_PCM_SPLIT, 0x3, 44100}, 333, false},
        {{8, 24, AUDIO_CONVERTER_PCM, 0xFF, 96000},
         {8, 20, AUDIO_CONVERTER_AES3, 0xFF, 88200},
         150,
         false},
        {kStereo48, {2, 16, AUDIO_CONVERTER_PCM_BE, 0x3, 48000}, 301, false},
        {{2, 16, AUDIO_CONVERTER_PCM_BE, 0x3, 48000},
         {6, 16, AUDIO_CONVERTER_PCM, 0x3F, 32000},
         200,
         false},
    };
    const std::vector<std::vector<uint32_t>> splits = {{}, {1}, {5, 1, 17, 64, 3, 250}, {7}};
    for (const Case& k : cases) {
        AudioConverterSettings s = conversion(k.in, k.out, 256);
        if (k.swap_out_order) {
            s.use_custom_out_order = 1;
            const uint8_t order[8] = {2, 1, 0, 0, 4, 3, 0, 0};
            std::memcpy(s.out_order, order, 8);
        }
        const std::vector<uint8_t> input = makeInput(s, k.frames, k.frames);
        const Samples expected = composeStages(s, input);
        for (const std::vector<uint32_t>& split : splits) {
            SCOPED_TRACE(::testing::Message() << "format " << int(k.in.format) << " -> "
                                              << int(k.out.format) << ", split " << split.size());
            Host host;
            AudioConverter* c = audioConverterNew(&host.callbacks, &s);
            ASSERT_NE(c, nullptr);
            RecordingStream out;
            ASSERT_EQ(audioConverterInit(c, out.get()), 0);
            size_t at = 0;
            for (size_t i = 0; at < input.size(); ++i) {
                const size_t n = split.empty()
                                     ? input.size()
                                     : std::min<size_t>(split[i % split.size()], input.size() - at);
                ASSERT_EQ(audioConverterPutBytes(c, input.data() + at, static_cast<uint32_t>(n)),
                          0);
                at += n;
            }
            ASSERT_EQ(audioConverterDone(c, 0), 0);
            expectDelivered(out, c->settings, expected);
            for (uint32_t w : out.commits) EXPECT_LE(w, 256u);
            EXPECT_TRUE(host.messages.empty());
            audioConverterFree(c);
            expectAllReleased(host);
        }
    }
}

}  // namespace
