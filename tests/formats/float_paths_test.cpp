// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 FLOAT codec against the portable one: the same bytes and samples for random inputs,
// every channel count and frame counts that end inside a vector block, on buffers of exactly
// the size the frames take.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "formats/float_paths.h"
#include "core/cpu.h"

namespace {

using audioconv::kMaxChannels;

// Every sample whose product with the reciprocal lies within two doubles of a midpoint of two
// floats (found by running all 2^32 through it): the encoder multiplies instead of dividing,
// and the product and the quotient round alike everywhere else. The first six quotients are
// exact ties in double, which go to the even float (a single rounding of the exact quotient
// would go the other way).
const int32_t kNearMidpoint[] = {
    1073741791,  -1073741791, 1073741887,  -1073741887, 2147483582,  -2147483582,
    1073741535,  1073741599,  1073741663,  1073741727,  1073742015,  1073742143,
    1073742271,  1073742399,  2147483070,  2147483198,  2147483326,  2147483454,
    -1073741535, -1073741599, -1073741663, -1073741727, -1073742015, -1073742143,
    -1073742271, -1073742399, -2147483070, -2147483198, -2147483326, -2147483454,
};

const int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, 1, -1,
                             1073741823, -1073741823, 0x00800000, 0x7FFFFF00};

const uint32_t kFrameCounts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 23,
                                 24, 25, 31, 32, 33, 39, 40, 41, 47, 48, 49, 63, 64, 65, 70,
                                 1000, 4099};

// Random samples with the extremes and the near-midpoint samples spread among them.
std::vector<int32_t> samples(size_t count, std::mt19937& rng) {
    std::vector<int32_t> s(count);
    for (auto& x : s) x = static_cast<int32_t>(rng());
    for (size_t i = 0; i < count; i += 3) {
        const size_t pick = rng() % (std::size(kNearMidpoint) + std::size(kExtremes));
        s[i] = pick < std::size(kNearMidpoint) ? kNearMidpoint[pick]
                                               : kExtremes[pick - std::size(kNearMidpoint)];
    }
    return s;
}

// Random bit patterns (NaN, infinities, subnormals, huge values) mixed with values around full
// scale and the values whose products land exactly on the clamping limits.
std::vector<uint32_t> floatWords(size_t count, std::mt19937& rng) {
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.5f, -1.5f,
                             std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f),
                             std::nextafter(1.0f, 0.0f), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min()};
    std::uniform_real_distribution<float> scale(-1.25f, 1.25f);
    std::vector<uint32_t> w(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t kind = rng() % 4;
        if (kind == 0)
            w[i] = rng();
        else if (kind == 1)
            w[i] = std::bit_cast<uint32_t>(special[rng() % std::size(special)]);
        else
            w[i] = std::bit_cast<uint32_t>(scale(rng));
    }
    w[0] = 0xFFC00001u;  // a NaN with its sign set
    return w;
}

TEST(FloatPaths, EncodersWriteTheSameBytes) {
    if (!audioconv::probeCpu().avx2) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(7);
    for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
        for (const uint32_t frames : kFrameCounts) {
            std::vector<std::vector<int32_t>> in(channels);
            const int32_t* src[kMaxChannels] = {};
            for (uint32_t ch = 0; ch < channels; ++ch) {
                in[ch] = samples(frames, rng);
                src[ch] = in[ch].data();
            }
            const size_t bytes = size_t{frames} * channels * 4;
            std::vector<uint8_t> portable(bytes), avx2(bytes);
            audioconv::encodeFloatPortable(src, portable.data(), frames, channels, 32);
            audioconv::encodeFloatAvx2(src, avx2.data(), frames, channels, 32);
            ASSERT_EQ(portable, avx2) << channels << " channels, " << frames << " frames";
        }
    }
}

TEST(FloatPaths, EncodersRoundNearMidpointsAsTheDivisionDoes) {
    std::vector<int32_t> in(std::begin(kNearMidpoint), std::end(kNearMidpoint));
    in.insert(in.end(), std::begin(kExtremes), std::end(kExtremes));
    const auto frames = static_cast<uint32_t>(in.size());
    std::vector<float> expected(frames);
    for (uint32_t i = 0; i < frames; ++i)
        expected[i] = static_cast<float>(static_cast<double>(in[i]) / 2147483646.0);
    // The tie: 2^30 + 63 is 0.5 + 2^-25 after the division, which is even-rounded down to 0.5.
    EXPECT_EQ(expected[2], 0.5f);

    const int32_t* src[kMaxChannels] = {in.data()};
    std::vector<float> portable(frames), avx2(frames);
    audioconv::encodeFloatPortable(src, reinterpret_cast<uint8_t*>(portable.data()), frames, 1, 32);
    EXPECT_EQ(portable, expected);
    if (!audioconv::probeCpu().avx2) GTEST_SKIP() << "no AVX2 on this CPU";
    audioconv::encodeFloatAvx2(src, reinterpret_cast<uint8_t*>(avx2.data()), frames, 1, 32);
    EXPECT_EQ(avx2, expected);
}

TEST(FloatPaths, DecodersGiveTheSameSamples) {
    if (!audioconv::probeCpu().avx2) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(11);
    for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
        for (const uint32_t frames : kFrameCounts) {
            const std::vector<uint32_t> words = floatWords(size_t{frames} * channels + 1, rng);
            std::vector<uint8_t> bytes(size_t{frames} * channels * 4);
            if (!bytes.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
            std::vector<std::vector<int32_t>> portable(channels), avx2(channels);
            int32_t* to_portable[kMaxChannels] = {};
            int32_t* to_avx2[kMaxChannels] = {};
            for (uint32_t ch = 0; ch < channels; ++ch) {
                portable[ch].resize(frames);
                avx2[ch].resize(frames);
                to_portable[ch] = portable[ch].data();
                to_avx2[ch] = avx2[ch].data();
            }
            audioconv::decodeFloatPortable(to_portable, bytes.data(), frames, channels, 32);
            audioconv::decodeFloatAvx2(to_avx2, bytes.data(), frames, channels, 32);
            ASSERT_EQ(portable, avx2) << channels << " channels, " << frames << " frames";
        }
    }
}

}  // namespace
