// SPDX-License-Identifier: BSD-2-Clause
// The decoder entry points on a real instance: the pending-bytes carry, the AES3 packet budget
// across calls, the bad-header path, one-channel input and the growth failures.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "api/converter.h"
#include "audio_converter.h"
#include "input/input.h"
#include "recording_host.h"
#include "chosen_codecs.h"

namespace {

using audioconv::DecodeResult;
using audioconv::kMaxChannels;
using testing_host::Host;
using testing_host::makeSettings;
using Bytes = std::vector<uint8_t>;

// The input stage of a converter over the converter's own work block and channel buffers.
int decodeInput(AudioConverter& c, const uint8_t* data, uint32_t length, DecodeResult* result) {
    return audioconv::decodeInput(c.input, c.callbacks, c.work_block, data, length, result);
}

int decodeChannelInput(AudioConverter& c,
                       const uint8_t* data,
                       uint32_t length,
                       uint32_t channel,
                       uint32_t* samples) {
    return audioconv::decodeChannelInput(c.input, c.callbacks, c.work_block,
                                         c.channel_buffers[channel], data, length, samples);
}

class Decoder {
  public:
    Decoder(uint8_t channels, uint8_t bits, uint8_t format) {
        AudioConverterSettings s = makeSettings(channels, bits, format, 48000);
        converter_ = audioConverterNew(&host.callbacks, &s);
        EXPECT_NE(converter_, nullptr);
    }
    ~Decoder() {
        audioConverterFree(converter_);
        EXPECT_TRUE(host.allocator.live.empty());
        EXPECT_FALSE(host.allocator.foreign_release);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    AudioConverter& c() { return *converter_; }
    Bytes carry() const {
        const auto& p = converter_->input.pending_bytes;
        return Bytes(p.data, p.data + p.count);
    }

    // One data call as the streaming layer makes it: the carried bytes in front of the new ones,
    // in the carry buffer itself; then the new frames counted as the mixing stage would.
    int put(const Bytes& bytes, DecodeResult* result = nullptr) {
        DecodeResult local{};
        if (result == nullptr) result = &local;
        auto& p = converter_->input.pending_bytes;
        const uint8_t* data = bytes.data();
        uint32_t total = static_cast<uint32_t>(bytes.size());
        if (p.count != 0) {
            total += p.count;
            if (p.capacity < total) {
                auto* grown = static_cast<uint8_t*>(host.callbacks.allocate(&host, total));
                std::memcpy(grown, p.data, p.count);
                host.callbacks.release(&host, p.data);
                p.data = grown;
                p.capacity = total;
            }
            if (!bytes.empty()) std::memcpy(p.data + p.count, bytes.data(), bytes.size());
            data = p.data;
        }
        const int r = decodeInput(*converter_, data, total, result);
        if (r == 0) converter_->work_block.count += result->frames;
        return r;
    }

    // Channel ch of the work block, all counted samples.
    std::vector<int32_t> samples(unsigned ch) const {
        const auto& w = converter_->work_block;
        return std::vector<int32_t>(w.data[ch], w.data[ch] + w.count);
    }

    Host host;

  private:
    AudioConverter* converter_ = nullptr;
};


// Encodes one AES3 packet of the given frames (frames[i][ch]) with the library's encoder.
Bytes aes3Packet(const std::vector<std::vector<int32_t>>& frames, uint32_t channels, uint32_t bits) {
    std::vector<std::vector<int32_t>> planes(channels);
    for (const auto& f : frames)
        for (uint32_t ch = 0; ch < channels; ++ch) planes[ch].push_back(f[ch]);
    const int32_t* src[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) src[ch] = planes[ch].data();
    const uint32_t n = static_cast<uint32_t>(frames.size());
    Bytes out(4 + channels * n * (bits + 4) / 8);
    chosen::encodeAes3(src, out.data(), n, channels, bits);
    return out;
}

// A header announcing `payload` bytes for stereo 16-bit.
Bytes header16(uint16_t payload) {
    return {static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload), 0x00, 0x00};
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DecodeInput, PcmCarriesTheStartOfAnIncompleteFrame) {
    Decoder d(2, 16, AUDIO_CONVERTER_PCM);
    Bytes bytes(403);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    DecodeResult r{};
    ASSERT_EQ(d.put(bytes, &r), 0);
    EXPECT_EQ(r.frames, 100u);
    EXPECT_FALSE(r.bad_aes3_header);
    EXPECT_EQ(d.carry(), (Bytes{0x90, 0x91, 0x92}));
    EXPECT_EQ(d.c().input.pending_bytes.capacity, 406u);  // total + left
    EXPECT_EQ(d.samples(1)[99], static_cast<int32_t>(0x8F8E0000u));

    // The carried bytes complete a frame; the tail moves to the start of the carry buffer.
    ASSERT_EQ(d.put({0xAA, 0x01, 0x02, 0x03, 0x04, 0x05}, &r), 0);
    EXPECT_EQ(r.frames, 2u);
    EXPECT_EQ(d.carry(), (Bytes{0x05}));
    EXPECT_EQ(d.samples(0)[100], static_cast<int32_t>(0x91900000u));
    EXPECT_EQ(d.samples(1)[100], static_cast<int32_t>(0xAA920000u));
    EXPECT_EQ(d.samples(0)[101], 0x02010000);
    EXPECT_EQ(d.samples(1)[101], 0x04030000);

    ASSERT_EQ(d.put({0x06, 0x07, 0x08}, &r), 0);
    EXPECT_EQ(r.frames, 1u);
    EXPECT_TRUE(d.carry().empty());
    EXPECT_EQ(d.samples(0)[102], 0x06050000);
}

TEST(DecodeInput, NewFramesGoBehindTheCountWhichStaysAsItWas) {
    Decoder d(1, 8, AUDIO_CONVERTER_PCM);
    ASSERT_EQ(d.put({0x81, 0x82}), 0);
    DecodeResult r{};
    const Bytes more = {0x7F, 0x80, 0x00};
    ASSERT_EQ(decodeInput(d.c(), more.data(), 3, &r), 0);
    EXPECT_EQ(r.frames, 3u);
    EXPECT_EQ(d.c().work_block.count, 2u);
    EXPECT_EQ(d.c().work_block.capacity, 5u);
    const int32_t* w = d.c().work_block.data[0];
    EXPECT_EQ(std::vector<int32_t>(w, w + 5),
              (std::vector<int32_t>{1 << 24, 2 << 24, -1 << 24, 0, INT32_MIN}));
    // All eight arrays grow, whatever the channel count.
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) EXPECT_NE(d.c().work_block.data[ch], nullptr);
}

