// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 and AVX-512 FLOAT codecs against the portable one: the same bytes and samples for
// random inputs (full scale, saturation, NaN and infinities among them), every channel count and
// frame counts that end anywhere inside a vector block, on buffers of exactly the size the frames
// take between guard bytes or samples that must stay untouched.
#include <algorithm>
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

// The vector builds this CPU runs.
struct VectorPath {
    const char* name;
    audioconv::EncodeFrames* encode;
    audioconv::DecodeFrames* decode;
};
std::vector<VectorPath> vectorPaths() {
    const audioconv::CpuFeatures cpu = audioconv::probeCpu();
    std::vector<VectorPath> paths;
    if (cpu.avx2) paths.push_back({"AVX2", audioconv::encodeFloatAvx2, audioconv::decodeFloatAvx2});
    if (cpu.avx512)
        paths.push_back({"AVX-512", audioconv::encodeFloatAvx512, audioconv::decodeFloatAvx512});
    return paths;
}

constexpr size_t kGuard = 16;  // elements on either side of an area that no codec may touch

// Encodes into exactly the frames' bytes between guard bytes, checks the guards, returns the
// frames' bytes.
std::vector<uint8_t> encode(audioconv::EncodeFrames* encoder,
                            const int32_t* const src[kMaxChannels],
                            uint32_t frames,
                            uint32_t channels) {
    std::vector<uint8_t> area(kGuard + size_t{frames} * channels * 4 + kGuard, 0xA5);
    encoder(src, area.data() + kGuard, frames, channels, 32);
    const auto untouched = [](uint8_t b) { return b == 0xA5; };
    EXPECT_TRUE(std::all_of(area.begin(), area.begin() + kGuard, untouched)) << "before the area";
    EXPECT_TRUE(std::all_of(area.end() - kGuard, area.end(), untouched)) << "after the area";
    return std::vector<uint8_t>(area.begin() + kGuard, area.end() - kGuard);
}

// Decodes into channel arrays with guard samples on either side; returns the whole arrays.
std::vector<std::vector<int32_t>> decode(audioconv::DecodeFrames* decoder,
                                         const uint8_t* bytes,
                                         uint32_t frames,
                                         uint32_t channels) {
    std::vector<std::vector<int32_t>> out(
        channels, std::vector<int32_t>(kGuard + frames + kGuard, 0x5A5A5A5A));
    int32_t* dst[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) dst[ch] = out[ch].data() + kGuard;
    decoder(dst, bytes, frames, channels, 32);
    return out;
}

TEST(FloatPaths, EncodersWriteTheSameBytes) {
    const std::vector<VectorPath> paths = vectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector unit on this CPU";
    std::mt19937 rng(7);
    for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
        for (const uint32_t frames : kFrameCounts) {
            std::vector<std::vector<int32_t>> in(channels);
            const int32_t* src[kMaxChannels] = {};
            for (uint32_t ch = 0; ch < channels; ++ch) {
                in[ch] = samples(frames, rng);
                src[ch] = in[ch].data();
            }
            const auto portable = encode(audioconv::encodeFloatPortable, src, frames, channels);
            for (const VectorPath& path : paths) {
                ASSERT_EQ(encode(path.encode, src, frames, channels), portable)
                    << path.name << ", " << channels << " channels, " << frames << " frames";
            }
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
    std::vector<float> portable(frames);
    audioconv::encodeFloatPortable(src, reinterpret_cast<uint8_t*>(portable.data()), frames, 1, 32);
    EXPECT_EQ(portable, expected);
    for (const VectorPath& path : vectorPaths()) {
        std::vector<float> vector(frames);
        path.encode(src, reinterpret_cast<uint8_t*>(vector.data()), frames, 1, 32);
        EXPECT_EQ(vector, expected) << path.name;
    }
}

TEST(FloatPaths, DecodersGiveTheSameSamples) {
    const std::vector<VectorPath> paths = vectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector unit on this CPU";
    std::mt19937 rng(11);
    for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
        for (const uint32_t frames : kFrameCounts) {
            const std::vector<uint32_t> words = floatWords(size_t{frames} * channels + 1, rng);
            std::vector<uint8_t> bytes(size_t{frames} * channels * 4);
            if (!bytes.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
            const auto portable =
                decode(audioconv::decodeFloatPortable, bytes.data(), frames, channels);
            for (const VectorPath& path : paths) {
                ASSERT_EQ(decode(path.decode, bytes.data(), frames, channels), portable)
                    << path.name << ", " << channels << " channels, " << frames << " frames";
            }
        }
    }
}

// The values the format fixes, through every path: full scale, saturation beyond it, NaN as
// silence, and the infinities.
TEST(FloatPaths, DecodersSaturateAndSilenceNaN) {
    const float in[] = {1.0f, -1.0f, 0.5f, 1.5f, -1.5f, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), -0.0f};
    const std::vector<int32_t> want = {2147483646, -2147483646, 1073741823, INT32_MAX,
                                       INT32_MIN,  INT32_MAX,   INT32_MIN,  0, 0};
    const auto frames = static_cast<uint32_t>(std::size(in));
    std::vector<VectorPath> paths = vectorPaths();
    paths.push_back({"portable", audioconv::encodeFloatPortable, audioconv::decodeFloatPortable});
    for (const VectorPath& path : paths) {
        const auto out = decode(path.decode, reinterpret_cast<const uint8_t*>(in), frames, 1);
        EXPECT_EQ(std::vector<int32_t>(out[0].begin() + kGuard, out[0].end() - kGuard), want)
            << path.name;
    }
}

}  // namespace
