// SPDX-License-Identifier: BSD-2-Clause
// The PCM and PCM_BE codecs with AVX-512 byte permutes (F, BW and VBMI), in blocks of 16 frames:
// one 512-bit register of samples per channel.
//
// Up to three channels, decoding loads 128-byte windows of the block, each starting at a frame,
// and lets one two-source byte permute per channel and window place each sample's bytes into the
// top bytes of its 32-bit slot, the bytes below zero (the left justification); where a block
// spans several windows, their results are combined with OR. Encoding runs the other way: each
// 64-byte piece of the block's bytes is gathered by one permute per pair of channels, the pieces
// combined with OR.
//
// From four channels on, the block goes in quads of four frames (at most 128 bytes): one permute
// per group of four channels places a quad's samples in one register, four frames to each 128-bit
// lane, and a 4 x 4 transposition of the lanes of the four quads gives a register per channel;
// encoding transposes first and gathers each 64-byte piece of a quad from its two groups.
//
// Every load and store is masked to the bytes of the frames, the last, shorter block included,
// so these loops take every frame themselves and read or write no byte outside the frames.
//
// 8-bit samples are unsigned: flipping the top bit of the slot turns them into signed ones.
// Big-endian samples differ only in the order of the bytes the permutes pick.
#include "formats/pcm_paths.h"
#include "core/channel_count.h"
#include "core/vector_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)
#include <immintrin.h>

#include <cstddef>
#endif

namespace audioconv {

#if defined(AUDIOCONV_VECTOR_AVX2)
namespace {

#define PCM_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define PCM_AVX512_INLINE \
    __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline

constexpr unsigned kBlock = 16;  // frames per block: sixteen 32-bit slots

// The layout of one sample: its bytes, their order in memory, and the 20-bit PCM_BE form (the
// value right-justified in three bytes).
template <unsigned kBytes, bool kBig = false, bool kTwenty = false>
struct Sample {
    static constexpr unsigned kWidth = kBytes;
    static constexpr bool kBigEndian = kBig;
    static constexpr bool kTwentyBits = kTwenty;
};

// The place in memory of the sample's byte of significance t (0: the least significant).
template <typename S>
constexpr unsigned memoryByte(unsigned t) {
    return S::kBigEndian ? S::kWidth - 1 - t : t;
}

// The geometry of a block of one sample layout and channel count.
template <typename S, unsigned kChannels>
struct Block {
    static constexpr unsigned kFrameBytes = kChannels * S::kWidth;
    static constexpr unsigned kBytes = kBlock * kFrameBytes;
    // Decoding: whole frames per 128-byte window.
    static constexpr unsigned kWindowFrames =
        128 / kFrameBytes < kBlock ? 128 / kFrameBytes : kBlock;
    static constexpr unsigned kWindows = (kBlock + kWindowFrames - 1) / kWindowFrames;
    // A window of at most 64 bytes needs one register and a one-source permute.
    static constexpr unsigned kWindowBytes = kWindowFrames * kFrameBytes;
    static constexpr bool kNarrowWindow = kWindowBytes <= 64;
    // Encoding: 64-byte pieces of the block, and pairs of channels per permute.
    static constexpr unsigned kPieces = (kBytes + 63) / 64;
    static constexpr unsigned kPairs = (kChannels + 1) / 2;
    // From four channels on, the quad form: each permute takes four frames of four channels,
    // and a transposition of 128-bit lanes turns them into runs of one channel.
    static constexpr bool kQuads = kChannels >= 4;
    static constexpr unsigned kGroups = (kChannels + 3) / 4;  // of four channels
    static constexpr unsigned kQuadBytes = 4 * kFrameBytes;   // at most 128
    static constexpr bool kNarrowQuad = kQuadBytes <= 64;
};

// One permute: its byte indices and the bytes it writes (the others become 0).
struct Permute {
    alignas(64) uint8_t index[64] = {};
    uint64_t keep = 0;
};

template <typename S, unsigned kChannels>
struct DecodeTables {
    using B = Block<S, kChannels>;
    Permute permute[B::kWindows][kChannels];