TEST(DecodeInput, PcmBe20BitWaitsForAPairOfFrames) {
    Decoder d(2, 20, AUDIO_CONVERTER_PCM_BE);
    Bytes bytes = {0x01, 0x23, 0x45, 0xF1, 0x23, 0x45, 0x00, 0x00, 0x01, 0x0F, 0xFF, 0xFF,
                   0x01, 0x00, 0x00, 0x02, 0x00, 0x00};
    DecodeResult r{};
    ASSERT_EQ(d.put(bytes, &r), 0);
    EXPECT_EQ(r.frames, 2u);
    EXPECT_EQ(d.carry(), Bytes(bytes.begin() + 12, bytes.end()));  // one whole frame waits
    EXPECT_EQ(d.samples(0), (std::vector<int32_t>{0x12345000, 0x00001000}));
    EXPECT_EQ(d.samples(1), (std::vector<int32_t>{0x12345000, -4096}));
    ASSERT_EQ(d.put({0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x05}, &r), 0);
    EXPECT_EQ(r.frames, 2u);
    EXPECT_EQ(d.carry(), (Bytes{0x05}));
    EXPECT_EQ(d.samples(0), (std::vector<int32_t>{0x12345000, 0x00001000, 0x10000000, 0x30000000}));
}

TEST(DecodeInput, Aes3PacketWholeOrSplitAfterTwoBytes) {
    const Bytes packet = aes3Packet({{1 << 16, -1 << 16}, {INT32_MIN, INT32_MAX}}, 2, 16);
    ASSERT_EQ(packet.size(), 14u);
    ASSERT_EQ(Bytes(packet.begin(), packet.begin() + 4), header16(10));
    const std::vector<int32_t> left = {1 << 16, INT32_MIN};
    const std::vector<int32_t> right = {-1 << 16, 0x7FFF0000};
    {
        Decoder d(2, 16, AUDIO_CONVERTER_AES3);
        DecodeResult r{};
        ASSERT_EQ(d.put(packet, &r), 0);
        EXPECT_EQ(r.frames, 2u);
        EXPECT_TRUE(d.carry().empty());
        EXPECT_EQ(d.c().input.aes3_bytes_left, 0);
        EXPECT_EQ(d.samples(0), left);
        EXPECT_EQ(d.samples(1), right);
    }
    {
        Decoder d(2, 16, AUDIO_CONVERTER_AES3);
        DecodeResult r{};
        ASSERT_EQ(d.put(Bytes(packet.begin(), packet.begin() + 2), &r), 0);
        EXPECT_EQ(r.frames, 0u);
        EXPECT_EQ(d.carry(), (Bytes{0x00, 0x0A}));
        ASSERT_EQ(d.put(Bytes(packet.begin() + 2, packet.end()), &r), 0);
        EXPECT_EQ(r.frames, 2u);
        EXPECT_TRUE(d.carry().empty());
        EXPECT_EQ(d.samples(0), left);
        EXPECT_EQ(d.samples(1), right);
    }
}

