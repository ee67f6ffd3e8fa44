// SPDX-License-Identifier: BSD-2-Clause
// Every integer format at every depth and channel count: the encoder writes exactly the bytes the
// size function counts, and decoding them gives back the top bits of every sample.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "audio_converter.h"
#include "formats/formats.h"
#include "chosen_codecs.h"

namespace {

using audioconv::kMaxChannels;

// One integer format with the depths and channel counts it is run at. FLOAT has no row, since its
// samples come back rounded rather than cut to their top bits; it has tests of its own below.
struct Codec {
    uint8_t format;
    std::vector<uint32_t> depths;
    std::vector<uint32_t> channel_counts;
};

// Full-scale extremes, the smallest steps around zero, then a spread of patterns.
std::vector<int32_t> testSamples(uint32_t count, uint32_t seed) {
    std::vector<int32_t> s = {INT32_MIN, INT32_MAX, 0, -1, 1, 0x00010000, -0x00010000, 0x00800000,
                              static_cast<int32_t>(0x80000001u), 0x7FFFF000, 0x12345678};
    // Wrapping unsigned arithmetic with odd multipliers, so different seeds give different values
    // at each step. The eleven fixed samples above are the same for every seed: in a 12-frame run
    // only the last frame tells one channel from another.
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < count) {
        x = x * 1664525u + 1013904223u;
        s.push_back(static_cast<int32_t>(x));
    }
    s.resize(count);
    return s;
}

// What a sample keeps at a given depth: the low bits are cleared, not rounded. At 20 bits the mask
// clears 12 of them, so 0x12345678 becomes 0x12345000 and -1 becomes -4096.
int32_t topBitsOf(int32_t x, uint32_t bits) {
    return bits == 32 ? x : static_cast<int32_t>(static_cast<uint32_t>(x) & ~((1u << (32 - bits)) - 1));
}

void encodeAs(uint8_t format, const int32_t* const src[kMaxChannels], uint8_t* dst, uint32_t n,
              uint32_t channels, uint32_t bits) {
    switch (format) {
        case AUDIO_CONVERTER_PCM_SPLIT: chosen::encodePcmSplit(src, dst, n, channels, bits); break;
        case AUDIO_CONVERTER_PCM_BE: chosen::encodePcmBe(src, dst, n, channels, bits); break;
        case AUDIO_CONVERTER_AES3: chosen::encodeAes3(src, dst, n, channels, bits); break;
        default: chosen::encodePcm(src, dst, n, channels, bits); break;
    }
}

// The frames decoded from `bytes`, as the decoders read them.
uint32_t decodeAs(uint8_t format, int32_t* const dst[kMaxChannels], const uint8_t* src,
                  uint32_t size, uint32_t n, uint32_t channels, uint32_t bits) {
    // Only the AES3 decoder works out the frame count itself, from the size. The others are told n
    // and it is returned as it came, so the caller's check of the count has force for AES3 alone.
    switch (format) {
        case AUDIO_CONVERTER_PCM_SPLIT: chosen::decodePcmSplit(dst, src, n, channels, bits); return n;
        case AUDIO_CONVERTER_PCM_BE: chosen::decodePcmBe(dst, src, n, channels, bits); return n;
        case AUDIO_CONVERTER_AES3: {
            uint32_t unread = size;
            // A budget of 0 means a header is due, which is how the encoder's packet starts.
            // Twelve stereo frames of 16 bits take 4 + 12 * 2 * 20 / 8 = 64 bytes: the header sets
            // the budget to 60 and the frames use it up, so no bytes and no budget may be left.
            int32_t budget = 0;
            bool bad = false;
            const uint32_t frames = chosen::decodeAes3(dst, src, &unread, channels, bits, &budget, &bad);
            EXPECT_EQ(unread, 0u);
            EXPECT_EQ(budget, 0);
            EXPECT_FALSE(bad);
            return frames;
        }
        default: chosen::decodePcm(dst, src, n, channels, bits); return n;
    }
}

TEST(RoundTrip, EveryFormatDepthAndChannelCount) {
    const std::vector<uint32_t> all = {1, 2, 3, 4, 5, 6, 7, 8};
    const Codec codecs[] = {
        {AUDIO_CONVERTER_PCM, {8, 16, 24, 32}, all},
        {AUDIO_CONVERTER_PCM_SPLIT, {16, 20, 24}, all},
        {AUDIO_CONVERTER_PCM_BE, {16, 20, 24}, all},
        {AUDIO_CONVERTER_AES3, {16, 20, 24}, {2, 4, 6, 8}},
    };
    // Even, for the pair formats; the longer runs cross the blocks in which the codecs form
    // their samples side by side, and end inside one.
    for (const uint32_t n : {12u, 64u, 130u})
    for (const Codec& codec : codecs) {
        for (uint32_t bits : codec.depths) {
            for (uint32_t channels : codec.channel_counts) {
                // The int{} is needed because a uint8_t would be streamed as a character.
                SCOPED_TRACE(testing::Message() << "format " << int{codec.format} << ", " << bits
                                                << " bits, " << channels << " channels, " << n
                                                << " frames");
                std::vector<std::vector<int32_t>> in(channels), out(channels);
                const int32_t* src[kMaxChannels] = {};
                int32_t* dst[kMaxChannels] = {};
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    in[ch] = testSamples(n, ch + 10 * bits + 100 * codec.format);
                    // At 24 bits and below each expected sample has a zero low byte, so a frame
                    // the decoder skips cannot match this fill.
                    out[ch].assign(n, 0x5A5A5A5A);
                    src[ch] = in[ch].data();
                    dst[ch] = out[ch].data();
                }
                const uint32_t size = audioConverterSamplesToBytes(
                    n, codec.format, static_cast<uint8_t>(channels), static_cast<uint8_t>(bits));
                // Eight bytes more than the counted size, which the encoder must leave at 0xA5.
                std::vector<uint8_t> bytes(size + 8, 0xA5);
                encodeAs(codec.format, src, bytes.data(), n, channels, bits);
                for (uint32_t i = size; i < size + 8; ++i) ASSERT_EQ(bytes[i], 0xA5) << "overrun";
                ASSERT_EQ(decodeAs(codec.format, dst, bytes.data(), size, n, channels, bits), n);
                for (uint32_t ch = 0; ch < channels; ++ch)
                    for (uint32_t i = 0; i < n; ++i)
                        ASSERT_EQ(out[ch][i], topBitsOf(in[ch][i], bits)) << "ch " << ch << " frame " << i;
            }
        }
    }
}

