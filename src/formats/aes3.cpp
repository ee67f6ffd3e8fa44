// SPDX-License-Identifier: BSD-2-Clause
// AES3: packets of a 4-byte big-endian header and whole frames. A frame is the channel pairs
// (0, 1), (2, 3), ... in order; a pair is two subframes of bits + 4 bits packed without gaps, each
// the sample's top bits least significant first, then the auxiliary bits 1, 0, 0, 0. Within a
// byte the most significant bit comes first in the stream.
#include <bit>
#include <cstring>

#include "formats/byte_order.h"
#include "formats/aes3_paths.h"
#include "formats/formats.h"
#include "core/vector_paths.h"

namespace audioconv {
namespace {

// The header's codes; -1 where the count or depth has none.
int channelCode(uint32_t channels) {
    return channels == 2 ? 0 : channels == 4 ? 1 : channels == 6 ? 2 : channels == 8 ? 3 : -1;
}
int sizeCode(uint32_t bits) { return bits == 16 ? 0 : bits == 20 ? 1 : bits == 24 ? 2 : -1; }

// The channel identification (bits 13..6) is not examined.
bool headerMatches(const uint8_t* header, int channel_code, int size_code) {
    return header[2] >> 6 == channel_code && ((header[3] >> 4) & 3) == size_code &&
           (header[3] & 0xF) == 0;
}

// A pair's bytes as one number whose bit i is stream bit i: reversing each byte turns the
// stream order into ordinary bit order, least significant byte first.
uint64_t loadPair(const uint8_t* p, uint32_t bytes) {
    uint64_t pair = 0;
    for (uint32_t i = 0; i < bytes; ++i) pair |= uint64_t{reverseBits(p[i])} << (8 * i);
    return pair;
}

// The pairs of a frame block are formed and their bytes reversed side by side, each pair in a
// word whose byte i is the pair's byte i; the words are then stored one after the other. A store
// writes eight bytes, of which the bytes beyond the pair are overwritten by the next pair's store
// (addresses only ascend); the last pair of the packet is stored byte by byte, so nothing is
// written beyond it.
constexpr uint32_t kAes3Block = 64;  // frames whose pairs are formed together

template <unsigned kBits>
AUDIOCONV_LOOP_BODY uint64_t reversedPair(int32_t first_sample, int32_t second_sample) {
    constexpr unsigned kPairBytes = (kBits + 4) / 4;
    const uint64_t aux = 1;  // the auxiliary bits 1, 0, 0, 0 in stream order
    const uint64_t first = topBits(first_sample, kBits);
    const uint64_t second = topBits(second_sample, kBits);
    const uint64_t pair = first | aux << kBits | second << (kBits + 4) | aux << (2 * kBits + 4);
    uint64_t reversed = 0;
    for (unsigned i = 0; i < kPairBytes; ++i)
        reversed |= reverseByteBits((pair >> (8 * i)) & 0xFFu) << (8 * i);
    return reversed;
}

template <unsigned kBits, unsigned kChannels>
AUDIOCONV_LOOP_BODY void encodePairs(const int32_t* const src[kMaxChannels],
                                     uint8_t* dst,
                                     uint32_t frames) {
    constexpr unsigned kPairs = kChannels / 2;
    constexpr unsigned kPairBytes = (kBits + 4) / 4;
    const int32_t* in[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) in[ch] = src[ch];
    uint64_t words[kAes3Block * kPairs];
    for (uint32_t f0 = 0; f0 < frames; f0 += kAes3Block) {
        const uint32_t count = frames - f0 < kAes3Block ? frames - f0 : kAes3Block;
        for (unsigned p = 0; p < kPairs; ++p) {
            const int32_t* first = in[2 * p] + f0;
            const int32_t* second = in[2 * p + 1] + f0;
            for (uint32_t f = 0; f < count; ++f)
                words[f * kPairs + p] = reversedPair<kBits>(first[f], second[f]);
        }
        const bool last_block = f0 + count == frames;
        const uint32_t whole = count * kPairs - (last_block ? 1 : 0);
        for (uint32_t w = 0; w < whole; ++w, dst += kPairBytes) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(dst, &words[w], 8);
            } else {
                for (unsigned i = 0; i < 8; ++i) dst[i] = static_cast<uint8_t>(words[w] >> (8 * i));
            }
        }
        if (last_block) {
            for (unsigned i = 0; i < kPairBytes; ++i)
                dst[i] = static_cast<uint8_t>(words[whole] >> (8 * i));
        }
    }
}

template <unsigned kBits>
AUDIOCONV_LOOP_BODY void encodeDepth(const int32_t* const src[kMaxChannels],
                                     uint8_t* dst,
                                     uint32_t frames,
                                     uint32_t channels) {
    switch (channels) {
        case 2: encodePairs<kBits, 2>(src, dst, frames); break;
        case 4: encodePairs<kBits, 4>(src, dst, frames); break;
        case 6: encodePairs<kBits, 6>(src, dst, frames); break;
        default: encodePairs<kBits, 8>(src, dst, frames); break;
    }
}

}  // namespace

