// SPDX-License-Identifier: BSD-2-Clause
// PCM: interleaved little-endian integers of 8, 16, 24 or 32 bits; 8-bit samples are unsigned
// with 128 as silence. Other depths never get here (validation rejects them) and read as 32-bit.
#include <bit>
#include <cstddef>
#include <cstring>

#include "formats/byte_order.h"
#include "formats/formats.h"
#include "formats/pcm_paths.h"
#include "core/vector_paths.h"

namespace audioconv {
namespace {

// Converts between interleaved PCM bytes and one array of left-justified 32-bit samples per
// channel. A call picks the byte width through pcmBytes, then the channel count, and ends in a
// decodeFrames or encodeFrames instance where both are constants. The portable entry points send
// all frames through that body; the AVX2 ones let a block routine take the leading frames and pass
// the remainder to the same body, with pointers moved past what is done. The entry points return
// early on zero channels because the switches below have no case for it. Nothing is kept between
// calls.
unsigned pcmBytes(uint32_t bits) { return bits == 8 ? 1 : bits == 16 ? 2 : bits == 24 ? 3 : 4; }

// One pass over the frames with the width and the channel count fixed at compile time, so that
// the loops compile to plain loads, shifts and stores; the bytes are those of loadLittle and
// storeLittle. The channel arrays never overlap the bytes.
//
// A 3-byte sample is read as a 4-byte word on a little-endian host (the extra top byte leaves
// the sample when it is shifted into place) and written as a 4-byte word whose extra top byte
// the next sample's store overwrites, addresses only ascending. The last frame goes byte by
// byte, so that nothing beyond the frames is read or written.
template <unsigned kWidth>
constexpr bool kWordAccess = kWidth == 3 && std::endian::native == std::endian::little;

template <unsigned kWidth, unsigned kChannels>
AUDIOCONV_LOOP_BODY void decodeFrames(int32_t* const dst[kMaxChannels],
                                      const uint8_t* src,
                                      uint32_t frames) {
    // Local restrict copies promise the compiler that a store through one channel pointer changes
    // nothing read or written through another, so two channels must not share an output array.
    int32_t* __restrict out[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) out[ch] = dst[ch];
    const uint8_t* __restrict in = src;
    uint32_t i = 0;
    if constexpr (kWordAccess<kWidth>) {
        // Written as i + 1 < frames because frames - 1 would wrap around when frames is 0.
        // Stopping one frame early matters since the last sample of frame i reads one byte into
        // frame i + 1, which therefore has to exist.
        for (; i + 1 < frames; ++i) {
            for (unsigned ch = 0; ch < kChannels; ++ch) {
                uint32_t word;
                std::memcpy(&word, in + kWidth * (size_t{i} * kChannels + ch), 4);
                // The shift drops the byte borrowed from the next sample and leaves the low 8 bits
                // zero: bytes 01 02 03 followed by FF load as 0xFF030201 and become 0x03020100.
                out[ch][i] = static_cast<int32_t>(word << 8);
            }
        }
    }
    // Continues from i: just the last frame after the word loop, or all frames for the widths that
    // skip it.
    for (; i < frames; ++i) {
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            const uint8_t* p = in + kWidth * (size_t{i} * kChannels + ch);
            // Flipping the top bit of an 8-bit sample subtracts the offset of 128.
            const uint32_t v = kWidth == 1 ? p[0] ^ 0x80u : loadLittleFixed<kWidth>(p);
            // For 8-bit input, byte 0x80 gives 0, 0xFF gives 0x7F000000 and 0x00 gives the most
            // negative sample, 0x80000000.
            out[ch][i] = leftJustify(v, 8 * kWidth);
        }
    }
}

template <unsigned kWidth, unsigned kChannels>
AUDIOCONV_LOOP_BODY void encodeFrames(const int32_t* const src[kMaxChannels],
                                      uint8_t* dst,
                                      uint32_t frames) {
    // The sources are only read, so here several channels may point at the same array without
    // breaking the restrict promise; none of them may overlap the output.
    const int32_t* __restrict in[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) in[ch] = src[ch];
    uint8_t* __restrict out = dst;
    uint32_t i = 0;
    if constexpr (kWordAccess<kWidth>) {
        for (; i + 1 < frames; ++i) {
            // The output pointer moves on by 3 bytes although 4 are stored, so each store begins
            // on the spare byte of the one before. Reordering these stores would let a spare byte
            // destroy a finished sample.
            for (unsigned ch = 0; ch < kChannels; ++ch, out += kWidth) {
                const uint32_t v = topBits(in[ch][i], 24);
                std::memcpy(out, &v, 4);
            }
        }
    }
    // After the word loop this writes the last frame, whose first byte still holds the spare byte
    // of the final word store; these exact-width stores replace it and end at the last byte of the
    // output.
    for (; i < frames; ++i) {
        for (unsigned ch = 0; ch < kChannels; ++ch, out += kWidth) {
            const uint32_t v = topBits(in[ch][i], 8 * kWidth);
            // Flipping the top bit restores the offset of 128, so a zero sample is written as
            // 0x80.
            storeLittleFixed<kWidth>(out, kWidth == 1 ? v ^ 0x80u : v);
        }
    }
}

template <unsigned kWidth>
AUDIOCONV_LOOP_BODY void decodeWidth(int32_t* const dst[kMaxChannels],
                                     const uint8_t* src,
                                     uint32_t frames,
                                     uint32_t channels) {
    // The count is chosen once per call, outside the sample loops. The default case takes 8, but
    // also any other value, and then uses eight channel pointers, so callers must keep the count
    // within 1 to 8.
    switch (channels) {
        case 1: decodeFrames<kWidth, 1>(dst, src, frames); break;
        case 2: decodeFrames<kWidth, 2>(dst, src, frames); break;
        case 3: decodeFrames<kWidth, 3>(dst, src, frames); break;
        case 4: decodeFrames<kWidth, 4>(dst, src, frames); break;
        case 5: decodeFrames<kWidth, 5>(dst, src, frames); break;
        case 6: decodeFrames<kWidth, 6>(dst, src, frames); break;
        case 7: decodeFrames<kWidth, 7>(dst, src, frames); break;
        default: decodeFrames<kWidth, 8>(dst, src, frames); break;
    }
}

template <unsigned kWidth>
AUDIOCONV_LOOP_BODY void encodeWidth(const int32_t* const src[kMaxChannels],
                                     uint8_t* dst,
                                     uint32_t frames,
                                     uint32_t channels) {
    // Same mapping as in decodeWidth: anything outside 1 to 7 is encoded as eight channels and
    // reads eight source pointers.
    switch (channels) {
        case 1: encodeFrames<kWidth, 1>(src, dst, frames); break;
        case 2: encodeFrames<kWidth, 2>(src, dst, frames); break;
        case 3: encodeFrames<kWidth, 3>(src, dst, frames); break;
        case 4: encodeFrames<kWidth, 4>(src, dst, frames); break;
        case 5: encodeFrames<kWidth, 5>(src, dst, frames); break;
        case 6: encodeFrames<kWidth, 6>(src, dst, frames); break;
        case 7: encodeFrames<kWidth, 7>(src, dst, frames); break;
        default: encodeFrames<kWidth, 8>(src, dst, frames); break;
    }
}

AUDIOCONV_LOOP_BODY void decodeBody(int32_t* const dst[kMaxChannels],
                                    const uint8_t* src,
                                    uint32_t frames,
                                    uint32_t channels,
                                    uint32_t bits) {
    // Outermost of the two choices: the width becomes a template argument here, the channel count
    // in decodeWidth.
    switch (pcmBytes(bits)) {
        case 1: decodeWidth<1>(dst, src, frames, channels); break;
        case 2: decodeWidth<2>(dst, src, frames, channels); break;
        case 3: decodeWidth<3>(dst, src, frames, channels); break;
        default: decodeWidth<4>(dst, src, frames, channels); break;
    }
}

AUDIOCONV_LOOP_BODY void encodeBody(const int32_t* const src[kMaxChannels],
                                    uint8_t* dst,
                                    uint32_t frames,
                                    uint32_t channels,
                                    uint32_t bits) {
    switch (pcmBytes(bits)) {
        case 1: encodeWidth<1>(src, dst, frames, channels); break;
        case 2: encodeWidth<2>(src, dst, frames, channels); break;
        case 3: encodeWidth<3>(src, dst, frames, channels); break;
        default: encodeWidth<4>(src, dst, frames, channels); break;
    }
}

#if defined(AUDIOCONV_VECTOR_AVX2)
// The frames the vector blocks leave, through the AVX2 build of the body.
AUDIOCONV_TARGET_AVX2 void decodeRestAvx2(int32_t* const dst[kMaxChannels],
                                          const uint8_t* src,
                                          uint32_t done,
                                          uint32_t frames,
                                          uint32_t channels,
                                          uint32_t bits) {
    // The body counts frames from 0, so it gets shifted copies of the channel pointers; entries
    // beyond the channel count stay null.
    int32_t* rest[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels && ch < kMaxChannels; ++ch) rest[ch] = dst[ch] + done;
    // Widening `done` first makes the whole product size_t, so the byte offset cannot wrap at 32
    // bits. With 32 frames done, 2 channels and 24 bits, it skips 32 * 2 * 3 = 192 bytes.
    decodeBody(rest, src + size_t{done} * channels * pcmBytes(bits), frames - done, channels, bits);
}

AUDIOCONV_TARGET_AVX2 void encodeRestAvx2(const int32_t* const src[kMaxChannels],
                                          uint8_t* dst,
                                          uint32_t done,
                                          uint32_t frames,
                                          uint32_t channels,
                                          uint32_t bits) {
    const int32_t* rest[kMaxChannels] = {};
    for (uint32_t ch = 0; ch < channels && ch < kMaxChannels; ++ch) rest[ch] = src[ch] + done;
    // The byte offset must match the frames already encoded, using the same width as the body, or
    // the remainder would leave a gap or overwrite finished output.
    encodeBody(rest, dst + size_t{done} * channels * pcmBytes(bits), frames - done, channels, bits);
}
#endif

}  // namespace

