// SPDX-License-Identifier: BSD-2-Clause
// The two builds of the PCM and PCM_BE codecs against each other: random bytes and samples
// through the portable loops and the AVX2 loops must give the same samples and bytes, for every
// depth, channel count and frame count (runs shorter than a vector block, with every tail, and
// long ones). The buffers are sized exactly and start at odd offsets, so that the sanitizers
// catch any access outside the frames.
#include "formats/pcm_paths.h"
#include "core/cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using audioconv::kMaxChannels;

using Decoder =
    void (*)(int32_t* const[kMaxChannels], const uint8_t*, uint32_t, uint32_t, uint32_t);
using Encoder =
    void (*)(const int32_t* const[kMaxChannels], uint8_t*, uint32_t, uint32_t, uint32_t);

struct Codec {
    const char* name;
    Decoder decode_portable;
    Decoder decode_avx2;
    Encoder encode_portable;
    Encoder encode_avx2;
    std::vector<uint32_t> depths;
    uint32_t (*sample_bytes)(uint32_t bits);
};

const Codec kCodecs[] = {
    {"PCM",
     audioconv::decodePcmPortable,
     audioconv::decodePcmAvx2,
     audioconv::encodePcmPortable,
     audioconv::encodePcmAvx2,
     {8, 16, 24, 32},
     [](uint32_t bits) { return bits / 8; }},
    {"PCM_BE",
     audioconv::decodePcmBePortable,
     audioconv::decodePcmBeAvx2,
     audioconv::encodePcmBePortable,
     audioconv::encodePcmBeAvx2,
     {16, 20, 24},
     [](uint32_t bits) { return bits == 16 ? 2u : 3u; }},
};

// A heap block of exactly `size` elements after `offset` unused ones.
template <typename T>
struct Exact {
    Exact(size_t size, size_t offset)
        : block(new T[size + offset]), data(block.get() + offset), size(size) {}
    std::unique_ptr<T[]> block;
    T* data;
    size_t size;
};

std::vector<uint32_t> frameCounts() {
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 70; ++n) counts.push_back(n);
    for (uint32_t n : {127u, 128u, 129u, 1000u, 4096u, 4101u}) counts.push_back(n);
    return counts;
}

class PcmPaths : public ::testing::Test {
protected:
    void SetUp() override {
        if (!audioconv::probeCpu().avx2) GTEST_SKIP() << "no AVX2 on this CPU";
    }

    void checkDecoders(const Codec& codec, uint32_t bits, uint32_t channels, uint32_t n) {
        Exact<uint8_t> in(size_t{n} * channels * codec.sample_bytes(bits), n % 3);
        for (size_t b = 0; b < in.size; ++b) in.data[b] = static_cast<uint8_t>(random_());
        std::vector<Exact<int32_t>> portable, avx2;
        int32_t* p[kMaxChannels] = {};
        int32_t* v[kMaxChannels] = {};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            portable.emplace_back(n, ch % 2);
            avx2.emplace_back(n, (ch + 1) % 2);
            p[ch] = portable.back().data;
            v[ch] = avx2.back().data;
            std::memset(p[ch], 0x00, n * sizeof(int32_t));
            std::memset(v[ch], 0xFF, n * sizeof(int32_t));
        }
        codec.decode_portable(p, in.data, n, channels, bits);
        codec.decode_avx2(v, in.data, n, channels, bits);
        for (uint32_t ch = 0; ch < channels; ++ch) {
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(p[ch][i], v[ch][i])
                    << codec.name << ", " << bits << " bits, " << channels << " channels, " << n
                    << " frames, channel " << ch << ", frame " << i;
            }
        }
    }

    void checkEncoders(const Codec& codec, uint32_t bits, uint32_t channels, uint32_t n) {
        std::vector<Exact<int32_t>> in;
        const int32_t* src[kMaxChannels] = {};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            in.emplace_back(n, ch % 2);
            for (uint32_t i = 0; i < n; ++i) in.back().data[i] = static_cast<int32_t>(random_());
            // The extremes, where a shift or a pack that saturates would show.
            if (n > 1) {
                in.back().data[0] = INT32_MIN;
                in.back().data[n - 1] = INT32_MAX;
            }
            src[ch] = in.back().data;
        }
        const size_t size = size_t{n} * channels * codec.sample_bytes(bits);
        Exact<uint8_t> portable(size, n % 3);
        Exact<uint8_t> avx2(size, (n + 1) % 3);
        std::memset(portable.data, 0x00, size);
        std::memset(avx2.data, 0xFF, size);
        codec.encode_portable(src, portable.data, n, channels, bits);
        codec.encode_avx2(src, avx2.data, n, channels, bits);
        for (size_t b = 0; b < size; ++b) {
            ASSERT_EQ(portable.data[b], avx2.data[b])
                << codec.name << ", " << bits << " bits, " << channels << " channels, " << n
                << " frames, byte " << b;
        }
    }

    std::mt19937 random_{20261222};
};

TEST_F(PcmPaths, DecodersGiveTheSameSamples) {
    for (const Codec& codec : kCodecs) {
        for (uint32_t bits : codec.depths) {
            for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
                for (uint32_t n : frameCounts()) {
                    checkDecoders(codec, bits, channels, n);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST_F(PcmPaths, EncodersGiveTheSameBytes) {
    for (const Codec& codec : kCodecs) {
        for (uint32_t bits : codec.depths) {
            for (uint32_t channels = 1; channels <= kMaxChannels; ++channels) {
                for (uint32_t n : frameCounts()) {
                    checkEncoders(codec, bits, channels, n);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

}  // namespace
