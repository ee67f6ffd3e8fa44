// SPDX-License-Identifier: BSD-2-Clause
// Byte layouts of every format, checked against hand-made byte vectors in both directions.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "audio_converter.h"
#include "formats/formats.h"
#include "chosen_codecs.h"

namespace {

using audioconv::kMaxChannels;
using Bytes = std::vector<uint8_t>;
using Frames = std::vector<std::vector<int32_t>>;  // frames[i][ch]

// The encoder's output for the frames, with a guard behind the area to catch overruns.
template <typename Encoder>
Bytes encode(Encoder encoder, const Frames& frames, uint32_t bits, size_t size) {
    // The first frame sets the channel count, and `at(0)` throws on an empty list, so callers pass
    // at least one frame. Later frames must hold at least as many samples, since `frame[ch]` is
    // not bounds-checked.
    const uint32_t channels = static_cast<uint32_t>(frames.at(0).size());
    std::vector<std::vector<int32_t>> planes(channels);
    for (const auto& frame : frames)
        for (uint32_t ch = 0; ch < channels; ++ch) planes[ch].push_back(frame[ch]);
    const int32_t* src[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) src[ch] = planes[ch].data();
    // The encoder is not told how large the area is, so `size` must be the exact byte count the
    // layout implies. The 0xA5 fill also marks bytes left unwritten within the area: they stay
    // 0xA5 and show up in the caller's comparison.
    Bytes out(size + 8, 0xA5);
    encoder(src, out.data(), static_cast<uint32_t>(frames.size()), channels, bits);
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written beyond the area";
    out.resize(size);
    return out;
}

// Runs a decoder into one array per channel and transposes the result back into `frames[i][ch]`.
// The arrays start as 0x5A5A5A5A rather than 0, so a sample the decoder skips cannot pass for
// decoded silence. `in` must hold all the bytes the decoder reads for `frames` frames; nothing
// here checks that.
template <typename Decoder>
Frames decode(Decoder decoder, const Bytes& in, uint32_t frames, uint32_t channels, uint32_t bits) {
    std::vector<std::vector<int32_t>> planes(channels, std::vector<int32_t>(frames, 0x5A5A5A5A));
    int32_t* dst[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) dst[ch] = planes[ch].data();
    decoder(dst, in.data(), frames, channels, bits);
    Frames out(frames, std::vector<int32_t>(channels));
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t ch = 0; ch < channels; ++ch) out[i][ch] = planes[ch][i];
    return out;
}

// Hex literals from 0x80000000 up are unsigned, and a braced list of `int32_t` rejects them as
// narrowing. The cast keeps the bit pattern: 0xFFFF0000 becomes -65536.
int32_t s32(uint32_t bits) { return static_cast<int32_t>(bits); }

TEST(PcmLayout, EightBitIsOffsetBy128AndTruncates) {
    EXPECT_EQ(decode(chosen::decodePcm, {0x80, 0x00, 0xFF}, 3, 1, 8),
              (Frames{{0}, {INT32_MIN}, {127 << 24}}));
    // Truncation here drops the low 24 bits, which rounds towards minus infinity: (1 << 24) - 1
    // becomes 0 and is written as 0x80, while -1 becomes -1 and is written as 0x7F.
    EXPECT_EQ(encode(chosen::encodePcm, {{0}, {INT32_MIN}, {INT32_MAX}, {(1 << 24) - 1}, {-1}},
                     8, 5),
              (Bytes{0x80, 0x00, 0xFF, 0x80, 0x7F}));
}

