// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 and AVX-512 builds of the AES3 encoder and decoder against the portable ones: the
// same bytes or samples for random input of every depth and channel count, at frame counts around
// the vector blocks and with every tail, in areas of exactly the needed size between guard bytes
// that must stay untouched (the sanitizer build catches any byte read beyond); and the decoder's
// runs of frames between headers against one frame at a time.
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

// The vector builds this CPU runs, each with its encoder and decoder loops.
struct VectorPath {
    const char* name;
    audioconv::EncodeFrames* encode_pairs;
    audioconv::DecodeAes3Frames* decode_frames;
};
std::vector<VectorPath> vectorPaths() {
    const audioconv::CpuFeatures cpu = audioconv::probeCpu();
    std::vector<VectorPath> paths;
    if (cpu.avx2)
        paths.push_back({"AVX2", audioconv::encodeAes3PairsAvx2, audioconv::decodeAes3FramesAvx2});
    if (cpu.avx512vbmi_gfni)
        paths.push_back(
            {"AVX-512", audioconv::encodeAes3PairsAvx512, audioconv::decodeAes3FramesAvx512});
    return paths;
}

constexpr size_t kGuard = 64;  // bytes on either side of an area that no encoder may touch
constexpr uint8_t kGuardByte = 0xA5;

// Runs one encoder on an area of exactly `size` bytes between guard bytes, checks the guards and
// returns the bytes it wrote.
template <typename Encoder>
std::vector<uint8_t> run(Encoder encoder,
                         const std::vector<Plane>& planes,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t bits,
                         size_t size) {
    const int32_t* src[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) src[ch] = planes[ch].data.get();
    std::vector<uint8_t> area(kGuard + size + kGuard, kGuardByte);
    encoder(src, area.data() + kGuard, frames, channels, bits);
    const auto untouched = [](uint8_t b) { return b == kGuardByte; };
    EXPECT_TRUE(std::all_of(area.begin(), area.begin() + kGuard, untouched)) << "before the area";
    EXPECT_TRUE(std::all_of(area.end() - kGuard, area.end(), untouched)) << "after the area";
    return std::vector<uint8_t>(area.begin() + kGuard, area.end() - kGuard);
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

TEST(Aes3VectorPaths, PairsMatchThePortableLoop) {
    const std::vector<VectorPath> paths = vectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector unit on this CPU";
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
                for (const VectorPath& path : paths) {
                    ASSERT_EQ(run(path.encode_pairs, planes, frames, channels, bits, size),
                              portable)
                        << path.name << ", " << bits << " bits, " << channels << " channels, "
                        << frames << " frames";
                }
            }
        }
    }
}

// The whole packet through the entry point, which takes the widest path the CPU has: the header,
// then the portable loop's payload.
TEST(Aes3VectorPaths, PacketIsHeaderThenPortablePairs) {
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

// Decodes into channel arrays that hold `first` frames in front of the new ones and guard
// samples behind them, all preset to one pattern; returns every channel's whole array.
std::vector<int32_t> decodeFrames(audioconv::DecodeAes3Frames* decode_frames,
                                  const uint8_t* input,
                                  uint32_t first,
                                  uint32_t frames,
                                  uint32_t channels,
                                  uint32_t bits) {
    const uint32_t guard = 16;
    std::vector<std::unique_ptr<int32_t[]>> planes(channels);
    int32_t* dst[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) {
        planes[ch] = std::make_unique<int32_t[]>(first + frames + guard);
        std::fill_n(planes[ch].get(), first + frames + guard, 0x5A5A5A5A);
        dst[ch] = planes[ch].get();
    }
    decode_frames(dst, first, input, frames, channels, bits);
    std::vector<int32_t> result;
    for (uint32_t ch = 0; ch < channels; ++ch)
        result.insert(result.end(), dst[ch], dst[ch] + first + frames + guard);
    return result;
}

TEST(Aes3VectorPaths, FramesDecodeAsInThePortableLoop) {
    const std::vector<VectorPath> paths = vectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector unit on this CPU";
    std::mt19937 rng(4);
    const uint32_t first = 3;  // frames already held in front of the new ones
    for (uint32_t bits : {16u, 20u, 24u}) {
        for (uint32_t channels : {2u, 4u, 6u, 8u}) {
            for (uint32_t frames : frameCounts()) {
                const size_t size = size_t{frames} * channels * (bits + 4) / 8;
                auto input = std::make_unique<uint8_t[]>(size);
                for (size_t i = 0; i < size; ++i) input[i] = static_cast<uint8_t>(rng());
                // The extremes too: a first frame of all ones, a last frame of all zeros.
                if (frames >= 2) {
                    const size_t frame_bytes = size / frames;
                    std::memset(input.get(), 0xFF, frame_bytes);
                    std::memset(input.get() + size - frame_bytes, 0x00, frame_bytes);
                }
                const auto portable = decodeFrames(audioconv::decodeAes3FramesPortable,
                                                   input.get(), first, frames, channels, bits);
                for (const VectorPath& path : paths) {
                    ASSERT_EQ(decodeFrames(path.decode_frames, input.get(), first, frames,
                                           channels, bits),
                              portable)
                        << path.name << ", " << bits << " bits, " << channels << " channels, "
                        << frames << " frames";
                }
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

TEST(Aes3VectorPaths, RunsBetweenHeadersMatchFrameByFrame) {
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
