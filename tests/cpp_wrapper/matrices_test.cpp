// SPDX-License-Identifier: BSD-2-Clause
// The ready matrices give the mixes their names promise, bit for bit as the library sums them, and
// the built-in mixes are the ones the documentation describes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "audio_converter.hpp"

namespace ac = audio_converter;

namespace {

struct Layout {
    std::uint8_t channels;
    std::uint32_t mask;
};

// One frame of 16-bit PCM through the converter, out as 32-bit PCM: the mixed samples unchanged.
std::vector<std::int32_t> mixFrame(Layout in,
                                   Layout out,
                                   const std::optional<ac::Matrix>& matrix,
                                   const std::vector<std::int16_t>& frame) {
    const ac::Config config{
        .input = {.format = ac::Format::pcm,
                  .bits = 16,
                  .channels = in.channels,
                  .channel_mask = in.mask,
                  .sample_rate = 48000},
        .output = {.bits = 32, .channels = out.channels, .channel_mask = out.mask},
        .matrix = matrix};
    ac::VectorStream stream;
    auto made = ac::Converter::create(config);
    EXPECT_TRUE(made) << made.error().message();
    if (!made) return {};
    EXPECT_TRUE(made->attach(stream));
    std::vector<std::uint8_t> bytes;
    for (std::int16_t v : frame) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    EXPECT_TRUE(made->put(bytes));
    EXPECT_TRUE(made->done());
    const std::vector<std::uint8_t>& o = stream.sink().bytes;
    std::vector<std::int32_t> samples(o.size() / 4);
    std::memcpy(samples.data(), o.data(), o.size());
    return samples;
}

// The mixing stage's sum: input channels in ascending order (the positions of default orders),
// each product rounded before it is added, then saturated and truncated toward zero.
std::vector<std::int32_t> expectedMix(Layout in,
                                      Layout out,
                                      const ac::Matrix& m,
                                      const std::vector<std::int16_t>& frame) {
    std::vector<int> in_pos, out_pos;
    for (int k = 0; k < 8; ++k) {
        if (in.mask >> k & 1) in_pos.push_back(k);
        if (out.mask >> k & 1) out_pos.push_back(k);
    }
    std::vector<std::int32_t> result;
    for (int b : out_pos) {
        double acc = 0.0;
        for (std::size_t i = 0; i < in_pos.size(); ++i) {
            const double product =
                static_cast<double>(std::int32_t{frame[i]} * 65536) * m[in_pos[i]][b];
            acc = acc + product;
        }
        acc = std::fmin(std::fmax(acc, -2147483648.0), 2147483647.0);
        result.push_back(static_cast<std::int32_t>(acc));
    }
    return result;
}

double decibels(double gain) { return 20.0 * std::log10(std::fabs(gain)); }

constexpr Layout kMono{1, 0x01}, kMonoCentre{1, 0x04}, kStereo{2, 0x03}, k51{6, 0x3F};

}  // namespace

TEST(ReadyMatrices, LoRoIsTheBs775DownMixNormalisedAgainstClipping) {
    const ac::Matrix& m = ac::matrices::lo_ro;
    for (int out = 0; out < 2; ++out) {
        double column = 0.0;
        for (int in = 0; in < 8; ++in) column += std::fabs(m[in][out]);
        EXPECT_NEAR(column, 1.0, 1e-15);  // full scale on every input reaches full scale
    }
    EXPECT_NEAR(decibels(m[0][0]), -7.66, 0.01);
    EXPECT_EQ(m[0][0], m[1][1]);
    EXPECT_NEAR(m[2][0] / m[0][0], 0.7071067811865476, 1e-15);  // centre at -3 dB of the fronts
    EXPECT_EQ(m[2][0], m[2][1]);
    EXPECT_EQ(m[4][0], m[2][0]);  // left surround into the left side only, in phase
    EXPECT_EQ(m[5][1], m[2][0]);
    EXPECT_EQ(m[0][1], 0.0);
    EXPECT_EQ(m[4][1], 0.0);
    EXPECT_EQ(m[5][0], 0.0);
    EXPECT_EQ(m[3][0], 0.0);  // LFE left out
    EXPECT_EQ(m[3][1], 0.0);

    const std::vector<std::vector<std::int16_t>> frames = {
        {1000, -2000, 3000, 32767, -4000, 5000},
        {32767, 32767, 32767, 32767, 32767, 32767},  // full scale: the sum stays inside
        {-32768, -32768, -32768, -32768, -32768, -32768},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame[0]);
        EXPECT_EQ(mixFrame(k51, kStereo, m, frame), expectedMix(k51, kStereo, m, frame));
    }
    EXPECT_NEAR(expectedMix(k51, kStereo, m, frames[1])[0], 32767.0 * 65536.0, 1.0);
}

TEST(ReadyMatrices, MonoAndStereoWhicheverPositionTheMonoSideHas) {
    const std::vector<std::int16_t> mono = {-12345};
    for (Layout in : {kMono, kMonoCentre}) {
        SCOPED_TRACE(in.mask);
        EXPECT_EQ(mixFrame(in, kStereo, ac::matrices::mono_to_stereo, mono),
                  (std::vector<std::int32_t>{-12345 * 65536, -12345 * 65536}));
    }
    const std::vector<std::int16_t> stereo = {-32768, 1001};
    for (Layout out : {kMono, kMonoCentre}) {
        SCOPED_TRACE(out.mask);
        const std::vector<std::int32_t> mixed =
            mixFrame(kStereo, out, ac::matrices::stereo_to_mono, stereo);
        EXPECT_EQ(mixed, expectedMix(kStereo, out, ac::matrices::stereo_to_mono, stereo));
        EXPECT_EQ(mixed, (std::vector<std::int32_t>{(-32768 + 1001) * 32768}));
    }
}

TEST(BuiltInMatrices, AreTheMixesTheDocumentationDescribes) {
    constexpr double full = 32767.0 * 65536.0;
    // 5.1 to stereo: fronts at -11.7 dB, centre, LFE and surrounds at -14.7 dB, surrounds in
    // opposite phase.
    const std::vector<std::int32_t> front = mixFrame(k51, kStereo, {}, {32767, 0, 0, 0, 0, 0});
    ASSERT_EQ(front.size(), 2u);
    EXPECT_NEAR(decibels(front[0] / full), -11.66, 0.01);
    EXPECT_EQ(front[1], 0);
    for (int position : {2, 3}) {
        std::vector<std::int16_t> frame(6, 0);
        frame[position] = 32767;
        const std::vector<std::int32_t> mixed = mixFrame(k51, kStereo, {}, frame);
        EXPECT_NEAR(decibels(mixed[0] / full), -14.67, 0.01);
        EXPECT_EQ(mixed[0], mixed[1]);
    }
    const std::vector<std::int32_t> surround = mixFrame(k51, kStereo, {}, {0, 0, 0, 0, 32767, 0});
    EXPECT_NEAR(decibels(surround[0] / full), -14.67, 0.01);
    EXPECT_LT(surround[0], 0);
    EXPECT_EQ(surround[1], -surround[0]);
    // Mono to stereo: the left side only.
    const std::vector<std::int32_t> mono = mixFrame(kMono, kStereo, {}, {32767});
    EXPECT_NEAR(decibels(mono[0] / full), -4.65, 0.01);
    EXPECT_EQ(mono[1], 0);
}
