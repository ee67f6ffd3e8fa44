// SPDX-License-Identifier: BSD-2-Clause
// AES3 pairs with AVX-512 (F, BW, VL, VBMI and GFNI), both ways, eight frames at a time. Encoding
// forms the pair words of the eight frames of each channel pair in one vector (as the AVX2 path
// does), reverses the bits of all their bytes in one affine transform, and packs the pairs' bytes
// in stream order into whole vectors with byte permutes. Blocks whose vectors end inside the
// frames' bytes use plain loads and stores (ascending: the bytes a store writes beyond its block
// are overwritten by the next block's); the last blocks mask every load and store to the frames'
// bytes, so they need no other loop and nothing outside the frames is touched.
// Decoding runs the other way: the bytes of eight frames are spread to one pair word per 64-bit
// lane, bit-reversed, and both values cut out.
#include "formats/aes3_paths.h"

#include "core/vector_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)

#define AUDIOCONV_PERMUTE_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi,gfni"
#include "formats/lane_permute_avx512.h"

namespace audioconv {
namespace {

#define AUDIOCONV_AES3_512 __attribute__((target(AUDIOCONV_PERMUTE_TARGET)))

constexpr uint32_t kBlockFrames = 8;

// The affine transform whose matrix reverses the bit order of every byte.
constexpr long long kReverseBits = 0x8040201008040201LL;

AUDIOCONV_PERMUTE_INLINE __m512i reverseEachByte(__m512i v) {
    return _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(kReverseBits), 0);
}

// The byte layout of a block of eight frames of kPairs channel pairs, kPairBytes bytes each:
// pair word vector p holds frame f's pair p in 64-bit lane f; the stream holds the pairs frame by
// frame, in kStreamVectors vectors.
template <unsigned kPairs, unsigned kPairBytes>
struct BlockLayout {
    static constexpr uint32_t kBytes = kBlockFrames * kPairs * kPairBytes;
    static constexpr unsigned kStreamVectors = (kBytes + 63) / 64;
    // The frames after a block that the bytes of its last vector beyond the block reach into.
    static constexpr uint32_t kReach =
        (kStreamVectors * 64 - kBytes + kPairs * kPairBytes - 1) / (kPairs * kPairBytes);

    // The word-vector lane of stream byte e.
    static constexpr uint32_t wordLane(uint32_t e) {
        const uint32_t pair_index = e / kPairBytes;
        const uint32_t frame = pair_index / kPairs;
        return pair_index % kPairs * 64 + frame * 8 + e % kPairBytes;
    }
    // The stream byte of word-vector lane (p, i), or none for the bytes beyond a pair.
    static constexpr uint32_t streamByte(uint32_t p, uint32_t i) {
        if (i % 8 >= kPairBytes) return kNoLane;
        return (i / 8 * kPairs + p) * kPairBytes + i % 8;
    }

    static constexpr auto kPack =
        makeLanePlan<uint8_t, kPairs, kStreamVectors>([](unsigned o, unsigned i) {
            return o * 64 + i < kBytes ? wordLane(o * 64 + i) : kNoLane;
        });
    static constexpr auto kSpread = makeLanePlan<uint8_t, kStreamVectors, kPairs>(
        [](unsigned p, unsigned i) { return streamByte(p, i); });
};

// The pair words of eight frames of two channels, one per 64-bit lane: value, auxiliary bits
// 1, 0, 0, 0 (bit kBits), second value, auxiliary bits. In 32-bit halves: low = first |
// 1 << kBits | second << (kBits + 4) (its low bits), high = the rest of second |
// 1 << (2 kBits + 4 - 32).
template <unsigned kBits>
AUDIOCONV_PERMUTE_INLINE __m512i pairWords(__m256i first, __m256i second) {
    const __m256i low = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi32(first, 32 - kBits), _mm256_set1_epi32(1 << kBits)),
        _mm256_slli_epi32(_mm256_srli_epi32(second, 32 - kBits), kBits + 4));
    const __m256i high = _mm256_or_si256(_mm256_srli_epi32(second, 60 - 2 * kBits),
                                         _mm256_set1_epi32(1 << (2 * kBits + 4 - 32)));
    const __m512i interleave =
        _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    return _mm512_permutex2var_epi32(_mm512_castsi256_si512(low), interleave,
                                     _mm512_castsi256_si512(high));
}