TEST(DecodeInput, Aes3HeaderIsConsumedBeforeAPartialFrame) {
    Decoder d(2, 16, AUDIO_CONVERTER_AES3);
    DecodeResult r{};
    ASSERT_EQ(d.put(header16(10) + Bytes{0x11, 0x22, 0x33}, &r), 0);
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(d.c().input.aes3_bytes_left, 10);
    EXPECT_EQ(d.carry(), (Bytes{0x11, 0x22, 0x33}));

    // A header completed from the carry and followed by more of a long frame than the header's
    // size: the tail moves over itself to the start of the buffer.
    Decoder wide(8, 24, AUDIO_CONVERTER_AES3);
    const Bytes packet = aes3Packet({{1 << 8, 2 << 8, 3 << 8, 4 << 8, 5 << 8, 6 << 8, 7 << 8, 8 << 8}}, 8, 24);
    ASSERT_EQ(wide.put(Bytes(packet.begin(), packet.begin() + 2), &r), 0);
    ASSERT_EQ(wide.put(Bytes(packet.begin() + 2, packet.begin() + 14), &r), 0);
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(wide.c().input.aes3_bytes_left, 28);
    EXPECT_EQ(wide.carry(), Bytes(packet.begin() + 4, packet.begin() + 14));
    ASSERT_EQ(wide.put(Bytes(packet.begin() + 14, packet.end()), &r), 0);
    EXPECT_EQ(r.frames, 1u);
    EXPECT_EQ(wide.samples(7), (std::vector<int32_t>{8 << 8}));
}

