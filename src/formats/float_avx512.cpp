// SPDX-License-Identifier: BSD-2-Clause
// The FLOAT codec in AVX-512F (never FMA): sixteen frames at a time, eight samples side by side
// in each double-precision vector with the operations of the AVX2 path (float_avx2.cpp, which
// also shows why encoding may multiply by the rounded reciprocal of the scale). The sixteen
// frames' floats fill as many vectors as the frame has channels; lane permutes turn them into
// one vector per channel and back. Even counts from four on go eight frames at a time with a
// channel pair per vector, which halves the vectors each permute draws on. The last frames (fewer
// than sixteen, or than eight) go through the sixteen-frame body with every load and store masked
// to their bytes, so nothing outside the frames is touched.
#include "formats/float_paths.h"

#include "core/channel_count.h"
#include "core/vector_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)

#define AUDIOCONV_PERMUTE_TARGET "avx512f"
#include "formats/lane_permute_avx512.h"

namespace audioconv {
namespace {

#define AUDIOCONV_FLOAT_512 __attribute__((target(AUDIOCONV_PERMUTE_TARGET)))

constexpr uint32_t kBlockFrames = 16;

// Seven channels, whose frames cannot go in channel pairs: the encoder's permutes from channels
// to frames cost as much as the wider arithmetic saves, and the AVX2 loop measured as fast. The
// decoder, whose conversion costs more per sample, gains at every count.
constexpr uint32_t kEncodeOnAvx2 = 7;
constexpr double kReciprocal = 1.0 / kFloatScale;

// Eight floats to samples: widened and scaled. Above the range min gives 2147483647, and so
// does NaN, which the mask then turns into 0; below the range the conversion's out-of-range
// result, -2^31, is the saturated value itself; the rest truncates.
AUDIOCONV_PERMUTE_INLINE __m256i decode8(__m256 f) {
    const __m512d x = _mm512_mul_pd(_mm512_cvtps_pd(f), _mm512_set1_pd(kFloatScale));
    const __m512d c = _mm512_min_pd(x, _mm512_set1_pd(2147483647.0));
    return _mm512_maskz_cvttpd_epi32(_mm512_cmp_pd_mask(x, x, _CMP_ORD_Q), c);
}

AUDIOCONV_PERMUTE_INLINE __m512i decode16(__m512i words) {
    const __m256 low = _mm512_castps512_ps256(_mm512_castsi512_ps(words));
    const __m256 high = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castsi512_pd(words), 1));
    return _mm512_inserti64x4(_mm512_castsi256_si512(decode8(low)), decode8(high), 1);
}

AUDIOCONV_PERMUTE_INLINE __m256 encode8(__m256i x) {
    return _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(x), _mm512_set1_pd(kReciprocal)));
}

AUDIOCONV_PERMUTE_INLINE __m512i encode16(__m512i samples) {
    const __m256 low = encode8(_mm512_castsi512_si256(samples));
    const __m256 high = encode8(_mm512_extracti64x4_epi64(samples, 1));
    return _mm512_castpd_si512(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)),
                                                  _mm256_castps_pd(high), 1));
}

// Sixteen frames of kChannels channels: stream vector v holds floats 16 v .. 16 v + 15 of the
// frames in their interleaved order, channel vector c the sixteen frames of channel c.
template <unsigned kChannels>
struct Frames16 {
    static constexpr auto kToChannels = makeLanePlan<uint32_t, kChannels, kChannels>(
        [](unsigned c, unsigned i) { return i * kChannels + c; });
    static constexpr auto kToStream =
        makeLanePlan<uint32_t, kChannels, kChannels>([](unsigned v, unsigned i) {
            const unsigned e = 16 * v + i;  // frame e / kChannels, channel e % kChannels
            return e % kChannels * 16 + e / kChannels;
        });
};

