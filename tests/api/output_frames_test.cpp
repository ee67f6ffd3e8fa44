// SPDX-License-Identifier: BSD-2-Clause
// audioConverterOutputFrames, the header's inline count of a whole stream's output: it must
// agree with what a converter really delivers, and stay exact where the product passes 64 bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio_converter.h"
#include "recording_host.h"

namespace {

__extension__ typedef unsigned __int128 Wide;  // only the test's reference needs 128 bits

using testing_host::makeSettings;
using testing_host::RecordingStream;

// Frames a mono 16-bit converter delivers for `frames` input frames fed in uneven calls.
uint64_t deliveredFrames(uint32_t in_rate, uint32_t out_rate, uint32_t frames) {
    AudioConverterSettings settings = makeSettings(1, 16, AUDIO_CONVERTER_PCM, in_rate);
    settings.out_sample_rate = out_rate;
    AudioConverter* converter = audioConverterNew(nullptr, &settings);
    EXPECT_NE(converter, nullptr);
    if (converter == nullptr) return 0;
    RecordingStream stream;
    EXPECT_EQ(audioConverterInit(converter, stream.get()), 0);
    std::vector<uint8_t> input(frames * 2u, 0x11);
    const uint32_t cuts[] = {1, 37, 500, 4093};
    uint32_t fed = 0;
    for (size_t k = 0; fed < frames; ++k) {
        const uint32_t n = std::min(cuts[k % 4], frames - fed);
        EXPECT_EQ(audioConverterPutBytes(converter, input.data() + fed * 2u, n * 2u), 0);
        fed += n;
    }
    EXPECT_EQ(audioConverterDone(converter, 0), 0);
    audioConverterFree(converter);
    return stream.bytes.size() / 2u;
}

TEST(OutputFrames, AgreesWithWhatAConverterDelivers) {
    struct Case {
        uint32_t in_rate, out_rate, frames;
    };
    const Case cases[] = {
        {48000, 44100, 1000}, {44100, 48000, 12345}, {48000, 96000, 100}, {96000, 48000, 101},
        {8000, 192000, 777},  {192000, 8000, 5000},  {48000, 48000, 999}, {44100, 48000, 1},
        {7, 11, 3000},        {11025, 22050, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in_rate << " -> " << c.out_rate << ", " << c.frames);
        EXPECT_EQ(audioConverterOutputFrames(c.frames, c.in_rate, c.out_rate),
                  deliveredFrames(c.in_rate, c.out_rate, c.frames));
    }
}

TEST(OutputFrames, ExactWherePlainProductsOverflow) {
    // Reference in 128 bits; the header itself needs no 128-bit type.
    const auto reference = [](uint64_t s, uint32_t in_rate, uint32_t out_rate) {
        Wide q = static_cast<Wide>(s) * out_rate / in_rate;
        return q > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(q);
    };
    struct Case {
        uint64_t frames;
        uint32_t in_rate, out_rate;
    };
    const Case cases[] = {
        {UINT64_MAX, 48000, 44100},         {UINT64_MAX - 1, 4294967291u, 4294967279u},
        {UINT64_MAX / 3, 1, 3},             {UINT64_MAX / 3 + 1, 1, 3},
        {(1ull << 40) + 12345, 1, 10000019}, {123456789012345ull, 10000019, 1},
        {UINT64_MAX, 2, 3},                 {0, 44100, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << ": " << c.in_rate << " -> " << c.out_rate);
        EXPECT_EQ(audioConverterOutputFrames(c.frames, c.in_rate, c.out_rate),
                  reference(c.frames, c.in_rate, c.out_rate));
    }
}

TEST(OutputFrames, RatesOfTheSettingsRecord) {
    EXPECT_EQ(audioConverterOutputFrames(1000, 48000, 0), 1000u);  // 0: the input's rate
    EXPECT_EQ(audioConverterOutputFrames(1000, 0, 48000), 0u);     // no valid input rate
    EXPECT_EQ(audioConverterOutputFrames(1000, 48000, 44100), 918u);
}

}  // namespace