    constexpr DecodeTables() {
        for (unsigned w = 0; w < B::kWindows; ++w) {
            for (unsigned ch = 0; ch < kChannels; ++ch) {
                Permute& p = permute[w][ch];
                for (unsigned f = w * B::kWindowFrames;
                     f < (w + 1) * B::kWindowFrames && f < kBlock; ++f) {
                    const unsigned sample =
                        (f - w * B::kWindowFrames) * B::kFrameBytes + ch * S::kWidth;
                    for (unsigned t = 0; t < S::kWidth; ++t) {
                        const unsigned slot_byte = 4 * f + 4 - S::kWidth + t;
                        p.index[slot_byte] = uint8_t(sample + memoryByte<S>(t));
                        p.keep |= uint64_t{1} << slot_byte;
                    }
                }
            }
        }
    }
};

template <typename S, unsigned kChannels>
struct EncodeTables {
    using B = Block<S, kChannels>;
    Permute permute[B::kPieces][B::kPairs];

    constexpr EncodeTables() {
        for (unsigned b = 0; b < B::kBytes; ++b) {
            const unsigned f = b / B::kFrameBytes;
            const unsigned ch = b % B::kFrameBytes / S::kWidth;
            const unsigned m = b % S::kWidth;
            const unsigned t = memoryByte<S>(m);  // the mapping is its own inverse
            Permute& p = permute[b / 64][ch / 2];
            p.index[b % 64] = uint8_t(64 * (ch % 2) + 4 * f + 4 - S::kWidth + t);
            p.keep |= uint64_t{1} << (b % 64);
        }
    }
};

// The quad form. Lane 4j + i of a quad register holds frame i of the quad, channel 4g + j of
// group g; the tables are the same for every quad of a block.
template <typename S, unsigned kChannels>
struct QuadTables {
    using B = Block<S, kChannels>;
    Permute decode[B::kGroups];  // one per group, from the quad's bytes
    Permute encode[2];           // one per 64-byte piece of the quad's bytes, from the groups