// FLOAT keeps 24 significant bits: a sample comes back within the rounding of single precision.
TEST(RoundTrip, FloatStaysWithinSinglePrecision) {
    const std::vector<int32_t> in = testSamples(64, 3);
    const int32_t* src[kMaxChannels] = {in.data()};
    std::vector<uint8_t> bytes(4 * in.size());
    chosen::encodeFloat(src, bytes.data(), static_cast<uint32_t>(in.size()), 1);
    std::vector<int32_t> out(in.size());
    int32_t* dst[kMaxChannels] = {out.data()};
    chosen::decodeFloat(dst, bytes.data(), static_cast<uint32_t>(in.size()), 1);
    for (size_t i = 0; i < in.size(); ++i) {
        const double error = static_cast<double>(out[i]) - in[i];
        // From 0.5 to 1 neighbouring floats lie 2^-24 apart, about 128 sample steps once scaled,
        // and truncation on decoding can add up to one: the limit is a whole float step plus 1.
        // INT32_MIN encodes as -1.0 and returns as -2147483646, off by 2.
        EXPECT_LE(error < 0 ? -error : error, 129.0) << in[i];
    }
}

// FLOAT over runs that cross the codec's blocks, every channel count: each value is the sample
// divided by 2147483646.0 and rounded to single precision, and decoding scales, truncates,
// saturates and silences NaN exactly as for one value.
TEST(RoundTrip, FloatMatchesTheFormulaOnLongRuns) {
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.5f, -1.5f, 0.99999994f,
                              -0.99999994f, 3e38f, -3e38f, 1e-45f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // 131 is 128 + 3, so blocks of 4, 8, 16, 32 or 64 frames all leave a tail of three.
    const uint32_t n = 131;
    for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        std::vector<std::vector<int32_t>> in(channels), out(channels);
        const int32_t* src[kMaxChannels] = {};
        int32_t* dst[kMaxChannels] = {};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            in[ch] = testSamples(n, ch + 7);
            // One element more than the frames need; the last loop checks that it keeps the fill.
            out[ch].assign(n + 1, 0x5A5A5A5A);
            src[ch] = in[ch].data();
            dst[ch] = out[ch].data();
        }
        std::vector<uint8_t> bytes(4 * n * channels + 8, 0xA5);
        chosen::encodeFloat(src, bytes.data(), n, channels);
        for (size_t i = 4 * n * channels; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xA5);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                // Every int32_t is exact in double, so the sample itself is not rounded before the
                // division; dividing in float would round it first and could end on a neighbouring
                // value.
                const float want = static_cast<float>(static_cast<double>(in[ch][i]) / 2147483646.0);
                float got;
                std::memcpy(&got, &bytes[4 * (i * channels + ch)], 4);
                // Compared as bits, so a zero of the wrong sign fails, which == would let pass.
                ASSERT_EQ(std::memcmp(&got, &want, 4), 0) << "frame " << i << " ch " << ch;
            }
        }
        // Decoding: random bit patterns and the special values between them.
        uint32_t x = 99 + channels;
        // Overwrites the encoded bytes. Every third word is a special value: one channel has 131
        // words, 44 of them special, so even there the list of 15 is run through at least twice.
        for (uint32_t k = 0; k < n * channels; ++k) {
            x = x * 1664525u + 1013904223u;
            float f;
            if (k % 3 == 0) {
                f = specials[(k / 3) % (sizeof specials / sizeof specials[0])];
            } else {
                std::memcpy(&f, &x, 4);
            }
            std::memcpy(&bytes[4 * k], &f, 4);
        }
        chosen::decodeFloat(dst, bytes.data(), n, channels);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                float f;
                std::memcpy(&f, &bytes[4 * (i * channels + ch)], 4);
                const double v = static_cast<double>(f) * 2147483646.0;
                // The order of the tests matters: NaN fails both comparisons and would reach the
                // cast, which is undefined for it and for values out of range. 1.5f gives
                // 3221225469 and saturates, 0.5f gives 1073741823, and 0.99999994f is cut to
                // 2147483518.
                const int32_t want = std::isnan(v)            ? 0
                                     : v >= 2147483647.0      ? INT32_MAX
                                     : v <= -2147483648.0     ? INT32_MIN
                                                              : static_cast<int32_t>(v);
                ASSERT_EQ(out[ch][i], want) << "frame " << i << " ch " << ch << " value " << f;
            }
            }
        for (uint32_t ch = 0; ch < channels; ++ch) ASSERT_EQ(out[ch][n], 0x5A5A5A5A);
    }
}

}  // namespace
