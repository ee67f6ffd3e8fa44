// The AVX2 build of the AES3 encoder against the portable one: the same bytes for random samples
// of every depth and channel count, at frame counts around the vector blocks, written into areas
// of exactly the packet's size (the sanitizer build catches any byte read or written beyond).
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "formats/byte_order.h"
#include "formats/aes3_paths.h"
#include "formats/formats.h"

namespace {

using audioconv::kMaxChannels;

// Samples of one channel on the heap, exactly `frames` long.
struct Plane {
    std::unique_ptr<int32_t[]> data;
};

std::vector<uint32_t> frameCounts() {
    std::vector<uint32_t> counts;
    for (uint32_t n = 1; n <= 70; ++n) counts.push_back(n);
    for (uint32_t n : {127u, 128u, 129u, 1000u, 4096u, 4097u}) counts.push_back(n);
    return counts;
}

// Random samples, with every so often an extreme or a value whose low bits are all set, so that
// all byte values appear at every byte of a pair.
int32_t randomSample(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return -1;
        case 3: return 0;
        default: return static_cast<int32_t>(rng());
    }
}

// Runs one encoder on exactly sized heap areas and returns the bytes it wrote.
template <typename Encoder>
std::vector<uint8_t> run(Encoder encoder,
                         const std::vector<Plane>& planes,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t bits,
                         size_t size) {
    const int32_t* src[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) src[ch] = planes[ch].data.get();
    auto area = std::make_unique<uint8_t[]>(size);
    std::memset(area.get(), 0xA5, size);
    encoder(src, area.get(), frames, channels, bits);
    return std::vector<uint8_t>(area.get(), area.get() + size);
}

TEST(Aes3Avx2, ReversesEveryByte) {
    if (!audioconv::aes3HasAvx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    uint8_t in[256];
    uint8_t out[256];
    for (unsigned b = 0; b < 256; ++b) in[b] = static_cast<uint8_t>(b);
    audioconv::aes3ReverseBytesAvx2(in, out, 256);
    for (unsigned b = 0; b < 256; ++b) {
        uint8_t mirrored = 0;
        for (unsigned i = 0; i < 8; ++i) mirrored |= ((b >> i) & 1) << (7 - i);
        ASSERT_EQ(out[b], mirrored) << "byte " << b;
        ASSERT_EQ(out[b], audioconv::reverseBits(static_cast<uint8_t>(b))) << "byte " << b;
    }
}

TEST(Aes3Avx2, PairsMatchThePortableLoop) {
    if (!audioconv::aes3HasAvx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(302);
    for (uint32_t bits : {16u, 20u, 24u}) {
        for (uint32_t channels : {2u, 4u, 6u, 8u}) {
            for (uint32_t frames : frameCounts()) {
                std::vector<Plane> planes(channels);
                for (auto& plane : planes) {
                    plane.data = std::make_unique<int32_t[]>(frames);
                    for (uint32_t i = 0; i < frames; ++i) plane.data[i] = randomSample(rng);
                }
                const size_t size = size_t{frames} * channels * (bits + 4) / 8;
                const auto portable = run(audioconv::encodeAes3PairsPortable, planes, frames,
                                          channels, bits, size);
                const auto avx2 =
                    run(audioconv::encodeAes3PairsAvx2, planes, frames, channels, bits, size);
                ASSERT_EQ(avx2, portable)
                    << bits << " bits, " << channels << " channels, " << frames << " frames";
            }
        }
    }
}

// The whole packet through the entry point, which takes the AVX2 path where the CPU has it: the
// header, then the portable loop's payload.
TEST(Aes3Avx2, PacketIsHeaderThenPortablePairs) {
    std::mt19937 rng(3);
    const uint32_t frames = 333;
    const uint32_t channels = 6;
    const uint32_t bits = 24;
    std::vector<Plane> planes(channels);
    for (auto& plane : planes) {
        plane.data = std::make_unique<int32_t[]>(frames);
        for (uint32_t i = 0; i < frames; ++i) plane.data[i] = randomSample(rng);
    }
    const size_t payload = size_t{frames} * channels * (bits + 4) / 8;
    const auto packet = run(audioconv::encodeAes3, planes, frames, channels, bits, payload + 4);
    const auto pairs =
        run(audioconv::encodeAes3PairsPortable, planes, frames, channels, bits, payload);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 4),
              (std::vector<uint8_t>{static_cast<uint8_t>(payload >> 8),
                                    static_cast<uint8_t>(payload & 0xFF), 0x80, 0x20}));
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 4, packet.end()), pairs);
}

}  // namespace