    constexpr QuadTables() {
        for (unsigned b = 0; b < B::kQuadBytes; ++b) {
            const unsigned i = b / B::kFrameBytes;
            const unsigned ch = b % B::kFrameBytes / S::kWidth;
            const unsigned t = memoryByte<S>(b % S::kWidth);
            const unsigned slot_byte = 4 * (4 * (ch % 4) + i) + 4 - S::kWidth + t;
            Permute& d = decode[ch / 4];
            d.index[slot_byte] = uint8_t(b);
            d.keep |= uint64_t{1} << slot_byte;
            Permute& e = encode[b / 64];
            e.index[b % 64] = uint8_t(64 * (ch / 4) + slot_byte);
            e.keep |= uint64_t{1} << (b % 64);
        }
    }
};

template <typename S, unsigned kChannels>
struct Tables {
    static constexpr DecodeTables<S, kChannels> kDecode{};
    static constexpr EncodeTables<S, kChannels> kEncode{};
    static constexpr QuadTables<S, kChannels> kQuad{};
};

// The low `bytes` bits set (none for 0 or less, all from 64 on).
PCM_AVX512_INLINE uint64_t byteMask(ptrdiff_t bytes) {
    if (bytes <= 0) return 0;
    return bytes >= 64 ? ~uint64_t{0} : (uint64_t{1} << bytes) - 1;
}

PCM_AVX512_INLINE __m512i loadIndex(const Permute& p) {
    return _mm512_load_si512(reinterpret_cast<const void*>(p.index));
}

// The shifts in their zero-masked form with every lane set, which is the plain instruction: g++ 12
// takes the plain intrinsics' undefined source operand for an uninitialised read.
PCM_AVX512_INLINE __m512i shiftLeft(__m512i v, unsigned n) {
    return _mm512_maskz_slli_epi32(0xFFFF, v, n);
}

PCM_AVX512_INLINE __m512i shiftRight(__m512i v, unsigned n) {
    return _mm512_maskz_srai_epi32(0xFFFF, v, n);
}

PCM_AVX512_INLINE __m512i flipTop(__m512i v) {
    return _mm512_xor_si512(v, _mm512_set1_epi32(INT32_MIN));
}

// Four registers as a 4 x 4 matrix of 128-bit lanes, transposed (its own inverse).
PCM_AVX512_INLINE void transposeLanes(__m512i* r) {
    const __m512i t0 = _mm512_maskz_shuffle_i32x4(0xFFFF, r[0], r[1], 0x44);
    const __m512i t1 = _mm512_maskz_shuffle_i32x4(0xFFFF, r[0], r[1], 0xEE);
    const __m512i t2 = _mm512_maskz_shuffle_i32x4(0xFFFF, r[2], r[3], 0x44);
    const __m512i t3 = _mm512_maskz_shuffle_i32x4(0xFFFF, r[2], r[3], 0xEE);
    r[0] = _mm512_maskz_shuffle_i32x4(0xFFFF, t0, t2, 0x88);
    r[1] = _mm512_maskz_shuffle_i32x4(0xFFFF, t0, t2, 0xDD);
    r[2] = _mm512_maskz_shuffle_i32x4(0xFFFF, t1, t3, 0x88);
    r[3] = _mm512_maskz_shuffle_i32x4(0xFFFF, t1, t3, 0xDD);
}

// After the permute of a decoder: the 8-bit offset removed, or the 20-bit value shifted up so that
// the top nibble of its three bytes leaves the sample.
template <typename S>
PCM_AVX512_INLINE __m512i finishDecode(__m512i v) {
    if constexpr (S::kWidth == 1) {
        return flipTop(v);
    } else if constexpr (S::kTwentyBits) {
        return shiftLeft(v, 4);
    } else {
        return v;
    }
}

// Before the permute of an encoder: the 8-bit offset added, or the top 20 bits shifted down with
// their sign and back up by 8, so that the top three bytes hold the sign-extended value.
template <typename S>
PCM_AVX512_INLINE __m512i prepareEncode(__m512i v) {
    if constexpr (S::kWidth == 1) {
        return flipTop(v);
    } else if constexpr (S::kTwentyBits) {
        return shiftLeft(shiftRight(v, 12), 8);
    } else {
        return v;
    }
}

// One block of `count` frames (16, or fewer in the last block) from `in` to index i of every
// channel. kTail: the loads and stores are masked to the frames.
template <typename S, unsigned kChannels, bool kTail>
PCM_AVX512_INLINE void decodeBlock(int32_t* const out[kChannels],
                                   const uint8_t* in,
                                   uint32_t i,
                                   uint32_t count) {
    using B = Block<S, kChannels>;
    constexpr const DecodeTables<S, kChannels>& t = Tables<S, kChannels>::kDecode;
    const ptrdiff_t bytes = kTail ? ptrdiff_t(count) * B::kFrameBytes : ptrdiff_t{B::kBytes};
    __m512i acc[kChannels];
#pragma GCC unroll 4
    for (unsigned w = 0; w < B::kWindows; ++w) {
        const ptrdiff_t start = ptrdiff_t(w) * B::kWindowFrames * B::kFrameBytes;
        if (kTail && w > 0 && start >= bytes) break;
        // The window's own frames only: the frames of the next window may be missing.
        ptrdiff_t size = bytes - start;
        if (size > ptrdiff_t{B::kWindowBytes}) size = B::kWindowBytes;
        const uint8_t* window = in + start;
        const __m512i lo = _mm512_maskz_loadu_epi8(byteMask(size), window);
        __m512i hi = lo;
        if constexpr (!B::kNarrowWindow) {
            hi = _mm512_maskz_loadu_epi8(byteMask(size - 64), window + 64);
        }
#pragma GCC unroll 8
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            const Permute& p = t.permute[w][ch];
            const __m512i v = B::kNarrowWindow
                                  ? _mm512_maskz_permutexvar_epi8(p.keep, loadIndex(p), lo)
                                  : _mm512_maskz_permutex2var_epi8(p.keep, lo, loadIndex(p), hi);
            acc[ch] = w == 0 ? v : _mm512_or_si512(acc[ch], v);
        }
    }
    const __mmask16 lanes = kTail ? __mmask16((1u << count) - 1) : __mmask16(0xFFFF);
#pragma GCC unroll 8
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        const __m512i v = finishDecode<S>(acc[ch]);
        if (kTail) {
            _mm512_mask_storeu_epi32(out[ch] + i, lanes, v);
        } else {
            _mm512_storeu_si512(out[ch] + i, v);
        }
    }
}