// Budgets that end inside a frame, a packet with payload 0 and a packet followed by more: the
// stream gives the same samples whether it comes in one call, in two calls split at any byte, or
// byte by byte.
TEST(DecodeInput, Aes3SplitAnywhereGivesTheSameSamples) {
    struct Layout {
        uint8_t channels, bits;
    };
    for (const Layout l : {Layout{2, 16}, Layout{4, 20}, Layout{8, 24}, Layout{6, 16}}) {
        SCOPED_TRACE(testing::Message() << int{l.channels} << " channels, " << int{l.bits} << " bits");
        std::vector<std::vector<int32_t>> frames;
        uint32_t x = 12345;
        for (int i = 0; i < 7; ++i) {
            std::vector<int32_t> f(l.channels);
            for (auto& v : f) {
                x = x * 1664525u + 1013904223u;
                v = static_cast<int32_t>(x & ~((1u << (32 - l.bits)) - 1));
            }
            frames.push_back(f);
        }
        using F = std::vector<std::vector<int32_t>>;
        Bytes empty = aes3Packet({}, l.channels, l.bits);  // payload 0: a header follows directly
        Bytes two = aes3Packet(F(frames.begin(), frames.begin() + 2), l.channels, l.bits);
        // A budget of one byte less than two frames: the second frame is still decoded whole and
        // a header is due right after it.
        Bytes short_budget = aes3Packet(F(frames.begin() + 2, frames.begin() + 4), l.channels, l.bits);
        const uint32_t payload = (short_budget[0] << 8 | short_budget[1]) - 1;
        short_budget[0] = static_cast<uint8_t>(payload >> 8);
        short_budget[1] = static_cast<uint8_t>(payload);
        Bytes three = aes3Packet(F(frames.begin() + 4, frames.end()), l.channels, l.bits);
        const Bytes stream = two + empty + empty + short_budget + three + empty;

        Decoder whole(l.channels, l.bits, AUDIO_CONVERTER_AES3);
        DecodeResult r{};
        ASSERT_EQ(whole.put(stream, &r), 0);
        EXPECT_EQ(r.frames, 7u);
        EXPECT_TRUE(whole.carry().empty());
        EXPECT_EQ(whole.c().input.aes3_bytes_left, 0);
        for (unsigned ch = 0; ch < l.channels; ++ch)
            for (unsigned i = 0; i < 7; ++i) ASSERT_EQ(whole.samples(ch)[i], frames[i][ch]);

        for (size_t cut = 0; cut <= stream.size(); ++cut) {
            Decoder split(l.channels, l.bits, AUDIO_CONVERTER_AES3);
            ASSERT_EQ(split.put(Bytes(stream.begin(), stream.begin() + cut)), 0);
            ASSERT_EQ(split.put(Bytes(stream.begin() + cut, stream.end())), 0);
            ASSERT_TRUE(split.carry().empty()) << "cut at " << cut;
            ASSERT_EQ(split.c().input.aes3_bytes_left, 0) << "cut at " << cut;
            for (unsigned ch = 0; ch < l.channels; ++ch)
                ASSERT_EQ(split.samples(ch), whole.samples(ch)) << "cut at " << cut;
        }
        Decoder bytewise(l.channels, l.bits, AUDIO_CONVERTER_AES3);
        for (uint8_t b : stream) ASSERT_EQ(bytewise.put({b}), 0);
        for (unsigned ch = 0; ch < l.channels; ++ch) EXPECT_EQ(bytewise.samples(ch), whole.samples(ch));
    }
}

TEST(DecodeInput, Aes3BudgetRunningOutInsideAFrameMakesAHeaderDue) {
    Decoder d(2, 16, AUDIO_CONVERTER_AES3);
    // Budget 3 for a 5-byte frame: the frame is decoded whole, the budget goes to -2, and the
    // following bytes must be a header.
    DecodeResult r{};
    ASSERT_EQ(d.put(header16(3) + Bytes{0x80, 0x00, 0x80, 0x00, 0x08}, &r), 0);
    EXPECT_EQ(r.frames, 1u);
    EXPECT_EQ(d.c().input.aes3_bytes_left, -2);
    ASSERT_EQ(d.put({0x00, 0x05, 0x00, 0x10, 0x80}, &r), 0);  // a 20-bit header: refused
    EXPECT_TRUE(r.bad_aes3_header);
}

