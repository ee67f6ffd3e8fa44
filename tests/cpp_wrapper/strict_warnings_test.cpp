// SPDX-License-Identifier: BSD-2-Clause
// The header is compiled inside the host's own sources, under the host's warnings. Many hosts
// build with conversion, shadowing and cast warnings as errors: the header, every template a host
// instantiates and the host's uses of them (this file's too) must compile cleanly under them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#pragma GCC diagnostic error "-Wconversion"
#pragma GCC diagnostic error "-Wsign-conversion"
#pragma GCC diagnostic error "-Wshadow"
#pragma GCC diagnostic error "-Wold-style-cast"
#pragma GCC diagnostic error "-Wcast-qual"
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wformat-nonliteral"
#pragma GCC diagnostic error "-Wzero-as-null-pointer-constant"
#ifdef __clang__
#pragma GCC diagnostic error "-Wctad-maybe-unsupported"
#endif
#include "audio_converter.hpp"

namespace ac = audio_converter;

// Every entry point and stream template, instantiated; the outputs of the three stream kinds
// must agree.
TEST(StrictWarnings, EveryTemplateOfTheHeaderConverts) {
    const ac::Config config{
        .input = {.format = ac::Format::pcm, .bits = 16, .channels = 6, .sample_rate = 48000},
        .output = {.format = ac::Format::pcm, .bits = 24, .channels = 2, .channel_mask = 0x03,
                   .sample_rate = 44100},
        .matrix = ac::matrices::lo_ro};
    ASSERT_TRUE(ac::check(config));
    std::vector<std::uint8_t> input(4800 * 12);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 31);

    std::vector<std::uint8_t> called, checked;
    ac::CallbackStream plain{[&](std::span<const std::uint8_t> c) {
        called.insert(called.end(), c.begin(), c.end());
    }};
    ac::CallbackStream stopping{[&](std::span<const std::uint8_t> c) {
        checked.insert(checked.end(), c.begin(), c.end());
        return true;
    }};
    ac::VectorStream vector;
    const auto convert = [&](auto& stream) {
        auto made = ac::Converter::create(config);
        ASSERT_TRUE(made) << made.error().message();
        ac::Converter converter = std::move(*made);
        ASSERT_TRUE(converter.attach(stream));
        ASSERT_TRUE(converter.put(input));
        ASSERT_TRUE(converter.done());
    };
    convert(plain);
    convert(stopping);
    convert(vector);

    const std::uint64_t frames = ac::output_frames(4800, config);
    EXPECT_EQ(frames, 4410u);
    EXPECT_EQ(called.size(), frames * 6);
    EXPECT_EQ(checked, called);
    EXPECT_EQ(vector.sink().bytes, called);
    EXPECT_EQ(ac::bytes_to_frames(4096, ac::Format::pcm, 2, 16), 1024u);
    EXPECT_EQ(ac::frames_to_bytes(1024, ac::Format::pcm, 2, 16), 4096u);
    EXPECT_TRUE(ac::library_info().has_value());
}