template <typename S, unsigned kChannels, bool kTail>
PCM_AVX512_INLINE void decodeQuadBlock(int32_t* const out[kChannels],
                                       const uint8_t* in,
                                       uint32_t i,
                                       uint32_t count) {
    using B = Block<S, kChannels>;
    constexpr const QuadTables<S, kChannels>& t = Tables<S, kChannels>::kQuad;
    const ptrdiff_t bytes = kTail ? ptrdiff_t(count) * B::kFrameBytes : ptrdiff_t{B::kBytes};
    __m512i r[B::kGroups][4];
#pragma GCC unroll 4
    for (unsigned q = 0; q < 4; ++q) {
        const ptrdiff_t start = ptrdiff_t(q) * B::kQuadBytes;
        ptrdiff_t size = bytes - start;
        if (size > ptrdiff_t{B::kQuadBytes}) size = B::kQuadBytes;
        const uint8_t* quad = in + start;
        const __m512i lo = _mm512_maskz_loadu_epi8(byteMask(size), quad);
        __m512i hi = lo;
        if constexpr (!B::kNarrowQuad) {
            hi = _mm512_maskz_loadu_epi8(byteMask(size - 64), quad + 64);
        }
#pragma GCC unroll 2
        for (unsigned g = 0; g < B::kGroups; ++g) {
            const Permute& p = t.decode[g];
            r[g][q] = B::kNarrowQuad
                          ? _mm512_maskz_permutexvar_epi8(p.keep, loadIndex(p), lo)
                          : _mm512_maskz_permutex2var_epi8(p.keep, lo, loadIndex(p), hi);
        }
    }
    const __mmask16 lanes = kTail ? __mmask16((1u << count) - 1) : __mmask16(0xFFFF);
#pragma GCC unroll 2
    for (unsigned g = 0; g < B::kGroups; ++g) {
        transposeLanes(r[g]);
#pragma GCC unroll 4
        for (unsigned j = 0; j < 4; ++j) {
            if (4 * g + j >= kChannels) break;
            const __m512i v = finishDecode<S>(r[g][j]);
            if (kTail) {
                _mm512_mask_storeu_epi32(out[4 * g + j] + i, lanes, v);
            } else {
                _mm512_storeu_si512(out[4 * g + j] + i, v);
            }
        }
    }
}

template <typename S, unsigned kChannels>
PCM_AVX512_TARGET void decodeFrames(int32_t* const dst[kMaxChannels],
                                    const uint8_t* in,
                                    uint32_t frames) {
    using B = Block<S, kChannels>;
    int32_t* out[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) out[ch] = dst[ch];
    uint32_t i = 0;
    for (; frames - i >= kBlock; i += kBlock) {
        if constexpr (B::kQuads) {
            decodeQuadBlock<S, kChannels, false>(out, in + size_t{i} * B::kFrameBytes, i, kBlock);
        } else {
            decodeBlock<S, kChannels, false>(out, in + size_t{i} * B::kFrameBytes, i, kBlock);
        }
    }
    if (i < frames) {
        if constexpr (B::kQuads) {
            decodeQuadBlock<S, kChannels, true>(out, in + size_t{i} * B::kFrameBytes, i, frames - i);
        } else {
            decodeBlock<S, kChannels, true>(out, in + size_t{i} * B::kFrameBytes, i, frames - i);
        }
    }
}

template <typename S, unsigned kChannels, bool kTail>
PCM_AVX512_INLINE void encodeBlock(const int32_t* const in[kChannels],
                                   uint8_t* out,
                                   uint32_t i,
                                   uint32_t count) {
    using B = Block<S, kChannels>;
    constexpr const EncodeTables<S, kChannels>& t = Tables<S, kChannels>::kEncode;
    const __mmask16 lanes = kTail ? __mmask16((1u << count) - 1) : __mmask16(0xFFFF);
    __m512i v[kChannels];
#pragma GCC unroll 8
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        v[ch] = prepareEncode<S>(kTail ? _mm512_maskz_loadu_epi32(lanes, in[ch] + i)
                                       : _mm512_loadu_si512(in[ch] + i));
    }
    const ptrdiff_t bytes = ptrdiff_t(count) * B::kFrameBytes;
