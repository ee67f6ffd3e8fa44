// SPDX-License-Identifier: BSD-2-Clause
// Long streams: an hour of 8-channel audio at 192 kHz, generated on the fly and fed in random
// small calls, converts completely and exactly, and the library's memory (measured through the
// counting allocator) stays bounded by what the largest call needs, not by the stream's length.
//
// The length is an hour in optimised builds; sanitizer and debug builds run a shorter stream
// (the bound does not depend on it), and AUDIOCONVERTER_LONG_STREAM_SECONDS sets it explicitly.
// The resampled and separate-channel streams, which cost more per second, run a tenth and a
// thirtieth of that.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "api/converter.h"
#include "audio_converter.h"
#include "recording_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define LONG_STREAM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LONG_STREAM_SANITIZED 1
#endif
#endif

namespace {

using testing_host::Host;
using testing_host::makeSettings;

uint64_t streamSeconds() {
    if (const char* env = std::getenv("AUDIOCONVERTER_LONG_STREAM_SECONDS"))
        return std::strtoull(env, nullptr, 10);
#if defined(LONG_STREAM_SANITIZED) || !defined(NDEBUG)
    return 30;
#else
    return 3600;
#endif
}

constexpr uint32_t kRate = 192000;
constexpr uint32_t kLargestCall = 4096;

// The input bytes: a fixed pattern whose length is prime, so its phase against the frames
// keeps moving. Byte i of the stream is pattern()[i % size].
const std::vector<uint8_t>& pattern() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(1000003);
        uint32_t x = 12345;
        for (uint8_t& v : b) {
            x = x * 1103515245u + 12345u;
            v = static_cast<uint8_t>(x >> 16);
        }
        return b;
    }();
    return bytes;
}

void patternAt(uint64_t offset, uint8_t* out, size_t n) {
    const auto& p = pattern();
    size_t at = static_cast<size_t>(offset % p.size());
    while (n > 0) {
        const size_t run = std::min(n, p.size() - at);
        std::memcpy(out, p.data() + at, run);
        out += run;
        n -= run;
        at = 0;
    }
}

// A bufstream that keeps nothing: it counts what it receives and, when asked, compares it with
// the input pattern.
struct CountingStream {
    CountingStream() {
        record.available_bytes = [](AudioConverterBufstream* s) { return of(s).lent; };
        record.reserve_bytes = [](AudioConverterBufstream* s, uint32_t size) {
            CountingStream& c = of(s);
            (void)size;
            c.lent = c.turn;  // the whole area: a per-channel stream is offered only a share
            if (c.area.size() < c.lent) c.area.resize(c.lent);
            return c.area.data();
        };
        record.commit_bytes = [](AudioConverterBufstream* s, uint32_t written) {
            CountingStream& c = of(s);
            if (written > c.lent) c.overflow = true;
            if (c.check_pattern) {
                std::vector<uint8_t>& want = c.expected;
                want.resize(written);
                patternAt(c.received, want.data(), written);
                if (std::memcmp(want.data(), c.area.data(), written) != 0) c.mismatch = true;
            }
            c.received += written;
            return 0;
        };
        record.send_info = [](AudioConverterBufstream*, uint32_t, uint32_t, void*, uint32_t) {
            return 0;
        };
    }
    static CountingStream& of(AudioConverterBufstream* s) {
        return *reinterpret_cast<CountingStream*>(s);
    }

    AudioConverterBufstream record{};  // first: the library's pointer is ours
    uint32_t turn = 1u << 20;
    uint32_t lent = 0;
    bool check_pattern = false;
    bool overflow = false;
    bool mismatch = false;
    uint64_t received = 0;
    std::vector<uint8_t> area;
    std::vector<uint8_t> expected;
};

// Call sizes: the largest first, then random sizes from 1 byte up to it.
struct CallSizes {
    uint32_t state = 99;
    bool first = true;
    uint32_t next() {
        if (first) {
            first = false;
            return kLargestCall;
        }
        state = state * 1664525u + 1013904223u;
        return 1 + (state >> 8) % kLargestCall;
    }
};

// What the instance may hold for calls of at most `largest` bytes: the record, the primed
// arrays and the filter, and a fixed multiple of the largest call.
uint64_t memoryBound(const AudioConverterSettings& s, uint32_t largest) {
    uint64_t filter = 0;
    if (s.out_sample_rate != 0 && s.out_sample_rate != s.in_sample_rate) {
        uint32_t a = s.in_sample_rate, b = s.out_sample_rate;
        while (b != 0) std::swap(a, b), b %= a;
        filter = (40ull * (s.out_sample_rate / a) + 1) * 8;
    }
    return sizeof(AudioConverter) + 8 * 800 + filter + 64ull * largest;
}

// Feeds `bytes` interleaved input bytes in random small calls; checks the memory at a tenth of
// the stream and at its end.
void feedInterleaved(AudioConverter* c, Host& host, uint64_t bytes, uint64_t* peak_early) {
    std::vector<uint8_t> buffer(kLargestCall);
    CallSizes sizes;
    for (uint64_t at = 0; at < bytes;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes.next(), bytes - at));
        patternAt(at, buffer.data(), n);
        ASSERT_EQ(audioConverterPutBytes(c, buffer.data(), n), 0) << "at byte " << at;
        at += n;
        if (*peak_early == 0 && at >= bytes / 10) *peak_early = host.allocator.peak_bytes;
    }
}