TEST(DecodeInput, Aes3BadHeaderDropsTheRestOfTheCallAndRecovers) {
    const Bytes good = aes3Packet({{1 << 16, 2 << 16}, {3 << 16, 4 << 16}}, 2, 16);
    struct Case {
        const char* what;
        Bytes header;
    };
    const Case cases[] = {
        {"24-bit size code", {0x00, 0x0A, 0x00, 0x20}},
        {"4-channel code", {0x00, 0x0A, 0x40, 0x00}},
        {"alignment bits", {0x00, 0x0A, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoder d(2, 16, AUDIO_CONVERTER_AES3);
        DecodeResult r{};
        // Bytes of a partial frame wait in the carry, so the bad header is met inside it.
        ASSERT_EQ(d.put(Bytes(good.begin(), good.begin() + 12), &r), 0);
        EXPECT_EQ(r.frames, 1u);
        ASSERT_EQ(d.put(Bytes(good.begin() + 12, good.end()) + c.header + good, &r), 0);
        EXPECT_TRUE(r.bad_aes3_header);
        EXPECT_EQ(r.frames, 1u);  // the frame before the bad header still counts
        EXPECT_TRUE(d.carry().empty());
        EXPECT_EQ(d.c().input.aes3_bytes_left, 0);
        // The next call starts with a header and decodes as usual.
        ASSERT_EQ(d.put(good, &r), 0);
        EXPECT_FALSE(r.bad_aes3_header);
        EXPECT_EQ(r.frames, 2u);
        EXPECT_EQ(d.samples(0), (std::vector<int32_t>{1 << 16, 3 << 16, 1 << 16, 3 << 16}));
    }
}

TEST(DecodeInput, Aes3ChannelIdentificationIsNotExamined) {
    Decoder d(2, 16, AUDIO_CONVERTER_AES3);
    DecodeResult r{};
    ASSERT_EQ(d.put({0x00, 0x05, 0x3F, 0xC0, 0x80, 0x00, 0x80, 0x00, 0x08}, &r), 0);
    EXPECT_FALSE(r.bad_aes3_header);
    EXPECT_EQ(r.frames, 1u);
    EXPECT_EQ(d.samples(0)[0], 1 << 16);
}

TEST(DecodeInput, WorkBlockGrowthFailureChangesNothing) {
    for (uint8_t format : {AUDIO_CONVERTER_PCM, AUDIO_CONVERTER_AES3}) {
        Decoder d(2, 16, format);
        ASSERT_EQ(d.put({0x00, 0x01, 0x80}), 0);  // three bytes wait in the carry
        const Bytes carried = d.carry();
        d.host.allocator.fail_at = d.host.allocator.requests + 1;
        const Bytes bytes = header16(10) + Bytes(16, 0x11);
        DecodeResult r{};
        EXPECT_EQ(decodeInput(d.c(), bytes.data(), 20, &r), 1);
        EXPECT_EQ(d.c().work_block.capacity, 0u);
        EXPECT_EQ(d.c().work_block.count, 0u);
        EXPECT_EQ(d.carry(), carried);
        EXPECT_EQ(d.c().input.aes3_bytes_left, 0);
    }
}

TEST(DecodeInput, CarryGrowthFailureChangesNothing) {
    for (uint8_t format : {AUDIO_CONVERTER_PCM, AUDIO_CONVERTER_AES3}) {
        Decoder d(2, 16, format);
        // Room for the frames, so the carry is the first allocation of the next call.
        ASSERT_EQ(d.put(Bytes(40, 0)), 0);
        d.c().work_block.count = 0;
        d.host.allocator.fail_at = d.host.allocator.requests + 1;
        const Bytes bytes = header16(10) + Bytes{0x80, 0x00, 0x80};
        DecodeResult r{};
        EXPECT_EQ(decodeInput(d.c(), bytes.data(), 7, &r), 1);
        EXPECT_EQ(d.c().work_block.count, 0u);
        EXPECT_EQ(d.c().input.pending_bytes.count, 0u);
        EXPECT_EQ(d.c().input.pending_bytes.data, nullptr);
        EXPECT_EQ(d.c().input.aes3_bytes_left, 0);  // the header's budget is not kept either
        d.host.allocator.fail_at = 0;
        ASSERT_EQ(decodeInput(d.c(), bytes.data(), 7, &r), 0);
        EXPECT_EQ(d.c().input.pending_bytes.count, 3u);
    }
}

struct ChannelCase {
    uint8_t format, bits;
    Bytes bytes;
    std::vector<int32_t> expected;
};

TEST(DecodeChannelInput, WholeSamplesOfOneChannelAndTheRestDropped) {
    const ChannelCase cases[] = {
        {AUDIO_CONVERTER_PCM, 16, {0x34, 0x12, 0xFF, 0xFF, 0x77}, {0x12340000, -1 << 16}},
        {AUDIO_CONVERTER_PCM, 8, {0x80, 0x00, 0xFF}, {0, INT32_MIN, 127 << 24}},
        {AUDIO_CONVERTER_PCM_SPLIT, 20, {0x23, 0x45, 0xBC, 0xDE, 0xA1}, {0x12345000, static_cast<int32_t>(0xABCDE000u)}},
        {AUDIO_CONVERTER_PCM_SPLIT, 20, {0x23, 0x45, 0xBC, 0xDE}, {}},
        {AUDIO_CONVERTER_PCM_BE, 20, {0xF1, 0x23, 0x45, 0x0F, 0xFF, 0xFF, 0x12}, {0x12345000, -4096}},
        {AUDIO_CONVERTER_PCM_BE, 24, {0x12, 0x34, 0x56, 0x80, 0x00, 0x00, 0x01, 0x02, 0x03}, {0x12345600, INT32_MIN}},
        {AUDIO_CONVERTER_FLOAT, 32, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF, 0x00}, {2147483646, -2147483646}},
        // No channel-count code for a single channel: no header passes, no sample comes out.
        {AUDIO_CONVERTER_AES3, 16, {0x00, 0x05, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x08}, {}},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int{c.format} << ", " << int{c.bits}
                                        << " bits, " << c.bytes.size() << " bytes");
        Decoder d(2, c.bits, c.format);
        uint32_t n = 99;
        ASSERT_EQ(decodeChannelInput(d.c(), c.bytes.data(),
                                                static_cast<uint32_t>(c.bytes.size()), 1, &n), 0);
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(d.c().channel_buffers[1].count, c.expected.size());
        const int32_t* got = d.c().channel_buffers[1].data;
        if (!c.expected.empty()) {
            EXPECT_EQ(std::vector<int32_t>(got, got + n), c.expected);
        }
        EXPECT_EQ(d.c().channel_buffers[0].count, 0u);
    }
}

