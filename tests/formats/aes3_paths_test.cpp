// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 builds of the AES3 encoder and decoder against the portable ones: the same bytes or
// samples for random input of every depth and channel count, at frame counts around the vector
// blocks, in areas of exactly the needed size (the sanitizer build catches any byte read or
// written beyond); and the decoder's runs of frames between headers against one frame at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "formats/byte_order.h"
#include "formats/aes3_paths.h"
#include "formats/formats.h"
#include "chosen_codecs.h"
#include "core/cpu.h"

namespace {

using audioconv::kMaxChannels;

// Samples of one channel on the heap, exactly `frames` long.
struct Plane {
    std::unique_ptr<int32_t[]> data;
};

std::vector<uint32_t> frameCounts() {
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 70; ++n) counts.push_back(n);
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
    if (!audioconv::probeCpu().avx2) GTEST_SKIP() << "no AVX2 on this CPU";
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
    if (!audioconv::probeCpu().avx2) GTEST_SKIP() << "no AVX2 on this CPU";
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
    const auto packet = run(chosen::encodeAes3, planes, frames, channels, bits, payload + 4);
    const auto pairs =
        run(audioconv::encodeAes3PairsPortable, planes, frames, channels, bits, payload);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 4),
              (std::vector<uint8_t>{static_cast<uint8_t>(payload >> 8),
                                    static_cast<uint8_t>(payload & 0xFF), 0x80, 0x20}));
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 4, packet.end()), pairs);
}

TEST(Aes3Avx2, FramesDecodeAsInThePortableLoop) {
    if (!audioconv::probeCpu().avx2) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(4);
    const uint32_t first = 3;  // frames already held in front of the new ones
    for (uint32_t bits : {16u, 20u, 24u}) {
        for (uint32_t channels : {2u, 4u, 6u, 8u}) {
            for (uint32_t frames : frameCounts()) {
                const size_t size = size_t{frames} * channels * (bits + 4) / 8;
                auto input = std::make_unique<uint8_t[]>(size);
                for (size_t i = 0; i < size; ++i) input[i] = static_cast<uint8_t>(rng());
                std::vector<int32_t> result[2];
                for (int path = 0; path < 2; ++path) {
                    std::vector<std::unique_ptr<int32_t[]>> planes(channels);
                    int32_t* dst[kMaxChannels] = {};
                    for (uint32_t ch = 0; ch < channels; ++ch) {
                        planes[ch] = std::make_unique<int32_t[]>(first + frames);
                        for (uint32_t i = 0; i < first + frames; ++i) planes[ch][i] = 0x5A5A5A5A;
                        dst[ch] = planes[ch].get();
                    }
                    (path == 0 ? audioconv::decodeAes3FramesPortable
                               : audioconv::decodeAes3FramesAvx2)(dst, first, input.get(), frames,
                                                                  channels, bits);
                    for (uint32_t ch = 0; ch < channels; ++ch)
                        result[path].insert(result[path].end(), dst[ch], dst[ch] + first + frames);
                }
                ASSERT_EQ(result[1], result[0])
                    << bits << " bits, " << channels << " channels, " << frames << " frames";
            }
        }
    }
}

// One frame at a time, as the packet rule reads: a header whenever the budget is used up, each
// frame decoded whole, the budget examined only between frames.
struct Aes3Reference {
    uint32_t frames = 0;
    uint32_t unread = 0;
    int32_t bytes_left = 0;
};
Aes3Reference decodeFrameByFrame(int32_t* const dst[kMaxChannels],
                                 const uint8_t* src,
                                 uint32_t unread,
                                 int32_t bytes_left,
                                 uint32_t channels,
                                 uint32_t bits) {
    const uint32_t frame_bytes = channels * (bits + 4) / 8;
    Aes3Reference r{0, unread, bytes_left};
    while (r.unread > 0) {
        if (r.bytes_left <= 0) {
            if (r.unread < 4) break;
            r.bytes_left = src[0] << 8 | src[1];  // the test's headers always match
            src += 4;
            r.unread -= 4;
            continue;
        }
        if (r.unread < frame_bytes) break;
        audioconv::decodeAes3FramesPortable(dst, r.frames, src, 1, channels, bits);
        src += frame_bytes;
        r.unread -= frame_bytes;
        r.bytes_left -= static_cast<int32_t>(frame_bytes);
        ++r.frames;
    }
    return r;
}

TEST(Aes3Avx2, RunsBetweenHeadersMatchFrameByFrame) {
    std::mt19937 rng(5);
    for (uint32_t bits : {16u, 20u, 24u}) {
        for (uint32_t channels : {2u, 4u, 6u, 8u}) {
            const uint32_t frame_bytes = channels * (bits + 4) / 8;
            const uint8_t codes[2] = {static_cast<uint8_t>((channels / 2 - 1) * 64),
                                      static_cast<uint8_t>((bits - 16) / 4 * 16)};
            // Packets whose payload sizes are whole frames, frames and a part, a part, or 0.
            std::vector<uint8_t> stream;
            for (int packet = 0; packet < 40; ++packet) {
                const uint32_t payload = rng() % 4 == 0 ? rng() % frame_bytes
                                                        : (rng() % 40) * frame_bytes +
                                                              (rng() % 2 ? rng() % frame_bytes : 0);
                const uint32_t body = (payload + frame_bytes - 1) / frame_bytes * frame_bytes;
                stream.insert(stream.end(), {static_cast<uint8_t>(payload >> 8),
                                             static_cast<uint8_t>(payload), codes[0], codes[1]});
                for (uint32_t i = 0; i < body; ++i) stream.push_back(static_cast<uint8_t>(rng()));
            }
            const uint32_t capacity = static_cast<uint32_t>(stream.size());
            std::vector<std::vector<int32_t>> got(channels, std::vector<int32_t>(capacity));
            std::vector<std::vector<int32_t>> want(channels, std::vector<int32_t>(capacity));
            int32_t* got_dst[kMaxChannels] = {};
            int32_t* want_dst[kMaxChannels] = {};
            // Calls that end anywhere: each takes the bytes left over by the one before.
            size_t start = 0;
            size_t end = 0;
            int32_t bytes_left = 0;
            uint32_t done = 0;
            while (end < stream.size()) {
                end = std::min(stream.size(), end + 1 + rng() % 700);
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    got_dst[ch] = got[ch].data() + done;
                    want_dst[ch] = want[ch].data() + done;
                }
                const uint32_t length = static_cast<uint32_t>(end - start);
                const Aes3Reference r = decodeFrameByFrame(want_dst, stream.data() + start, length,
                                                           bytes_left, channels, bits);
                uint32_t unread = length;
                bool bad = false;
                const uint32_t n = chosen::decodeAes3(got_dst, stream.data() + start, &unread,
                                                         channels, bits, &bytes_left, &bad);
                ASSERT_FALSE(bad);
                ASSERT_EQ(n, r.frames) << bits << " bits, " << channels << " channels";
                ASSERT_EQ(unread, r.unread);
                ASSERT_EQ(bytes_left, r.bytes_left);
                start = end - unread;
                done += n;
            }
            for (uint32_t ch = 0; ch < channels; ++ch) {
                got[ch].resize(done);
                want[ch].resize(done);
            }
            EXPECT_EQ(got, want) << bits << " bits, " << channels << " channels";
        }
    }
}

}  // namespace
