// Every integer format at every depth and channel count: the encoder writes exactly the bytes the
// size function counts, and decoding them gives back the top bits of every sample.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "audio_converter.h"
#include "formats/formats.h"

namespace {

using audioconv::kMaxChannels;

struct Codec {
    uint8_t format;
    std::vector<uint32_t> depths;
    std::vector<uint32_t> channel_counts;
};

// Full-scale extremes, the smallest steps around zero, then a spread of patterns.
std::vector<int32_t> testSamples(uint32_t count, uint32_t seed) {
    std::vector<int32_t> s = {INT32_MIN, INT32_MAX, 0, -1, 1, 0x00010000, -0x00010000, 0x00800000,
                              static_cast<int32_t>(0x80000001u), 0x7FFFF000, 0x12345678};
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < count) {
        x = x * 1664525u + 1013904223u;
        s.push_back(static_cast<int32_t>(x));
    }
    s.resize(count);
    return s;
}

int32_t topBitsOf(int32_t x, uint32_t bits) {
    return bits == 32 ? x : static_cast<int32_t>(static_cast<uint32_t>(x) & ~((1u << (32 - bits)) - 1));
}

void encodeAs(uint8_t format, const int32_t* const src[kMaxChannels], uint8_t* dst, uint32_t n,
              uint32_t channels, uint32_t bits) {
    switch (format) {
        case AUDIO_CONVERTER_PCM_SPLIT: audioconv::encodePcmSplit(src, dst, n, channels, bits); break;
        case AUDIO_CONVERTER_PCM_BE: audioconv::encodePcmBe(src, dst, n, channels, bits); break;
        case AUDIO_CONVERTER_AES3: audioconv::encodeAes3(src, dst, n, channels, bits); break;
        default: audioconv::encodePcm(src, dst, n, channels, bits); break;
    }
}

// The frames decoded from `bytes`, as the decoders read them.
uint32_t decodeAs(uint8_t format, int32_t* const dst[kMaxChannels], const uint8_t* src,
                  uint32_t size, uint32_t n, uint32_t channels, uint32_t bits) {
    switch (format) {
        case AUDIO_CONVERTER_PCM_SPLIT: audioconv::decodePcmSplit(dst, src, n, channels, bits); return n;
        case AUDIO_CONVERTER_PCM_BE: audioconv::decodePcmBe(dst, src, n, channels, bits); return n;
        case AUDIO_CONVERTER_AES3: {
            uint32_t unread = size;
            int32_t budget = 0;
            bool bad = false;
            const uint32_t frames = audioconv::decodeAes3(dst, src, &unread, channels, bits, &budget, &bad);
            EXPECT_EQ(unread, 0u);
            EXPECT_EQ(budget, 0);
            EXPECT_FALSE(bad);
            return frames;
        }
        default: audioconv::decodePcm(dst, src, n, channels, bits); return n;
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
    const uint32_t n = 12;  // even, for the pair formats
    for (const Codec& codec : codecs) {
        for (uint32_t bits : codec.depths) {
            for (uint32_t channels : codec.channel_counts) {
                SCOPED_TRACE(testing::Message() << "format " << int{codec.format} << ", " << bits
                                                << " bits, " << channels << " channels");
                std::vector<std::vector<int32_t>> in(channels), out(channels);
                const int32_t* src[kMaxChannels] = {};
                int32_t* dst[kMaxChannels] = {};
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    in[ch] = testSamples(n, ch + 10 * bits + 100 * codec.format);
                    out[ch].assign(n, 0x5A5A5A5A);
                    src[ch] = in[ch].data();
                    dst[ch] = out[ch].data();
                }
                const uint32_t size = audioConverterSamplesToBytes(
                    n, codec.format, static_cast<uint8_t>(channels), static_cast<uint8_t>(bits));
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
    audioconv::encodeFloat(src, bytes.data(), static_cast<uint32_t>(in.size()), 1);
    std::vector<int32_t> out(in.size());
    int32_t* dst[kMaxChannels] = {out.data()};
    audioconv::decodeFloat(dst, bytes.data(), static_cast<uint32_t>(in.size()), 1);
    for (size_t i = 0; i < in.size(); ++i) {
        const double error = static_cast<double>(out[i]) - in[i];
        EXPECT_LE(error < 0 ? -error : error, 129.0) << in[i];
    }
}

}  // namespace