TEST(DecodeChannelInput, AppendsBehindTheCountAndGrowsExactly) {
    Decoder d(2, 16, AUDIO_CONVERTER_PCM);
    uint32_t n = 0;
    const Bytes first = {0x01, 0x00, 0x02, 0x00, 0x03};
    ASSERT_EQ(decodeChannelInput(d.c(), first.data(), 5, 7, &n), 0);
    EXPECT_EQ(d.c().channel_buffers[7].capacity, 2u);
    EXPECT_EQ(d.c().work_block.capacity, 2u);
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) EXPECT_NE(d.c().work_block.data[ch], nullptr);
    const Bytes second = {0x04, 0x00, 0x05, 0x00, 0x06, 0x00};
    ASSERT_EQ(decodeChannelInput(d.c(), second.data(), 6, 7, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(d.c().channel_buffers[7].count, 5u);
    EXPECT_EQ(d.c().channel_buffers[7].capacity, 5u);
    EXPECT_EQ(d.c().work_block.capacity, 3u);  // the largest call so far
    const int32_t* got = d.c().channel_buffers[7].data;
    EXPECT_EQ(std::vector<int32_t>(got, got + 5),
              (std::vector<int32_t>{1 << 16, 2 << 16, 4 << 16, 5 << 16, 6 << 16}));
}

TEST(DecodeChannelInput, RefusalsChangeNothing) {
    Decoder d(2, 16, AUDIO_CONVERTER_PCM);
    uint32_t n = 0;
    const Bytes bytes = {0x01, 0x00, 0x02, 0x00};
    ASSERT_EQ(decodeChannelInput(d.c(), bytes.data(), 4, 0, &n), 0);

    // The first allocation (the work block) or the second (the channel's array) fails.
    for (uint64_t failing = 1; failing <= 2; ++failing) {
        const Bytes more(12, 0x10);
        d.host.allocator.fail_at = d.host.allocator.requests + (failing == 1 ? 1 : 9);
        int32_t* const before = d.c().channel_buffers[0].data;
        EXPECT_EQ(decodeChannelInput(d.c(), more.data(), 12, 0, &n), 1);
        EXPECT_EQ(d.c().channel_buffers[0].data, before);
        EXPECT_EQ(d.c().channel_buffers[0].capacity, 2u);
        EXPECT_EQ(d.c().channel_buffers[0].count, 2u);
        EXPECT_EQ(d.c().channel_buffers[0].data[1], 2 << 16);
    }
}

TEST(DecodeChannelInput, CountsHugeCallsWithoutWrapping) {
    Decoder d(1, 16, AUDIO_CONVERTER_PCM);
    d.host.allocator.fail_at = d.host.allocator.requests + 1;  // nothing is read past the refusal
    const uint8_t byte = 0;
    uint32_t n = 0;
    EXPECT_EQ(decodeChannelInput(d.c(), &byte, 0x20000002u, 0, &n), 1);
    EXPECT_EQ(d.host.allocator.sizes.back(), uint64_t{0x10000001u} * 4);
}

}  // namespace