// Sixteen frames from frame `f` on, or with kMasked the `frames` (1 to 15) frames from there.
template <unsigned kChannels, bool kMasked>
AUDIOCONV_PERMUTE_INLINE void decodeBlock(int32_t* const dst[kMaxChannels],
                                          const uint8_t* src,
                                          uint32_t f,
                                          uint32_t frames) {
    const uint32_t floats = frames * kChannels;
    __m512i samples[kChannels];
    for (unsigned v = 0; v < kChannels; ++v) {
        const auto mask = static_cast<__mmask16>(16 * v < floats ? firstLanes(floats - 16 * v) : 0);
        samples[v] = decode16(kMasked ? _mm512_maskz_loadu_epi32(mask, src + 64 * v)
                                      : _mm512_loadu_si512(src + 64 * v));
    }
    __m512i channels[kChannels];
    if constexpr (kChannels == 1) {
        channels[0] = samples[0];
    } else {
        permuteLanes(Frames16<kChannels>::kToChannels, samples, channels);
    }
    const auto frame_mask = static_cast<__mmask16>(firstLanes(frames));
    for (unsigned c = 0; c < kChannels; ++c) {
        if constexpr (kMasked) {
            _mm512_mask_storeu_epi32(dst[c] + f, frame_mask, channels[c]);
        } else {
            _mm512_storeu_si512(dst[c] + f, channels[c]);
        }
    }
}

template <unsigned kChannels, bool kMasked>
AUDIOCONV_PERMUTE_INLINE void encodeBlock(const int32_t* const src[kMaxChannels],
                                          uint8_t* dst,
                                          uint32_t f,
                                          uint32_t frames) {
    const auto frame_mask = static_cast<__mmask16>(firstLanes(frames));
    __m512i channels[kChannels];
    for (unsigned c = 0; c < kChannels; ++c) {
        channels[c] = encode16(kMasked ? _mm512_maskz_loadu_epi32(frame_mask, src[c] + f)
                                       : _mm512_loadu_si512(src[c] + f));
    }
    __m512i stream[kChannels];
    if constexpr (kChannels == 1) {
        stream[0] = channels[0];
    } else {
        permuteLanes(Frames16<kChannels>::kToStream, channels, stream);
    }
    const uint32_t floats = frames * kChannels;
    for (unsigned v = 0; v < kChannels && 16 * v < floats; ++v) {
        const auto mask = static_cast<__mmask16>(firstLanes(floats - 16 * v));
        if constexpr (kMasked) {
            _mm512_mask_storeu_epi32(dst + 64 * v, mask, stream[v]);
        } else {
            _mm512_storeu_si512(dst + 64 * v, stream[v]);
        }
    }
}

// An even number of channels, four or more, eight frames at a time: vector j holds the eight
// frames of channels 2 j and 2 j + 1 side by side, so the frames' floats fill as many vectors
// as there are channel pairs, and each result draws on half as many vectors as with sixteen
// frames of one channel per vector.
template <unsigned kChannels>
struct PairFrames8 {
    static constexpr unsigned kVectors = kChannels / 2;
    static constexpr auto kToPairs = makeLanePlan<uint32_t, kVectors, kVectors>(
        [](unsigned j, unsigned i) { return i % 8 * kChannels + 2 * j + i / 8; });
    static constexpr auto kToStream =
        makeLanePlan<uint32_t, kVectors, kVectors>([](unsigned v, unsigned i) {
            const unsigned e = 16 * v + i;  // frame e / kChannels, channel e % kChannels
            return e % kChannels / 2 * 16 + e % kChannels % 2 * 8 + e / kChannels;
        });
};

template <unsigned kChannels>
AUDIOCONV_PERMUTE_INLINE void decodePairBlock(int32_t* const dst[kMaxChannels],
                                              const uint8_t* src,
                                              uint32_t f) {
    using Pairs = PairFrames8<kChannels>;
    __m512i samples[Pairs::kVectors];
    for (unsigned v = 0; v < Pairs::kVectors; ++v)
        samples[v] = decode16(_mm512_loadu_si512(src + 64 * v));
    __m512i pairs[Pairs::kVectors];
    permuteLanes(Pairs::kToPairs, samples, pairs);
    for (unsigned j = 0; j < Pairs::kVectors; ++j) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst[2 * j] + f),
                            _mm512_castsi512_si256(pairs[j]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst[2 * j + 1] + f),
                            _mm512_extracti64x4_epi64(pairs[j], 1));
    }
}