TEST(LongStream, HourOfEightChannels192kHzConvertsExactlyInBoundedMemory) {
    const uint64_t seconds = streamSeconds();
    const uint64_t frames = seconds * kRate;
    Host host;
    AudioConverterSettings s = makeSettings(8, 8, AUDIO_CONVERTER_PCM, kRate, 4096);
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    CountingStream out;
    out.check_pattern = true;  // unchanged format: the output is the input
    ASSERT_EQ(audioConverterInit(c, &out.record), 0);
    uint64_t peak_early = 0;
    feedInterleaved(c, host, frames * 8, &peak_early);
    EXPECT_EQ(audioConverterDone(c, 0), 0);
    EXPECT_EQ(out.received, frames * 8);
    EXPECT_FALSE(out.mismatch);
    EXPECT_FALSE(out.overflow);
    const uint64_t peak = host.allocator.peak_bytes;
    EXPECT_LE(peak, memoryBound(s, kLargestCall));
    EXPECT_LE(peak - peak_early, 64u * 1024) << "memory grew with the stream's length";
    audioConverterFree(c);
    EXPECT_TRUE(host.allocator.live.empty());
}

TEST(LongStream, ResampledStreamKeepsItsMemoryAndItsFrameCount) {
    // 192 kHz to 48 kHz and to 44.1 kHz: the frames out are floor(S x L / M) for S frames in,
    // whatever the calls, and the memory stays what the largest call needs.
    const uint64_t seconds = std::clamp<uint64_t>(streamSeconds() / 10, 2, 360);
    for (uint32_t out_rate : {48000u, 44100u}) {
        SCOPED_TRACE(out_rate);
        const uint64_t frames = seconds * kRate;
        Host host;
        AudioConverterSettings s = makeSettings(8, 16, AUDIO_CONVERTER_PCM, kRate, 8192);
        s.out_sample_rate = out_rate;
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        ASSERT_NE(c, nullptr);
        CountingStream out;
        ASSERT_EQ(audioConverterInit(c, &out.record), 0);
        uint64_t peak_early = 0;
        feedInterleaved(c, host, frames * 16, &peak_early);
        EXPECT_EQ(audioConverterDone(c, 0), 0);
        const uint64_t up = out_rate == 48000 ? 1 : 147, down = out_rate == 48000 ? 4 : 640;
        EXPECT_EQ(out.received, frames * up / down * 16);
        EXPECT_FALSE(out.overflow);
        const uint64_t peak = host.allocator.peak_bytes;
        EXPECT_LE(peak, memoryBound(s, kLargestCall));
        EXPECT_LE(peak - peak_early, 64u * 1024);
        audioConverterFree(c);
        EXPECT_TRUE(host.allocator.live.empty());
    }
}

TEST(LongStream, SeparateChannelsToSeparateStreamsStayBounded) {
    // Every round gives each channel the same number of samples, cut into calls differently
    // per channel; the buffers then hold at most a round's lag.
    const uint64_t seconds = std::clamp<uint64_t>(streamSeconds() / 30, 2, 120);
    const uint64_t samples = seconds * kRate;
    Host host;
    AudioConverterSettings s = makeSettings(8, 16, AUDIO_CONVERTER_PCM, kRate, 8192);
    s.separate_input = 1;
    s.separate_output = 1;
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    CountingStream out[8];
    for (int ch = 0; ch < 8; ++ch)
        ASSERT_EQ(audioConverterInitChannel(c, &out[ch].record, ch), 0);
    std::vector<uint8_t> buffer(kLargestCall);
    CallSizes sizes;
    uint64_t peak_early = 0;
    for (uint64_t at = 0; at < samples;) {
        const uint32_t round =
            static_cast<uint32_t>(std::min<uint64_t>(sizes.next() / 2, samples - at));
        for (uint8_t ch = 0; ch < 8; ++ch) {
            // Two calls per channel, cut at a place that depends on the channel.
            const uint32_t cut = round * (ch + 1) / 9;
            for (auto [from, to] : {std::pair{0u, cut}, std::pair{cut, round}}) {
                patternAt((at + from) * 2 + ch, buffer.data(), (to - from) * 2u);
                ASSERT_EQ(audioConverterPutBytesOneChannel(c, buffer.data(), (to - from) * 2u, ch),
                          0);
            }
        }
        at += round;
        if (peak_early == 0 && at >= samples / 10) peak_early = host.allocator.peak_bytes;
    }
    EXPECT_EQ(audioConverterDone(c, 0), 0);
    for (const CountingStream& o : out) {
        EXPECT_EQ(o.received, samples * 2);
        EXPECT_FALSE(o.overflow);
    }
    const uint64_t peak = host.allocator.peak_bytes;
    EXPECT_LE(peak, memoryBound(s, kLargestCall) + 8ull * 4 * kLargestCall);
    EXPECT_LE(peak - peak_early, 64u * 1024);
    audioConverterFree(c);
    EXPECT_TRUE(host.allocator.live.empty());
}

}  // namespace
