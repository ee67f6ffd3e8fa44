// SPDX-License-Identifier: BSD-2-Clause
// FLOAT: interleaved little-endian IEEE 754 single precision. Full scale is 2147483646.0
// (2^31 - 2) in both directions, so 1.0 and -1.0 stay inside the 32-bit range. These are the
// portable loops and the choice between them and the AVX2 ones (float_avx2.cpp).
#include <bit>

#include "formats/byte_order.h"
#include "formats/float_paths.h"
#include "formats/formats.h"

namespace audioconv {
namespace {

// One pass over the frames with the channel count fixed at compile time; the channel arrays
// never overlap the bytes.
template <unsigned kChannels>
inline void decodeFrames(int32_t* const dst[kMaxChannels],
                         const uint8_t* src,
                         uint32_t frames) {
    // Byte pointers may alias anything, so without the restrict-qualified local copies the
    // compiler would have to assume that each stored sample could change the input still to be
    // read, which hinders vectorizing the loop.
    int32_t* __restrict out[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) out[ch] = dst[ch];
    const uint8_t* __restrict in = src;
    for (uint32_t i = 0; i < frames; ++i) {
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            // Widening i to size_t before the multiplication keeps the offset from wrapping at 32
            // bits in long calls. With two channels, channel 1 of frame 3 is read at byte 4 * (3 *
            // 2 + 1) = 28.
            const uint32_t word = loadLittleFixed<4>(in + 4 * (size_t{i} * kChannels + ch));
            out[ch][i] = floatToSample(std::bit_cast<float>(word));
        }
    }
}

// The mirror of decodeFrames, with the same interleaved layout: samples are read per channel at
// index i and stored at ascending byte offsets, exactly 4 * kChannels bytes per frame.
template <unsigned kChannels>
inline void encodeFrames(const int32_t* const src[kMaxChannels],
                         uint8_t* dst,
                         uint32_t frames) {
    const int32_t* __restrict in[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) in[ch] = src[ch];
    uint8_t* __restrict out = dst;
    for (uint32_t i = 0; i < frames; ++i) {
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            const float f = sampleToFloat(in[ch][i]);
            // The float travels as its bit pattern, so storeLittleFixed settles the byte order and
            // dst needs no alignment.
            storeLittleFixed<4>(out + 4 * (size_t{i} * kChannels + ch), std::bit_cast<uint32_t>(f));
        }
    }
}

// Turns the run-time channel count into a template argument, so that the inner loop of
// decodeFrames has a constant length. The default case takes every count not listed: above 8 it
// works as eight channels, and 0 would land there too, so callers must rule out 0 first.
inline void decodeBody(int32_t* const dst[kMaxChannels],
                       const uint8_t* src,
                       uint32_t frames,
                       uint32_t channels) {
    switch (channels) {
        case 1: decodeFrames<1>(dst, src, frames); break;
        case 2: decodeFrames<2>(dst, src, frames); break;
        case 3: decodeFrames<3>(dst, src, frames); break;
        case 4: decodeFrames<4>(dst, src, frames); break;
        case 5: decodeFrames<5>(dst, src, frames); break;
        case 6: decodeFrames<6>(dst, src, frames); break;
        case 7: decodeFrames<7>(dst, src, frames); break;
        default: decodeFrames<8>(dst, src, frames); break;
    }
}

// Same dispatch as decodeBody, with the same precondition that channels is not 0.
inline void encodeBody(const int32_t* const src[kMaxChannels],
                       uint8_t* dst,
                       uint32_t frames,
                       uint32_t channels) {
    switch (channels) {
        case 1: encodeFrames<1>(src, dst, frames); break;
        case 2: encodeFrames<2>(src, dst, frames); break;
        case 3: encodeFrames<3>(src, dst, frames); break;
        case 4: encodeFrames<4>(src, dst, frames); break;
        case 5: encodeFrames<5>(src, dst, frames); break;
        case 6: encodeFrames<6>(src, dst, frames); break;
        case 7: encodeFrames<7>(src, dst, frames); break;
        default: encodeFrames<8>(src, dst, frames); break;
    }
}

}  // namespace

// The bit depth is ignored because a float always takes 4 bytes; the parameter is there so that
// the function fits the DecodeFrames slot of Codec.
void decodeFloatPortable(int32_t* const dst[kMaxChannels],
                         const uint8_t* src,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t /*bits*/) {
    // Without this return, zero channels would reach the eight-channel default and use eight
    // destination pointers.
    if (channels == 0) return;
    decodeBody(dst, src, frames, channels);
}

void encodeFloatPortable(const int32_t* const src[kMaxChannels],
                         uint8_t* dst,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t /*bits*/) {
    // Zero channels means no bytes to write, whereas the default case of encodeBody would write 32
    // per frame.
    if (channels == 0) return;
    encodeBody(src, dst, frames, channels);
}

}  // namespace audioconv