template <unsigned kChannels>
AUDIOCONV_PERMUTE_INLINE void encodePairBlock(const int32_t* const src[kMaxChannels],
                                              uint8_t* dst,
                                              uint32_t f) {
    using Pairs = PairFrames8<kChannels>;
    __m512i pairs[Pairs::kVectors];
    for (unsigned j = 0; j < Pairs::kVectors; ++j) {
        const __m256 low =
            encode8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[2 * j] + f)));
        const __m256 high =
            encode8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[2 * j + 1] + f)));
        pairs[j] = _mm512_castpd_si512(_mm512_insertf64x4(
            _mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1));
    }
    __m512i stream[Pairs::kVectors];
    permuteLanes(Pairs::kToStream, pairs, stream);
    for (unsigned v = 0; v < Pairs::kVectors; ++v) _mm512_storeu_si512(dst + 64 * v, stream[v]);
}

template <unsigned kChannels>
constexpr bool kInPairs = kChannels % 2 == 0 && kChannels >= 4;

template <unsigned kChannels>
AUDIOCONV_FLOAT_512 void decodeFrames(int32_t* const dst[kMaxChannels],
                                      const uint8_t* src,
                                      uint32_t frames) {
    uint32_t f = 0;
    if constexpr (kInPairs<kChannels>) {
        for (; f + 8 <= frames; f += 8)
            decodePairBlock<kChannels>(dst, src + size_t{f} * kChannels * 4, f);
    }
    for (; f + kBlockFrames <= frames; f += kBlockFrames)
        decodeBlock<kChannels, false>(dst, src + size_t{f} * kChannels * 4, f, kBlockFrames);
    if (f < frames)
        decodeBlock<kChannels, true>(dst, src + size_t{f} * kChannels * 4, f, frames - f);
}

template <unsigned kChannels>
AUDIOCONV_FLOAT_512 void encodeFrames(const int32_t* const src[kMaxChannels],
                                      uint8_t* dst,
                                      uint32_t frames) {
    uint32_t f = 0;
    if constexpr (kInPairs<kChannels>) {
        for (; f + 8 <= frames; f += 8)
            encodePairBlock<kChannels>(src, dst + size_t{f} * kChannels * 4, f);
    }
    for (; f + kBlockFrames <= frames; f += kBlockFrames)
        encodeBlock<kChannels, false>(src, dst + size_t{f} * kChannels * 4, f, kBlockFrames);
    if (f < frames)
        encodeBlock<kChannels, true>(src, dst + size_t{f} * kChannels * 4, f, frames - f);
}

}  // namespace

void decodeFloatAvx512(int32_t* const dst[kMaxChannels],
                       const uint8_t* src,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t /*bits*/) {
    if (channels == 0) return;
    withChannelCount(channels, [&](auto c) {
        decodeFrames<decltype(c)::value>(dst, src, frames);
    });
}

void encodeFloatAvx512(const int32_t* const src[kMaxChannels],
                       uint8_t* dst,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t /*bits*/) {
    if (channels == 0) return;
    if (channels == kEncodeOnAvx2) return encodeFloatAvx2(src, dst, frames, channels, 32);
    withChannelCount(channels, [&](auto c) {
        encodeFrames<decltype(c)::value>(src, dst, frames);
    });
}

}  // namespace audioconv

#else

namespace audioconv {

void decodeFloatAvx512(int32_t* const dst[kMaxChannels],
                       const uint8_t* src,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t /*bits*/) {
    decodeFloatPortable(dst, src, frames, channels, 32);
}

void encodeFloatAvx512(const int32_t* const src[kMaxChannels],
                       uint8_t* dst,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t /*bits*/) {
    encodeFloatPortable(src, dst, frames, channels, 32);
}

}  // namespace audioconv

#endif