// `frames` (1 to 8) frames from frame `f` on; kPlain: eight frames whose vectors end inside
// the frames' bytes.
template <unsigned kBits, unsigned kPairs, bool kPlain>
AUDIOCONV_PERMUTE_INLINE void encodeBlock(const int32_t* const src[kMaxChannels],
                                          uint8_t* dst,
                                          uint32_t f,
                                          uint32_t frames) {
    using Layout = BlockLayout<kPairs, (kBits + 4) / 4>;
    const auto frame_mask = static_cast<__mmask8>(firstLanes(frames));
    __m512i words[kPairs];
    for (unsigned p = 0; p < kPairs; ++p) {
        const int32_t* first = src[2 * p] + f;
        const int32_t* second = src[2 * p + 1] + f;
        words[p] = reverseEachByte(
            kPlain ? pairWords<kBits>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second)))
                   : pairWords<kBits>(_mm256_maskz_loadu_epi32(frame_mask, first),
                                      _mm256_maskz_loadu_epi32(frame_mask, second)));
    }
    __m512i stream[Layout::kStreamVectors];
    permuteLanes(Layout::kPack, words, stream);
    const uint32_t bytes = frames * Layout::kBytes / kBlockFrames;
    for (unsigned o = 0; o < Layout::kStreamVectors && 64 * o < bytes; ++o) {
        if constexpr (kPlain) {
            _mm512_storeu_si512(dst + 64 * o, stream[o]);
        } else {
            _mm512_mask_storeu_epi8(dst + 64 * o, firstLanes(bytes - 64 * o), stream[o]);
        }
    }
}

template <unsigned kBits, unsigned kPairs>
AUDIOCONV_AES3_512 void encodeFrames(const int32_t* const src[kMaxChannels],
                                     uint8_t* dst,
                                     uint32_t frames) {
    using Layout = BlockLayout<kPairs, (kBits + 4) / 4>;
    uint32_t f = 0;
    for (; f + kBlockFrames + Layout::kReach <= frames; f += kBlockFrames, dst += Layout::kBytes)
        encodeBlock<kBits, kPairs, true>(src, dst, f, kBlockFrames);
    for (; f < frames; f += kBlockFrames, dst += Layout::kBytes) {
        const uint32_t count = frames - f < kBlockFrames ? frames - f : kBlockFrames;
        encodeBlock<kBits, kPairs, false>(src, dst, f, count);
    }
}

// `frames` (1 to 8) frames into index `f` on; kPlain as for encodeBlock.
template <unsigned kBits, unsigned kPairs, bool kPlain>
AUDIOCONV_PERMUTE_INLINE void decodeBlock(int32_t* const dst[kMaxChannels],
                                          uint32_t f,
                                          const uint8_t* src,
                                          uint32_t frames) {
    using Layout = BlockLayout<kPairs, (kBits + 4) / 4>;
    const uint32_t bytes = frames * Layout::kBytes / kBlockFrames;
    __m512i stream[Layout::kStreamVectors];
    for (unsigned o = 0; o < Layout::kStreamVectors; ++o) {
        if constexpr (kPlain) {
            stream[o] = _mm512_loadu_si512(src + 64 * o);
        } else {
            stream[o] = 64 * o < bytes
                            ? _mm512_maskz_loadu_epi8(firstLanes(bytes - 64 * o), src + 64 * o)
                            : _mm512_setzero_si512();
        }
    }
    __m512i words[kPairs];
    permuteLanes(Layout::kSpread, stream, words);
    const auto frame_mask = static_cast<__mmask8>(firstLanes(frames));
    for (unsigned p = 0; p < kPairs; ++p) {
        // The first value fills bits kBits - 1 .. 0 of the word, the second starts at bit
        // kBits + 4; each is shifted to the top of the low 32 bits, which are kept.
        const __m512i word = reverseEachByte(words[p]);
        const __m512i first = _mm512_slli_epi64(word, 32 - kBits);
        const __m512i second = _mm512_slli_epi64(_mm512_srli_epi64(word, kBits + 4), 32 - kBits);
        int32_t* const out[2] = {dst[2 * p] + f, dst[2 * p + 1] + f};
        const __m256i samples[2] = {_mm512_cvtepi64_epi32(first), _mm512_cvtepi64_epi32(second)};
        for (unsigned c = 0; c < 2; ++c) {
            if constexpr (kPlain) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[c]), samples[c]);
            } else {
                _mm256_mask_storeu_epi32(out[c], frame_mask, samples[c]);
            }
        }
    }
}