#pragma GCC unroll 8
    for (unsigned piece = 0; piece < B::kPieces; ++piece) {
        const ptrdiff_t start = ptrdiff_t(piece) * 64;
        if (kTail && start >= bytes) break;
        __m512i x = _mm512_setzero_si512();
#pragma GCC unroll 4
        for (unsigned q = 0; q < B::kPairs; ++q) {
            const Permute& p = t.permute[piece][q];
            const __m512i y =
                2 * q + 1 < kChannels
                    ? _mm512_maskz_permutex2var_epi8(p.keep, v[2 * q], loadIndex(p), v[2 * q + 1])
                    : _mm512_maskz_permutexvar_epi8(p.keep, loadIndex(p), v[2 * q]);
            x = q == 0 ? y : _mm512_or_si512(x, y);
        }
        const ptrdiff_t left = (kTail ? bytes : ptrdiff_t{B::kBytes}) - start;
        if (left >= 64) {
            _mm512_storeu_si512(out + start, x);
        } else {
            _mm512_mask_storeu_epi8(out + start, byteMask(left), x);
        }
    }
}

template <typename S, unsigned kChannels, bool kTail>
PCM_AVX512_INLINE void encodeQuadBlock(const int32_t* const in[kChannels],
                                       uint8_t* out,
                                       uint32_t i,
                                       uint32_t count) {
    using B = Block<S, kChannels>;
    constexpr const QuadTables<S, kChannels>& t = Tables<S, kChannels>::kQuad;
    const __mmask16 lanes = kTail ? __mmask16((1u << count) - 1) : __mmask16(0xFFFF);
    __m512i r[B::kGroups][4];
#pragma GCC unroll 2
    for (unsigned g = 0; g < B::kGroups; ++g) {
#pragma GCC unroll 4
        for (unsigned j = 0; j < 4; ++j) {
            const unsigned ch = 4 * g + j;
            r[g][j] = ch >= kChannels ? _mm512_setzero_si512()
                      : kTail         ? _mm512_maskz_loadu_epi32(lanes, in[ch] + i)
                                      : _mm512_loadu_si512(in[ch] + i);
            r[g][j] = prepareEncode<S>(r[g][j]);
        }
        transposeLanes(r[g]);
    }
    const ptrdiff_t bytes = kTail ? ptrdiff_t(count) * B::kFrameBytes : ptrdiff_t{B::kBytes};
#pragma GCC unroll 4
    for (unsigned q = 0; q < 4; ++q) {
#pragma GCC unroll 2
        for (unsigned h = 0; h < (B::kQuadBytes + 63) / 64; ++h) {
            const ptrdiff_t start = ptrdiff_t(q) * B::kQuadBytes + 64 * h;
            ptrdiff_t left = ptrdiff_t(q + 1) * B::kQuadBytes - start;
            if (left > bytes - start) left = bytes - start;
            if (kTail && left <= 0) break;
            const Permute& p = t.encode[h];
            const __m512i x =
                B::kGroups == 2
                    ? _mm512_maskz_permutex2var_epi8(p.keep, r[0][q], loadIndex(p), r[B::kGroups - 1][q])
                    : _mm512_maskz_permutexvar_epi8(p.keep, loadIndex(p), r[0][q]);
            if (left >= 64) {
                _mm512_storeu_si512(out + start, x);
            } else {
                _mm512_mask_storeu_epi8(out + start, byteMask(left), x);
            }
        }
    }
}

template <typename S, unsigned kChannels>
PCM_AVX512_TARGET void encodeFrames(const int32_t* const src[kMaxChannels],
                                    uint8_t* out,
                                    uint32_t frames) {
    using B = Block<S, kChannels>;
    const int32_t* in[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) in[ch] = src[ch];
    uint32_t i = 0;
    for (; frames - i >= kBlock; i += kBlock) {
        if constexpr (B::kQuads) {
            encodeQuadBlock<S, kChannels, false>(in, out + size_t{i} * B::kFrameBytes, i, kBlock);
        } else {
            encodeBlock<S, kChannels, false>(in, out + size_t{i} * B::kFrameBytes, i, kBlock);
        }
    }
    if (i < frames) {
        if constexpr (B::kQuads) {
            encodeQuadBlock<S, kChannels, true>(in, out + size_t{i} * B::kFrameBytes, i, frames - i);
        } else {
            encodeBlock<S, kChannels, true>(in, out + size_t{i} * B::kFrameBytes, i, frames - i);
        }
    }
}