void encodeAes3PairsPortable(const int32_t* const src[kMaxChannels],
                             uint8_t* dst,
                             uint32_t frames,
                             uint32_t channels,
                             uint32_t bits) {
    switch (bits) {
        case 16: encodeDepth<16>(src, dst, frames, channels); break;
        case 20: encodeDepth<20>(src, dst, frames, channels); break;
        default: encodeDepth<24>(src, dst, frames, channels); break;
    }
}

void decodeAes3FramesPortable(int32_t* const dst[kMaxChannels],
                              uint32_t first,
                              const uint8_t* src,
                              uint32_t frames,
                              uint32_t channels,
                              uint32_t bits) {
    const uint32_t pair_bytes = (bits + 4) / 4;
    const uint32_t mask = (1u << bits) - 1;
    for (uint32_t i = first; i < first + frames; ++i) {
        for (uint32_t ch = 0; ch < channels; ch += 2) {
            const uint64_t pair = loadPair(src, pair_bytes);
            dst[ch][i] = leftJustify(static_cast<uint32_t>(pair) & mask, bits);
            dst[ch + 1][i] = leftJustify(static_cast<uint32_t>(pair >> (bits + 4)) & mask, bits);
            src += pair_bytes;
        }
    }
}

uint32_t decodeAes3(DecodeAes3Frames* decode_frames,
                    int32_t* const dst[kMaxChannels],
                    const uint8_t* src,
                    uint32_t* unread,
                    uint32_t channels,
                    uint32_t bits,
                    int32_t* bytes_left,
                    bool* bad_header) {
    *bad_header = false;
    if (*unread == 0) return 0;
    const int channel_code = channelCode(channels);
    const int size_code = sizeCode(bits);
    // No header can match a count or depth without a code (a single channel, say): the first
    // header fails the test. Stop before the frame size, which would have no pairs, is used.
    if (channel_code < 0 || size_code < 0) {
        *bad_header = *bytes_left <= 0 && *unread >= 4;
        return 0;
    }
    const uint32_t frame_bytes = (bits + 4) / 4 * (channels / 2);
    uint32_t count = 0;
    for (;;) {
        // The budget is examined only between frames. A packet whose payload size is 0 is
        // followed directly by the next header.
        while (*bytes_left <= 0) {
            if (*unread < 4) return count;  // a partial header waits for more bytes
            if (!headerMatches(src, channel_code, size_code)) {
                *bad_header = true;
                return count;
            }
            *bytes_left = static_cast<int32_t>(loadBig(src, 2));
            src += 4;
            *unread -= 4;
        }
        if (*unread < frame_bytes) return count;  // a partial frame waits for more bytes
        // A frame is decoded whole even when the packet's budget ends inside it; the budget then
        // goes below 0 and a header is due right after the frame. So the frames up to the one
        // in which the budget ends, or up to the last whole frame of the input, follow one
        // another without a header between them.
        const uint32_t budget_frames =
            (static_cast<uint32_t>(*bytes_left) + frame_bytes - 1) / frame_bytes;
        const uint32_t whole_frames = *unread / frame_bytes;
        const uint32_t run = budget_frames < whole_frames ? budget_frames : whole_frames;
        decode_frames(dst, count, src, run, channels, bits);
        src += run * frame_bytes;
        *unread -= run * frame_bytes;
        *bytes_left -= static_cast<int32_t>(run * frame_bytes);
        count += run;
        if (*unread == 0) return count;
    }
}

namespace {

void encodePacket(EncodeFrames* encode_pairs,
                  const int32_t* const src[kMaxChannels],
                  uint8_t* dst,
                  uint32_t frames,
                  uint32_t channels,
                  uint32_t bits) {
    const uint32_t payload =
        audioConverterSamplesToBytes(frames, AUDIO_CONVERTER_AES3, static_cast<uint8_t>(channels),
                                     static_cast<uint8_t>(bits)) -
        4;
    const int channel_code = channelCode(channels);
    storeBig(dst, payload & 0xFFFFu, 2);
    dst[2] = static_cast<uint8_t>(channel_code < 0 ? 0 : channel_code * 64);
    dst[3] = static_cast<uint8_t>(sizeCode(bits) * 16);
    dst += 4;
    // A stream without a channel code (a single channel) has no pairs to write; its payload is
    // left silent rather than unwritten.
    if (channel_code < 0) {
        std::memset(dst, 0, payload);
        return;
    }
    if (frames != 0) encode_pairs(src, dst, frames, channels, bits);
}

}  // namespace

void encodeAes3Portable(const int32_t* const src[kMaxChannels],
                        uint8_t* dst,
                        uint32_t frames,
                        uint32_t channels,
                        uint32_t bits) {
    encodePacket(encodeAes3PairsPortable, src, dst, frames, channels, bits);
}

void encodeAes3Avx2(const int32_t* const src[kMaxChannels],
                    uint8_t* dst,
                    uint32_t frames,
                    uint32_t channels,
                    uint32_t bits) {
    encodePacket(encodeAes3PairsAvx2, src, dst, frames, channels, bits);
}

void encodeAes3Avx512(const int32_t* const src[kMaxChannels], uint8_t* dst, uint32_t frames,
                      uint32_t channels, uint32_t bits) {
    encodePacket(encodeAes3PairsAvx512, src, dst, frames, channels, bits);
}

}  // namespace audioconv