TEST(PcmLayout, LittleEndianAtEveryWiderDepth) {
    // Samples are left-justified in 32 bits whatever the depth, so the 16-bit value 0x1234 is held
    // as 0x12340000 and the sign always sits in bit 31.
    EXPECT_EQ(decode(chosen::decodePcm, {0x34, 0x12, 0xFF, 0xFF}, 1, 2, 16),
              (Frames{{0x12340000, s32(0xFFFF0000u)}}));
    EXPECT_EQ(decode(chosen::decodePcm, {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}, 2, 1, 24),
              (Frames{{0x12345600}, {INT32_MIN}}));
    EXPECT_EQ(decode(chosen::decodePcm, {0x78, 0x56, 0x34, 0x12}, 1, 1, 32),
              (Frames{{0x12345678}}));
    // The low half is cut off without rounding: 0x8000FFFF gives 0x8000, not 0x8001.
    EXPECT_EQ(encode(chosen::encodePcm, {{0x12345678, s32(0x8000FFFFu)}}, 16, 4),
              (Bytes{0x34, 0x12, 0x00, 0x80}));
    EXPECT_EQ(encode(chosen::encodePcm, {{0x12345678}}, 24, 3), (Bytes{0x56, 0x34, 0x12}));
    EXPECT_EQ(encode(chosen::encodePcm, {{0x12345678}, {-2}}, 32, 8),
              (Bytes{0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(PcmBeLayout, BigEndianWith20BitsRightJustifiedInThreeBytes) {
    EXPECT_EQ(decode(chosen::decodePcmBe, {0x12, 0x34, 0x80, 0x00}, 2, 1, 16),
              (Frames{{0x12340000}, {INT32_MIN}}));
    // The top nibble of a 20-bit sample is ignored on reading.
    EXPECT_EQ(decode(chosen::decodePcmBe, {0xF1, 0x23, 0x45, 0x01, 0x23, 0x45}, 2, 1, 20),
              (Frames{{0x12345000}, {0x12345000}}));
    // The 24-bit value -1 is held as 0xFFFFFF00, which is -256, because the unused low byte is
    // filled with zeros.
    EXPECT_EQ(decode(chosen::decodePcmBe, {0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF}, 1, 2, 24),
              (Frames{{0x12345600, -256}}));
    EXPECT_EQ(encode(chosen::encodePcmBe, {{0x12345678}, {-1}}, 16, 4),
              (Bytes{0x12, 0x34, 0xFF, 0xFF}));
    // ... and written as the sign on encoding.
    EXPECT_EQ(encode(chosen::encodePcmBe, {{-4096, 0x12345FFF}, {INT32_MIN, INT32_MAX}}, 20, 12),
              (Bytes{0xFF, 0xFF, 0xFF, 0x01, 0x23, 0x45, 0xF8, 0x00, 0x00, 0x07, 0xFF, 0xFF}));
    EXPECT_EQ(encode(chosen::encodePcmBe, {{0x12345678}, {INT32_MIN}}, 24, 6),
              (Bytes{0x12, 0x34, 0x56, 0x80, 0x00, 0x00}));
}

TEST(PcmSplitLayout, TwentyBitGroupHoldsNibblesBehindTheWords) {
    const Frames frames = {{0x12345000, s32(0xABCDE000u)}, {0x00001000, s32(0xFFFFF000u)}};
    // 0x12345 splits into the word 0x2345 and the nibble 1, 0xABCDE into 0xBCDE and A. The words
    // of both frames come first, then one byte of nibbles per frame with the first channel in the
    // low half: 0xA1, then 0xF0.
    const Bytes group = {0x23, 0x45, 0xBC, 0xDE, 0x00, 0x01, 0xFF, 0xFF, 0xA1, 0xF0};
    EXPECT_EQ(encode(chosen::encodePcmSplit, frames, 20, 10), group);
    EXPECT_EQ(decode(chosen::decodePcmSplit, group, 2, 2, 20), frames);

    // Four frames are two such groups, one after the other.
    Frames four = frames;
    // The second pair repeats the first with its frames swapped, so a group written twice or
    // nibbles taken from the wrong group would show.
    four.push_back({0x00001000, s32(0xFFFFF000u)});
    four.push_back({0x12345000, s32(0xABCDE000u)});
    const Bytes two_groups = {0x23, 0x45, 0xBC, 0xDE, 0x00, 0x01, 0xFF, 0xFF, 0xA1, 0xF0,
                              0x00, 0x01, 0xFF, 0xFF, 0x23, 0x45, 0xBC, 0xDE, 0xF0, 0xA1};
    EXPECT_EQ(encode(chosen::encodePcmSplit, four, 20, 20), two_groups);
    EXPECT_EQ(decode(chosen::decodePcmSplit, two_groups, 4, 2, 20), four);
}

TEST(PcmSplitLayout, TwentyFourBitGroupHoldsHighBytesBehindTheWords) {
    const Frames frames = {{0x12345600, s32(0xABCDEF00u)}, {0x00000100, INT32_MIN}};
    // 0x123456 splits into the word 0x3456 and the high byte 0x12. The high bytes follow in the
    // order of the words: 12 AB for the first frame, 00 80 for the second.
    const Bytes group = {0x34, 0x56, 0xCD, 0xEF, 0x00, 0x01, 0x00, 0x00, 0x12, 0xAB, 0x00, 0x80};
    EXPECT_EQ(encode(chosen::encodePcmSplit, frames, 24, 12), group);
    EXPECT_EQ(decode(chosen::decodePcmSplit, group, 2, 2, 24), frames);
}

TEST(PcmSplitLayout, SixteenBitEqualsSixteenBitBigEndian) {
    // At 16 bits nothing is left over to put behind the words. Samples such as 0x12345678 and 1
    // have low bits set, so both encoders must also drop these alike.
    const Frames frames = {{0x12345678, -1, INT32_MIN}, {INT32_MAX, 0, 0x00010000},
                           {7 << 16, -7 << 16, 1}, {0, 0, 0x7FFF0000}};
    EXPECT_EQ(encode(chosen::encodePcmSplit, frames, 16, 24),
              encode(chosen::encodePcmBe, frames, 16, 24));
}

// A stereo packet of one frame with the header written by the encoder.
TEST(Aes3Layout, SubframesAreBitReversedWithAuxiliaryBits) {
    struct Case {
        Frames frames;
        uint32_t bits;
        Bytes packet;
    };
    // The header's first two bytes give the payload size without the header: 2 * (16 + 4) / 8 = 5.
    // In the first case the sample 0x0001 goes out lowest bit first as 80 00, then the auxiliary
    // nibble 8, then 0000 and another 8, which pack into 80 00 80 00 08.
    const Case cases[] = {
        {{{1 << 16, 0}}, 16, {0x00, 0x05, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x08}},
        // The second subframe starts in the middle of a byte.
        {{{0, 1 << 16}}, 16, {0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x88, 0x00, 0x08}},
        // A negative value carries the auxiliary bits 1, 0, 0, 0 as any other.
        {{{-4096, 0}}, 20, {0x00, 0x06, 0x00, 0x10, 0xFF, 0xFF, 0xF8, 0x00, 0x00, 0x08}},
        {{{0, -4096}}, 20, {0x00, 0x06, 0x00, 0x10, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0xF8}},
        {{{0x100, 0x100}}, 24, {0x00, 0x07, 0x00, 0x20, 0x80, 0x00, 0x00, 0x88, 0x00, 0x00, 0x08}},
        {{{INT32_MIN, 0x00A5C300}}, 24,
         {0x00, 0x07, 0x00, 0x20, 0x00, 0x00, 0x01, 0x8C, 0x3A, 0x50, 0x08}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(chosen::encodeAes3, c.frames, c.bits, c.packet.size()), c.packet)
            << c.bits << " bits";
        // `unread` goes in as the bytes available and comes back as the bytes left. A budget of 0
        // makes the decoder start with a header; for the first packet that sets it to 5, and the
        // single frame uses it up.
        uint32_t unread = static_cast<uint32_t>(c.packet.size());
        int32_t budget = 0;
        bool bad = false;
        int32_t left = 0x5A5A5A5A, right = 0x5A5A5A5A;
        int32_t* dst[kMaxChannels] = {&left, &right};
        EXPECT_EQ(chosen::decodeAes3(dst, c.packet.data(), &unread, 2, c.bits, &budget, &bad), 1u);
        EXPECT_EQ(left, c.frames[0][0]);
        EXPECT_EQ(right, c.frames[0][1]);
        EXPECT_EQ(unread, 0u);
        EXPECT_EQ(budget, 0);
        EXPECT_FALSE(bad);
    }
}

// The nibbles F behind both samples replace the usual 8. `right` stays 0 only if neither nibble is
// taken for sample bits.
TEST(Aes3Layout, AuxiliaryBitsAreIgnoredOnReading) {
    // 16 bits, (1 << 16, 0) with every auxiliary bit set.
    const Bytes packet = {0x00, 0x05, 0x00, 0x00, 0x80, 0x00, 0xF0, 0x00, 0x0F};
    uint32_t unread = 9;
    int32_t budget = 0;
    bool bad = false;
    int32_t left = 0, right = 0;
    int32_t* dst[kMaxChannels] = {&left, &right};
    EXPECT_EQ(chosen::decodeAes3(dst, packet.data(), &unread, 2, 16, &budget, &bad), 1u);
    EXPECT_EQ(left, 1 << 16);
    EXPECT_EQ(right, 0);
}

TEST(Aes3Layout, HeaderCodesChannelsAndDepth) {
    // Ten frames of eight channels take 10 * 8 * 28 / 8 = 280 bytes, or 0x0118, so both size bytes
    // are nonzero and their order is tested.
    Frames frames(10, std::vector<int32_t>(8, 0));
    const Bytes packet = encode(chosen::encodeAes3, frames, 24, 284);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 4), (Bytes{0x01, 0x18, 0xC0, 0x20}));
    struct Case {
        uint32_t channels, bits;
        uint8_t byte2, byte3;
    };
    // Byte 2 is (channels / 2 - 1) * 64 and byte 3 is (bits - 16) / 4 * 16: 4 channels at 20 bits
    // give 0x40 and 0x10. These one-frame payloads stay below 256 bytes, so the first size byte is
    // 0.
    for (const Case& c : {Case{2, 16, 0x00, 0x00}, Case{4, 20, 0x40, 0x10}, Case{6, 24, 0x80, 0x20},
                          Case{8, 16, 0xC0, 0x00}}) {
        const Frames one(1, std::vector<int32_t>(c.channels, 0));
        const uint32_t size = 4 + c.channels * (c.bits + 4) / 8;
        const Bytes p = encode(chosen::encodeAes3, one, c.bits, size);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], size - 4);
        EXPECT_EQ(p[2], c.byte2);
        EXPECT_EQ(p[3], c.byte3);
    }
}