// Where these loops measured faster than the AVX2 ones: everywhere but against the AVX2 loops of
// their own for 16-bit mono decoding and 8- and 16-bit mono encoding, which are as fast, and in
// decoding 32-byte frames (32-bit, 8 channels), where the two took turns in the lead.
template <typename S, unsigned kChannels>
constexpr bool gains(bool encode) {
    const bool plain_mono = kChannels == 1 && !S::kBigEndian && S::kWidth <= 2;
    if (encode) return !plain_mono;
    return !(plain_mono && S::kWidth == 2) && Block<S, kChannels>::kFrameBytes < 32;
}

// Calls run(Sample{}, ChannelCount{}) for the layout of PCM (kBig false) or PCM_BE (kBig true)
// at `bits` and for the channel count, where these loops gain; false where they do not run.
// Depths other than 8, 16 and 24 read as 32-bit PCM; PCM_BE depths other than 16 and 20 as 24.
template <bool kBig, bool kEncode, typename Run>
bool runForm(uint32_t bits, uint32_t channels, Run&& run) {
    if (channels == 0 || channels > kMaxChannels) return false;
    bool done = false;
    const auto withSample = [&](auto sample) {
        using S = decltype(sample);
        withChannelCount(channels, [&](auto c) {
            if constexpr (gains<S, decltype(c)::value>(kEncode)) {
                run(sample, c);
                done = true;
            }
        });
    };
    if constexpr (kBig) {
        switch (bits) {
            case 16: withSample(Sample<2, true>{}); break;
            case 20: withSample(Sample<3, true, true>{}); break;
            default: withSample(Sample<3, true>{}); break;
        }
    } else {
        switch (bits) {
            case 8: withSample(Sample<1>{}); break;
            case 16: withSample(Sample<2>{}); break;
            case 24: withSample(Sample<3>{}); break;
            default: withSample(Sample<4>{}); break;
        }
    }
    return done;
}

template <bool kBig>
bool decodeForm(int32_t* const dst[kMaxChannels],
                const uint8_t* src,
                uint32_t frames,
                uint32_t channels,
                uint32_t bits) {
    return runForm<kBig, false>(bits, channels, [&](auto sample, auto c) {
        decodeFrames<decltype(sample), decltype(c)::value>(dst, src, frames);
    });
}

template <bool kBig>
bool encodeForm(const int32_t* const src[kMaxChannels],
                uint8_t* dst,
                uint32_t frames,
                uint32_t channels,
                uint32_t bits) {
    return runForm<kBig, true>(bits, channels, [&](auto sample, auto c) {
        encodeFrames<decltype(sample), decltype(c)::value>(src, dst, frames);
    });
}

}  // namespace
#else
namespace {

template <bool>
bool decodeForm(int32_t* const[kMaxChannels], const uint8_t*, uint32_t, uint32_t, uint32_t) {
    return false;
}

template <bool>
bool encodeForm(const int32_t* const[kMaxChannels], uint8_t*, uint32_t, uint32_t, uint32_t) {
    return false;
}

}  // namespace
#endif

// Where no AVX-512 form gains (or none is built), the AVX2 codecs run.
void decodePcmAvx512(int32_t* const dst[kMaxChannels],
                     const uint8_t* src,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t bits) {
    if (!decodeForm<false>(dst, src, frames, channels, bits)) {
        decodePcmAvx2(dst, src, frames, channels, bits);
    }
}

void encodePcmAvx512(const int32_t* const src[kMaxChannels],
                     uint8_t* dst,
                     uint32_t frames,
                     uint32_t channels,
                     uint32_t bits) {
    if (!encodeForm<false>(src, dst, frames, channels, bits)) {
        encodePcmAvx2(src, dst, frames, channels, bits);
    }
}

void decodePcmBeAvx512(int32_t* const dst[kMaxChannels],
                       const uint8_t* src,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t bits) {
    if (!decodeForm<true>(dst, src, frames, channels, bits)) {
        decodePcmBeAvx2(dst, src, frames, channels, bits);
    }
}

void encodePcmBeAvx512(const int32_t* const src[kMaxChannels],
                       uint8_t* dst,
                       uint32_t frames,
                       uint32_t channels,
                       uint32_t bits) {
    if (!encodeForm<true>(src, dst, frames, channels, bits)) {
        encodePcmBeAvx2(src, dst, frames, channels, bits);
    }
}

}  // namespace audioconv
