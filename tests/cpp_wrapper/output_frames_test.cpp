// SPDX-License-Identifier: BSD-2-Clause
// output_frames promises the frames a whole stream yields: it must agree with what a conversion
// really delivers, and stay exact where S x L no longer fits 64 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio_converter.hpp"

namespace ac = audio_converter;

namespace {

__extension__ typedef unsigned __int128 Wide;

struct RateCase {
    std::uint32_t in_rate;
    std::uint32_t out_rate;
    std::uint32_t frames;
};

// clang-format off
const RateCase kRateCases[] = {
    {48000, 48000, 1001},   // equal rates: every frame
    {48000, 0, 17},         // an output rate of 0 is the input rate
    {48000, 44100, 1000},   // 147 / 160: 918
    {44100, 48000, 300},    // 160 / 147: 326
    {48000, 96000, 100},    // 2 / 1: 200
    {96000, 48000, 101},    // 1 / 2: 50, the odd frame has no output of its own
    {8000, 48000, 5},       // fewer frames than the filter looks ahead
    {44100, 8000, 1},       // one frame, 80 / 441: nothing
    {11025, 192000, 777},   // 2560 / 147
};
// clang-format on

// Frames of 16-bit mono PCM delivered for `frames` input frames, cut into calls of 7 frames.
std::uint64_t deliveredFrames(const RateCase& c) {
    const ac::Config config{
        .input = {.format = ac::Format::pcm, .bits = 16, .channels = 1, .sample_rate = c.in_rate},
        .output = {.sample_rate = c.out_rate}};
    ac::VectorStream out;
    auto made = ac::Converter::create(config);
    EXPECT_TRUE(made) << made.error().message();
    if (!made) return 0;
    EXPECT_TRUE(made->attach(out));
    std::vector<std::uint8_t> input(std::size_t{c.frames} * 2);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 37);
    for (std::size_t at = 0; at < input.size(); at += 14) {
        const std::size_t n = std::min<std::size_t>(14, input.size() - at);
        EXPECT_TRUE(made->put(std::span(input).subspan(at, n)));
    }
    EXPECT_TRUE(made->done());
    return out.sink().bytes.size() / 2;
}

}  // namespace

TEST(OutputFrames, AgreesWithTheFramesAConversionDelivers) {
    for (const RateCase& c : kRateCases) {
        SCOPED_TRACE(testing::Message() << c.in_rate << " -> " << c.out_rate << ", " << c.frames);
        const ac::Config config{.input = {.sample_rate = c.in_rate},
                                .output = {.sample_rate = c.out_rate}};
        EXPECT_EQ(ac::output_frames(c.frames, c.in_rate, c.out_rate), deliveredFrames(c));
        EXPECT_EQ(ac::output_frames(c.frames, config),
                  ac::output_frames(c.frames, c.in_rate, c.out_rate));
    }
}

TEST(OutputFrames, ExactBeyondSixtyFourBitProducts) {
    struct Case {
        std::uint64_t frames;
        std::uint32_t in_rate;
        std::uint32_t out_rate;
    };
    // clang-format off
    const Case cases[] = {
        {UINT64_MAX, 48000, 44100},            // S x 147 overflows, the count does not
        {UINT64_MAX - 1, 4294967291u, 4294967279u},  // two primes: L and M near 2^32
        {(std::uint64_t{1} << 40) + 12345, 1, 10000019},
        {UINT64_MAX / 3, 14, 42},              // 3 / 1 reduced: 2^64 - 1 exactly, which fits
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " at " << c.in_rate << " -> " << c.out_rate);
        std::uint32_t a = c.in_rate, b = c.out_rate;
        while (b != 0) {
            const std::uint32_t r = a % b;
            a = b;
            b = r;
        }
        const Wide exact = Wide{c.frames} * (c.out_rate / a) / (c.in_rate / a);
        ASSERT_LE(exact, Wide{UINT64_MAX});
        EXPECT_EQ(ac::output_frames(c.frames, c.in_rate, c.out_rate),
                  static_cast<std::uint64_t>(exact));
    }
}

TEST(OutputFrames, EdgesOfTheRange) {
    EXPECT_EQ(ac::output_frames(UINT64_MAX, 1, 2), UINT64_MAX);  // does not fit: saturates
    EXPECT_EQ(ac::output_frames(UINT64_MAX / 2, 1, 2), UINT64_MAX - 1);
    EXPECT_EQ(ac::output_frames(0, 44100, 48000), 0u);
    EXPECT_EQ(ac::output_frames(1000, 0, 48000), 0u);  // no input rate: no converter either
    EXPECT_EQ(ac::output_frames(UINT64_MAX, 48000, 0), UINT64_MAX);
}