// Copies the bits, since reading a `uint32_t` through a `float` pointer would break the aliasing
// rules.
float asFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Shifting out the low byte first gives little-endian bytes whatever the host's own byte order.
Bytes floatBytes(const std::vector<float>& values) {
    Bytes out;
    for (float f : values) {
        uint32_t w;
        std::memcpy(&w, &f, sizeof w);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return out;
}

TEST(FloatLayout, DecodingScalesTruncatesAndSaturates) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {1.0f, -1.0f, 0.5f, -0.5f, 0.0f, 1.5f, inf, -1.5f, -inf,
                                   std::nanf(""), std::nextafter(1.0f, 2.0f), asFloat(0x3F7FFFFFu),
                                   -asFloat(0x7FC00001u)};
    // The scale is 2147483646, so 0.5 gives exactly (1 << 30) - 1 and -1.0 stays above INT32_MIN.
    // The float just above 1.0 scales to about 2147483902 and saturates. The one just below gives
    // 2147483518, which single precision cannot hold, so the product needs a wider type. NaN gives
    // 0 whatever its sign or payload.
    const Frames expected = {{2147483646}, {-2147483646}, {(1 << 30) - 1}, {-((1 << 30) - 1)},
                             {0}, {INT32_MAX}, {INT32_MAX}, {INT32_MIN}, {INT32_MIN}, {0},
                             {INT32_MAX}, {2147483518}, {0}};
    // The float codecs take no bit depth; the lambda accepts the fifth argument that `decode`
    // passes and drops it.
    const auto decodeFloat = [](int32_t* const dst[kMaxChannels], const uint8_t* src,
                                uint32_t frames, uint32_t channels, uint32_t) {
        chosen::decodeFloat(dst, src, frames, channels);
    };
    EXPECT_EQ(decode(decodeFloat, floatBytes(in), 13, 1, 32), expected);
    // Little-endian bytes: 1.0 is 00 00 80 3F.
    EXPECT_EQ(decode(decodeFloat, {0x00, 0x00, 0x80, 0x3F}, 1, 1, 32), (Frames{{2147483646}}));
}

TEST(FloatLayout, EncodingDividesAndRoundsToSinglePrecision) {
    const auto encodeFloat = [](const int32_t* const src[kMaxChannels], uint8_t* dst,
                                uint32_t frames, uint32_t channels, uint32_t) {
        chosen::encodeFloat(src, dst, frames, channels);
    };
    // INT32_MAX and INT32_MIN lie just outside the scale, but their quotients round to 1.0 and
    // -1.0. Decoding those gives 2147483646 and -2147483646, so the two extremes do not survive a
    // round trip.
    const Frames frames = {{2147483646, (1 << 30) - 1}, {INT32_MAX, INT32_MIN}, {0, 1 << 8}};
    EXPECT_EQ(encode(encodeFloat, frames, 32, 24),
              floatBytes({1.0f, 0.5f, 1.0f, -1.0f, 0.0f,
                          static_cast<float>(256.0 / 2147483646.0)}));
    EXPECT_EQ(encode(encodeFloat, {{2147483646}}, 32, 4), (Bytes{0x00, 0x00, 0x80, 0x3F}));
}

}  // namespace