void decodePcmPortable(int32_t* const dst[kMaxChannels],
                       const uint8_t* src,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t bits) {
    // Without this return a count of 0 would fall into the eight-channel default and use pointers
    // the caller need not have set.
    if (channels == 0) return;
    decodeBody(dst, src, frames, channels, bits);
}

void encodePcmPortable(const int32_t* const src[kMaxChannels],
                       uint8_t* dst,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t bits) {
    if (channels == 0) return;
    encodeBody(src, dst, frames, channels, bits);
}

void decodePcmAvx2(int32_t* const dst[kMaxChannels],
                   const uint8_t* src,
                   uint32_t frames,
                   uint32_t channels,
                   uint32_t bits) {
    if (channels == 0) return;
#if defined(AUDIOCONV_VECTOR_AVX2)
    // The result is the number of leading frames already decoded, and it is given the width in
    // bytes, not bits. When it equals `frames` the remainder step is skipped; when it is 0 the
    // body does all the work.
    const uint32_t done = decodePcmBlocksAvx2(dst, src, frames, channels, pcmBytes(bits));
    if (done < frames) decodeRestAvx2(dst, src, done, frames, channels, bits);
#else
    decodeBody(dst, src, frames, channels, bits);
#endif
}

void encodePcmAvx2(const int32_t* const src[kMaxChannels],
                   uint8_t* dst,
                   uint32_t frames,
                   uint32_t channels,
                   uint32_t bits) {
    if (channels == 0) return;
#if defined(AUDIOCONV_VECTOR_AVX2)
    const uint32_t done = encodePcmBlocksAvx2(src, dst, frames, channels, pcmBytes(bits));
    if (done < frames) encodeRestAvx2(src, dst, done, frames, channels, bits);
#else
    // Builds without the AVX2 paths keep this entry point and run the same body as
    // encodePcmPortable.
    encodeBody(src, dst, frames, channels, bits);
#endif
}

}  // namespace audioconv