template <unsigned kBits, unsigned kPairs>
AUDIOCONV_AES3_512 void decodeFrames(int32_t* const dst[kMaxChannels],
                                     uint32_t first,
                                     const uint8_t* src,
                                     uint32_t frames) {
    using Layout = BlockLayout<kPairs, (kBits + 4) / 4>;
    uint32_t f = 0;
    for (; f + kBlockFrames + Layout::kReach <= frames; f += kBlockFrames, src += Layout::kBytes)
        decodeBlock<kBits, kPairs, true>(dst, first + f, src, kBlockFrames);
    for (; f < frames; f += kBlockFrames, src += Layout::kBytes) {
        const uint32_t count = frames - f < kBlockFrames ? frames - f : kBlockFrames;
        decodeBlock<kBits, kPairs, false>(dst, first + f, src, count);
    }
}

// Calls body.template operator()<kBits, kPairs>() for the depth and channel count.
template <typename Body>
AUDIOCONV_PERMUTE_INLINE void withDepthAndPairs(uint32_t bits, uint32_t channels, Body&& body) {
    const auto pairs = [&]<unsigned kBits>() AUDIOCONV_LOOP_LAMBDA {
        switch (channels) {
            case 2: body.template operator()<kBits, 1>(); break;
            case 4: body.template operator()<kBits, 2>(); break;
            case 6: body.template operator()<kBits, 3>(); break;
            default: body.template operator()<kBits, 4>(); break;
        }
    };
    switch (bits) {
        case 16: pairs.template operator()<16>(); break;
        case 20: pairs.template operator()<20>(); break;
        default: pairs.template operator()<24>(); break;
    }
}

}  // namespace

AUDIOCONV_AES3_512 void encodeAes3PairsAvx512(const int32_t* const src[kMaxChannels],
                                              uint8_t* dst,
                                              uint32_t frames,
                                              uint32_t channels,
                                              uint32_t bits) {
    withDepthAndPairs(bits, channels, [&]<unsigned kBits, unsigned kPairs>() {
        encodeFrames<kBits, kPairs>(src, dst, frames);
    });
}

AUDIOCONV_AES3_512 void decodeAes3FramesAvx512(int32_t* const dst[kMaxChannels],
                                               uint32_t first,
                                               const uint8_t* src,
                                               uint32_t frames,
                                               uint32_t channels,
                                               uint32_t bits) {
    withDepthAndPairs(bits, channels, [&]<unsigned kBits, unsigned kPairs>() {
        decodeFrames<kBits, kPairs>(dst, first, src, frames);
    });
}

}  // namespace audioconv

#else  // no AVX-512 path in this build

namespace audioconv {

void encodeAes3PairsAvx512(const int32_t* const src[kMaxChannels],
                           uint8_t* dst,
                           uint32_t frames,
                           uint32_t channels,
                           uint32_t bits) {
    encodeAes3PairsPortable(src, dst, frames, channels, bits);
}

void decodeAes3FramesAvx512(int32_t* const dst[kMaxChannels],
                            uint32_t first,
                            const uint8_t* src,
                            uint32_t frames,
                            uint32_t channels,
                            uint32_t bits) {
    decodeAes3FramesPortable(dst, first, src, frames, channels, bits);
}

}  // namespace audioconv

#endif
