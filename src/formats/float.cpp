// SPDX-License-Identifier: BSD-2-Clause
// FLOAT: interleaved little-endian IEEE 754 single precision. Full scale is 2147483646.0
// (2^31 - 2) in both directions, so 1.0 and -1.0 stay inside the 32-bit range. These are the
// portable loops and the choice between them and the AVX2 ones (float_avx2.cpp).
#include <bit>

#include "core/channel_count.h"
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
    int32_t* __restrict out[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) out[ch] = dst[ch];
    const uint8_t* __restrict in = src;
    for (uint32_t i = 0; i < frames; ++i) {
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            const uint32_t word = loadLittleFixed<4>(in + 4 * (size_t{i} * kChannels + ch));
            out[ch][i] = floatToSample(std::bit_cast<float>(word));
        }
    }
}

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
            storeLittleFixed<4>(out + 4 * (size_t{i} * kChannels + ch), std::bit_cast<uint32_t>(f));
        }
    }
}

inline void decodeBody(int32_t* const dst[kMaxChannels],
                       const uint8_t* src,
                       uint32_t frames,
                       uint32_t channels) {
    withChannelCount(channels, [&](auto c) AUDIOCONV_LOOP_LAMBDA {
        decodeFrames<decltype(c)::value>(dst, src, frames);
    });
}

inline void encodeBody(const int32_t* const src[kMaxChannels],
                       uint8_t* dst,
                       uint32_t frames,
                       uint32_t channels) {
    withChannelCount(channels, [&](auto c) AUDIOCONV_LOOP_LAMBDA {
        encodeFrames<decltype(c)::value>(src, dst, frames);
    });
}

}  // namespace

void decodeFloatPortable(int32_t* const dst[kMaxChannels],
                         const uint8_t* src,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t /*bits*/) {
    if (channels == 0) return;
    decodeBody(dst, src, frames, channels);
}

void encodeFloatPortable(const int32_t* const src[kMaxChannels],
                         uint8_t* dst,
                         uint32_t frames,
                         uint32_t channels,
                         uint32_t /*bits*/) {
    if (channels == 0) return;
    encodeBody(src, dst, frames, channels);
}

}  // namespace audioconv
