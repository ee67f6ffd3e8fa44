// SPDX-License-Identifier: BSD-2-Clause
// The vector blocks of the PCM and PCM_BE codecs with AVX2: blocks of 8 frames (16 or 32 where
// samples are small), the rest of the frames left to the loops of pcm.cpp and pcm_be.cpp.
//
// Decoding loads 16-byte windows of the block into the halves of a 256-bit register and lets one
// byte shuffle per register place each sample's bytes into the top bytes of a 32-bit slot, the
// bytes below zero (the left justification). The slots hold two frames of a stereo stream, runs
// of four consecutive samples of a 6-channel stream, or one frame's samples of up to four
// channels; the latter two are transposed four by four into runs of four frames per channel. A
// window that would reach past the block starts early enough to end with it, so that no byte
// outside the frames is read.
//
// Encoding runs the other way: transposed rows of slots, one shuffle that keeps the top bytes of
// each slot, in the order of the bytes, and one 16-byte store per half, at ascending addresses.
// Where a half holds fewer than 16 bytes of samples, the rest of its store is overwritten by the
// stores that follow; the last stores of a block reach into the following frames, so a block is
// only taken while enough frames follow it (the loops of pcm.cpp and pcm_be.cpp write those).
//
// 8-bit samples are unsigned: flipping the top bit of the slot turns them into signed ones.
// Big-endian samples differ only in the order of the bytes the shuffles pick.
#include "formats/pcm_paths.h"
#include "core/vector_paths.h"

#if defined(AUDIOCONV_VECTOR_AVX2)
#include <immintrin.h>

#include <cstddef>
#endif

namespace audioconv {

#if defined(AUDIOCONV_VECTOR_AVX2)
namespace {

#define PCM_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// One byte shuffle control, 16 bytes per half.
struct Control {
    alignas(32) int8_t byte[32] = {};
};

// One 16-byte window of a block: where it starts, and for each of the four 32-bit slots of its
// half the offset of the slot's sample from the start of the block (-1: no sample).
struct Window {
    int start = 0;
    int at[4] = {-1, -1, -1, -1};
};

constexpr int8_t kZero = -128;  // a control byte with the top bit set gives 0

// True when every sample of the window lies inside its 16 bytes.
constexpr bool fits(const Window& w, unsigned width) {
    for (int j = 0; j < 4; ++j) {
        if (w.at[j] < 0) continue;
        if (w.at[j] < w.start || w.at[j] + int(width) > w.start + 16) return false;
    }
    return w.start >= 0;
}

// The place in memory of the sample's byte of significance t (0: the least significant).
constexpr int memoryByte(int t, unsigned width, bool big) { return big ? int(width) - 1 - t : t; }

// Decoding: slot j takes its sample's bytes into its top bytes.
constexpr void decodeControl(int8_t* c, unsigned width, bool big, const Window& w) {
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) {
            const int t = k - (4 - int(width));
            c[4 * j + k] = w.at[j] < 0 || t < 0
                               ? kZero
                               : int8_t(w.at[j] - w.start + memoryByte(t, width, big));
        }
    }
}

// Encoding: the bytes of each sample come from the top bytes of its slot.
constexpr void encodeControl(int8_t* c, unsigned width, bool big, const Window& w) {
    for (int b = 0; b < 16; ++b) c[b] = kZero;
    for (int j = 0; j < 4; ++j) {
        if (w.at[j] < 0) continue;
        for (int t = 0; t < int(width); ++t) {
            c[w.at[j] - w.start + memoryByte(t, width, big)] = int8_t(4 * j + 4 - int(width) + t);
        }
    }
}

// The windows of one kind of block: `kVectors` registers of two halves each, and how far the
// encoder's stores reach past the block.
template <unsigned kVectors>
struct Plan {
    int decode_start[kVectors][2] = {};
    int encode_start[kVectors][2] = {};
    Control decode[kVectors];
    Control encode[kVectors];
    int spill = 0;
    bool valid = true;
};

// Fills the plan from the windows as the encoder places them (each at its first sample); the
// decoder's windows are the same, moved back where they would end past the block.
template <unsigned kVectors>
constexpr void fillPlan(
    Plan<kVectors>& p, unsigned width, bool big, int block_bytes, const Window (&w)[kVectors][2]) {
    for (unsigned v = 0; v < kVectors; ++v) {
        for (unsigned h = 0; h < 2; ++h) {
            Window e = w[v][h];
            Window d = e;
            if (d.start + 16 > block_bytes) d.start = block_bytes - 16;
            p.valid = p.valid && fits(e, width) && fits(d, width);
            if (!p.valid) return;
            p.encode_start[v][h] = e.start;
            p.decode_start[v][h] = d.start;
            encodeControl(p.encode[v].byte + 16 * h, width, big, e);
            decodeControl(p.decode[v].byte + 16 * h, width, big, d);
            if (e.start + 16 - block_bytes > p.spill) p.spill = e.start + 16 - block_bytes;
        }
    }
}

// The layout of one sample: its bytes, their order in memory, and the 20-bit PCM_BE form (the
// value right-justified in three bytes).
template <unsigned kBytes, bool kBig = false, bool kTwenty = false>
struct Form {
    static constexpr unsigned kWidth = kBytes;
    static constexpr bool kBigEndian = kBig;
    static constexpr bool kTwentyBits = kTwenty;
    // Little-endian samples of 8, 16 or 32 bits, which have loops of their own.
    static constexpr bool kPlain = !kBig && !kTwenty;
};

// One channel, 8 samples: halves of four consecutive samples.
template <typename F>
constexpr Plan<1> monoPlan() {
    constexpr int kWidth = int(F::kWidth);
    Window w[1][2];
    for (int h = 0; h < 2; ++h) {
        w[0][h].start = 4 * h * kWidth;
        for (int j = 0; j < 4; ++j) w[0][h].at[j] = (4 * h + j) * kWidth;
    }
    Plan<1> p;
    fillPlan(p, F::kWidth, F::kBigEndian, 8 * kWidth, w);
    return p;
}

// Two channels, 8 frames: each half holds the frames 2q and 2q+1 as L, L', R, R'; register 0
// holds the pairs q = 0 and 2, register 1 the pairs 1 and 3.
template <typename F>
constexpr Plan<2> stereoPlan() {
    constexpr int kWidth = int(F::kWidth);
    Window w[2][2];
    for (int v = 0; v < 2; ++v) {
        for (int h = 0; h < 2; ++h) {
            const int q = v + 2 * h;
            const int first = 4 * q;  // the sample index of L in frame 2q
            w[v][h].start = first * kWidth;
            const int samples[4] = {first, first + 2, first + 1, first + 3};
            for (int j = 0; j < 4; ++j) w[v][h].at[j] = samples[j] * kWidth;
        }
    }
    Plan<2> p;
    fillPlan(p, F::kWidth, F::kBigEndian, 16 * kWidth, w);
    return p;
}

// Three or more channels, 8 frames: register 4g+f holds channels 4g to 4g+3 of frame f in its
// low half and of frame f+4 in its high half.
template <typename F, unsigned kChannels>
constexpr Plan<4 * ((kChannels + 3) / 4)> groupPlan() {
    constexpr unsigned kGroups = (kChannels + 3) / 4;
    constexpr unsigned kWidth = F::kWidth;
    Window w[4 * kGroups][2];
    for (unsigned g = 0; g < kGroups; ++g) {
        for (unsigned f = 0; f < 4; ++f) {
            for (unsigned h = 0; h < 2; ++h) {
                const unsigned frame = f + 4 * h;
                Window& x = w[4 * g + f][h];
                x.start = int((frame * kChannels + 4 * g) * kWidth);
                for (unsigned j = 0; j < 4; ++j) {
                    if (4 * g + j >= kChannels) break;
                    x.at[j] = int((frame * kChannels + 4 * g + j) * kWidth);
                }
            }
        }
    }
    Plan<4 * kGroups> p;
    fillPlan(p, kWidth, F::kBigEndian, int(8 * kChannels * kWidth), w);
    return p;
}

// Six channels, 8 frames, as runs of four consecutive samples: register 3p+k holds samples
// 4k to 4k+3 of the frame pair 2p, 2p+1 in its low half and of the pair 2p+4, 2p+5 in its high
// half (k = 0: channels 0 to 3 of the first frame; 1: channels 4 and 5 of the first, 0 and 1 of
// the second; 2: channels 2 to 5 of the second).
template <typename F>
constexpr Plan<6> sixPlan() {
    constexpr int kWidth = int(F::kWidth);
    Window w[6][2];
    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < 3; ++k) {
            for (int h = 0; h < 2; ++h) {
                const int first = 6 * (2 * p + 4 * h) + 4 * k;
                w[3 * p + k][h].start = first * kWidth;
                for (int j = 0; j < 4; ++j) w[3 * p + k][h].at[j] = (first + j) * kWidth;
            }
        }
    }
    Plan<6> p;
    fillPlan(p, F::kWidth, F::kBigEndian, 48 * kWidth, w);
    return p;
}

template <typename F>
struct MonoTables {
    static constexpr Plan<1> kPlan = monoPlan<F>();
    static_assert(kPlan.valid);
};

template <typename F>
struct StereoTables {
    static constexpr Plan<2> kPlan = stereoPlan<F>();
    static_assert(kPlan.valid);
};

template <typename F>
struct SixTables {
    static constexpr Plan<6> kPlan = sixPlan<F>();
    static_assert(kPlan.valid);
};

template <typename F, unsigned kChannels>
struct GroupTables {
    static constexpr unsigned kGroups = (kChannels + 3) / 4;
    static constexpr Plan<4 * kGroups> kPlan = groupPlan<F, kChannels>();
    static_assert(kPlan.valid);
};

// The frames an encoder block needs in the stream: its own 8, and enough after it to take the
// bytes its last stores reach beyond it.
constexpr uint32_t encodeNeed(int spill, unsigned frame_bytes) {
    return 8 + (uint32_t(spill) + frame_bytes - 1) / frame_bytes;
}

PCM_AVX2_INLINE __m256i loadControl(const Control& c) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(c.byte));
}

PCM_AVX2_INLINE __m256i loadHalves(const uint8_t* lo, const uint8_t* hi) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

PCM_AVX2_INLINE void storeHalf(uint8_t* p, __m256i v, unsigned half) {
    const __m128i x = half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

PCM_AVX2_INLINE __m256i loadSamples(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

PCM_AVX2_INLINE void storeSamples(int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The unsigned offset of 8-bit samples, on the top bit of each slot.
PCM_AVX2_INLINE __m256i flipTop(__m256i v) {
    return _mm256_xor_si256(v, _mm256_set1_epi32(INT32_MIN));
}

// After the shuffle of a decoder: the 8-bit offset removed, or the 20-bit value shifted up so that
// the top nibble of its three bytes leaves the sample.
template <typename F>
PCM_AVX2_INLINE __m256i finishDecode(__m256i v) {
    if constexpr (F::kWidth == 1) {
        return flipTop(v);
    } else if constexpr (F::kTwentyBits) {
        return _mm256_slli_epi32(v, 4);
    } else {
        return v;
    }
}

// Before the shuffle of an encoder: the 8-bit offset added, or the top 20 bits shifted down with
// their sign and back up by 8, so that the top three bytes hold the sign-extended value.
template <typename F>
PCM_AVX2_INLINE __m256i prepareEncode(__m256i v) {
    if constexpr (F::kWidth == 1) {
        return flipTop(v);
    } else if constexpr (F::kTwentyBits) {
        return _mm256_slli_epi32(_mm256_srai_epi32(v, 12), 8);
    } else {
        return v;
    }
}

// The four registers as a 4 x 4 matrix of slots in each half, transposed.
PCM_AVX2_INLINE void transpose4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    const __m256i t0 = _mm256_unpacklo_epi32(a, b);
    const __m256i t1 = _mm256_unpackhi_epi32(a, b);
    const __m256i t2 = _mm256_unpacklo_epi32(c, d);
    const __m256i t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t2);
    b = _mm256_unpackhi_epi64(t0, t2);
    c = _mm256_unpacklo_epi64(t1, t3);
    d = _mm256_unpackhi_epi64(t1, t3);
}

// ---- Decoding ----

template <typename F>
AUDIOCONV_TARGET_AVX2 uint32_t decodeMono(int32_t* out, const uint8_t* in, uint32_t frames) {
    uint32_t i = 0;
    if constexpr (F::kPlain && F::kWidth == 1) {
        for (; frames - i >= 8; i += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
            storeSamples(out + i, flipTop(_mm256_slli_epi32(_mm256_cvtepu8_epi32(bytes), 24)));
        }
    } else if constexpr (F::kPlain && F::kWidth == 2) {
        // 16 samples: the quarters reordered so that each unpack takes 8 in order.
        const __m256i zero = _mm256_setzero_si256();
        for (; frames - i >= 16; i += 16) {
            const __m256i v = _mm256_permute4x64_epi64(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * size_t{i})), 0xD8);
            storeSamples(out + i, _mm256_unpacklo_epi16(zero, v));
            storeSamples(out + i + 8, _mm256_unpackhi_epi16(zero, v));
        }
    } else if constexpr (F::kPlain && F::kWidth == 4) {
        for (; frames - i >= 8; i += 8) {
            storeSamples(out + i,
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * size_t{i})));
        }
    } else if constexpr (F::kWidth == 2 || F::kWidth == 3) {
        constexpr const Plan<1>& p = MonoTables<F>::kPlan;
        const __m256i control = loadControl(p.decode[0]);
        for (; frames - i >= 8; i += 8) {
            const uint8_t* block = in + F::kWidth * size_t{i};
            const __m256i v =
                loadHalves(block + p.decode_start[0][0], block + p.decode_start[0][1]);
            storeSamples(out + i, finishDecode<F>(_mm256_shuffle_epi8(v, control)));
        }
    }
    return i;
}

template <typename F>
AUDIOCONV_TARGET_AVX2 uint32_t decodeStereo(int32_t* const dst[kMaxChannels],
                                            const uint8_t* in,
                                            uint32_t frames) {
    int32_t* const left = dst[0];
    int32_t* const right = dst[1];
    uint32_t i = 0;
    if constexpr (F::kPlain && F::kWidth == 2) {
        // A frame is one 32-bit word: the left sample in its low half, the right in its high.
        const __m256i high = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
        for (; frames - i >= 8; i += 8) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * size_t{i}));
            storeSamples(left + i, _mm256_slli_epi32(v, 16));
            storeSamples(right + i, _mm256_and_si256(v, high));
        }
    } else {
        constexpr const Plan<2>& p = StereoTables<F>::kPlan;
        const __m256i c0 = loadControl(p.decode[0]);
        const __m256i c1 = loadControl(p.decode[1]);
        for (; frames - i >= 8; i += 8) {
            const uint8_t* block = in + 2 * F::kWidth * size_t{i};
            const __m256i a = finishDecode<F>(_mm256_shuffle_epi8(
                loadHalves(block + p.decode_start[0][0], block + p.decode_start[0][1]), c0));
            const __m256i b = finishDecode<F>(_mm256_shuffle_epi8(
                loadHalves(block + p.decode_start[1][0], block + p.decode_start[1][1]), c1));
            storeSamples(left + i, _mm256_unpacklo_epi64(a, b));
            storeSamples(right + i, _mm256_unpackhi_epi64(a, b));
        }
    }
    return i;
}

template <typename F, unsigned kChannels, unsigned kGroup>
PCM_AVX2_INLINE void decodeGroup(int32_t* const out[kChannels], const uint8_t* block, uint32_t i) {
    constexpr const auto& p = GroupTables<F, kChannels>::kPlan;
    __m256i r[4];
#pragma GCC unroll 4
    for (unsigned f = 0; f < 4; ++f) {
        const unsigned v = 4 * kGroup + f;
        r[f] = finishDecode<F>(_mm256_shuffle_epi8(
            loadHalves(block + p.decode_start[v][0], block + p.decode_start[v][1]),
            loadControl(p.decode[v])));
    }
    transpose4(r[0], r[1], r[2], r[3]);
#pragma GCC unroll 4
    for (unsigned j = 0; j < 4; ++j) {
        if (4 * kGroup + j < kChannels) storeSamples(out[4 * kGroup + j] + i, r[j]);
    }
    if constexpr (4 * (kGroup + 1) < kChannels) {
        decodeGroup<F, kChannels, kGroup + 1>(out, block, i);
    }
}

template <typename F, unsigned kChannels>
AUDIOCONV_TARGET_AVX2 uint32_t decodeGroups(int32_t* const dst[kMaxChannels],
                                            const uint8_t* in,
                                            uint32_t frames) {
    int32_t* out[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) out[ch] = dst[ch];
    uint32_t i = 0;
    for (; frames - i >= 8; i += 8) {
        decodeGroup<F, kChannels, 0>(out, in + kChannels * F::kWidth * size_t{i}, i);
    }
    return i;
}

// Each pair of frames comes as three runs: channels 0-3 of the first frame (a), channels 4-5 of
// the first and 0-1 of the second (b), channels 2-5 of the second (c). The second frame's
// channels 0-3 are the high half of b and the low half of c; the blend of b and c holds channels
// 4 and 5 of both frames.
template <typename F>
AUDIOCONV_TARGET_AVX2 uint32_t decodeSix(int32_t* const dst[kMaxChannels],
                                         const uint8_t* in,
                                         uint32_t frames) {
    constexpr const Plan<6>& p = SixTables<F>::kPlan;
    int32_t* out[6];
    for (unsigned ch = 0; ch < 6; ++ch) out[ch] = dst[ch];
    uint32_t i = 0;
    for (; frames - i >= 8; i += 8) {
        const uint8_t* block = in + 6 * F::kWidth * size_t{i};
        __m256i rows[4];
        __m256i last[2];
#pragma GCC unroll 2
        for (unsigned q = 0; q < 2; ++q) {
            __m256i run[3];
#pragma GCC unroll 3
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned v = 3 * q + k;
                run[k] = finishDecode<F>(_mm256_shuffle_epi8(
                    loadHalves(block + p.decode_start[v][0], block + p.decode_start[v][1]),
                    loadControl(p.decode[v])));
            }
            rows[2 * q] = run[0];
            rows[2 * q + 1] = _mm256_castpd_si256(
                _mm256_shuffle_pd(_mm256_castsi256_pd(run[1]), _mm256_castsi256_pd(run[2]), 0x5));
            last[q] = _mm256_blend_epi32(run[1], run[2], 0xCC);
        }
        transpose4(rows[0], rows[1], rows[2], rows[3]);
        for (unsigned ch = 0; ch < 4; ++ch) storeSamples(out[ch] + i, rows[ch]);
        const __m256 l0 = _mm256_castsi256_ps(last[0]);
        const __m256 l1 = _mm256_castsi256_ps(last[1]);
        storeSamples(out[4] + i, _mm256_castps_si256(_mm256_shuffle_ps(l0, l1, 0x88)));
        storeSamples(out[5] + i, _mm256_castps_si256(_mm256_shuffle_ps(l0, l1, 0xDD)));
    }
    return i;
}

// ---- Encoding ----

template <typename F>
AUDIOCONV_TARGET_AVX2 uint32_t encodeMono(const int32_t* in, uint8_t* out, uint32_t frames) {
    uint32_t i = 0;
    if constexpr (F::kPlain && F::kWidth == 1) {
        // 32 samples: their top bytes packed, then the four 64-bit runs of each half put in order.
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
        for (; frames - i >= 32; i += 32) {
            const __m256i a = _mm256_srli_epi32(loadSamples(in + i), 24);
            const __m256i b = _mm256_srli_epi32(loadSamples(in + i + 8), 24);
            const __m256i c = _mm256_srli_epi32(loadSamples(in + i + 16), 24);
            const __m256i d = _mm256_srli_epi32(loadSamples(in + i + 24), 24);
            const __m256i bytes =
                _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
            const __m256i v = _mm256_xor_si256(_mm256_permutevar8x32_epi32(bytes, order), flip);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
        }
    } else if constexpr (F::kPlain && F::kWidth == 2) {
        // The top halves, shifted down with their sign so that the packing keeps them as they are.
        for (; frames - i >= 16; i += 16) {
            const __m256i a = _mm256_srai_epi32(loadSamples(in + i), 16);
            const __m256i b = _mm256_srai_epi32(loadSamples(in + i + 8), 16);
            const __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * size_t{i}), v);
        }
    } else if constexpr (F::kPlain && F::kWidth == 4) {
        for (; frames - i >= 8; i += 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t{i}),
                                loadSamples(in + i));
        }
    } else if constexpr (F::kWidth == 2 || F::kWidth == 3) {
        constexpr const Plan<1>& p = MonoTables<F>::kPlan;
        constexpr uint32_t kNeed = encodeNeed(p.spill, F::kWidth);
        const __m256i control = loadControl(p.encode[0]);
        for (; frames - i >= kNeed; i += 8) {
            uint8_t* block = out + F::kWidth * size_t{i};
            const __m256i v = _mm256_shuffle_epi8(prepareEncode<F>(loadSamples(in + i)), control);
            storeHalf(block + p.encode_start[0][0], v, 0);
            storeHalf(block + p.encode_start[0][1], v, 1);
        }
    }
    return i;
}

template <typename F>
AUDIOCONV_TARGET_AVX2 uint32_t encodeStereo(const int32_t* const src[kMaxChannels],
                                            uint8_t* out,
                                            uint32_t frames) {
    const int32_t* const left = src[0];
    const int32_t* const right = src[1];
    uint32_t i = 0;
    if constexpr (F::kPlain && F::kWidth == 2) {
        const __m256i high = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
        for (; frames - i >= 8; i += 8) {
            const __m256i l = _mm256_srli_epi32(loadSamples(left + i), 16);
            const __m256i r = _mm256_and_si256(loadSamples(right + i), high);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t{i}),
                                _mm256_or_si256(l, r));
        }
    } else if constexpr (F::kPlain && F::kWidth == 4) {
        // Interleaved in each half, then the halves put in order: frames 0-3 and 4-7.
        for (; frames - i >= 8; i += 8) {
            const __m256i l = loadSamples(left + i);
            const __m256i r = loadSamples(right + i);
            const __m256i lo = _mm256_unpacklo_epi32(l, r);
            const __m256i hi = _mm256_unpackhi_epi32(l, r);
            uint8_t* block = out + 8 * size_t{i};
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(block),
                                _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 32),
                                _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    } else {
        constexpr const Plan<2>& p = StereoTables<F>::kPlan;
        constexpr uint32_t kNeed = encodeNeed(p.spill, 2 * F::kWidth);
        const __m256i c0 = loadControl(p.encode[0]);
        const __m256i c1 = loadControl(p.encode[1]);
        for (; frames - i >= kNeed; i += 8) {
            const __m256i l = prepareEncode<F>(loadSamples(left + i));
            const __m256i r = prepareEncode<F>(loadSamples(right + i));
            const __m256i a = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(l, r), c0);
            const __m256i b = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(l, r), c1);
            uint8_t* block = out + 2 * F::kWidth * size_t{i};
            storeHalf(block + p.encode_start[0][0], a, 0);
            storeHalf(block + p.encode_start[1][0], b, 0);
            storeHalf(block + p.encode_start[0][1], a, 1);
            storeHalf(block + p.encode_start[1][1], b, 1);
        }
    }
    return i;
}

template <typename F, unsigned kChannels, unsigned kGroup>
PCM_AVX2_INLINE void encodeGroup(const int32_t* const in[kChannels],
                                 uint32_t i,
                                 __m256i (&rows)[4 * ((kChannels + 3) / 4)]) {
    constexpr const auto& p = GroupTables<F, kChannels>::kPlan;
    __m256i* r = rows + 4 * kGroup;
#pragma GCC unroll 4
    for (unsigned j = 0; j < 4; ++j) {
        r[j] = 4 * kGroup + j < kChannels ? prepareEncode<F>(loadSamples(in[4 * kGroup + j] + i))
                                          : _mm256_setzero_si256();
    }
    transpose4(r[0], r[1], r[2], r[3]);
#pragma GCC unroll 4
    for (unsigned f = 0; f < 4; ++f) {
        r[f] = _mm256_shuffle_epi8(r[f], loadControl(p.encode[4 * kGroup + f]));
    }
    if constexpr (4 * (kGroup + 1) < kChannels) encodeGroup<F, kChannels, kGroup + 1>(in, i, rows);
}

template <typename F, unsigned kChannels>
AUDIOCONV_TARGET_AVX2 uint32_t encodeGroups(const int32_t* const src[kMaxChannels],
                                            uint8_t* out,
                                            uint32_t frames) {
    using Tables = GroupTables<F, kChannels>;
    constexpr const auto& p = Tables::kPlan;
    constexpr uint32_t kNeed = encodeNeed(p.spill, kChannels * F::kWidth);
    const int32_t* in[kChannels];
    for (unsigned ch = 0; ch < kChannels; ++ch) in[ch] = src[ch];
    uint32_t i = 0;
    for (; frames - i >= kNeed; i += 8) {
        __m256i rows[4 * Tables::kGroups];
        encodeGroup<F, kChannels, 0>(in, i, rows);
        uint8_t* block = out + kChannels * F::kWidth * size_t{i};
        // Frame by frame, the groups of each frame in order: ascending addresses.
#pragma GCC unroll 8
        for (unsigned frame = 0; frame < 8; ++frame) {
#pragma GCC unroll 2
            for (unsigned g = 0; g < Tables::kGroups; ++g) {
                const unsigned v = 4 * g + frame % 4;
                storeHalf(block + p.encode_start[v][frame / 4], rows[v], frame / 4);
            }
        }
    }
    return i;
}

// The runs of decodeSix, built the other way: channels 4 and 5 interleaved into pairs of frames,
// b from their first frame and channels 0-1 of the second, c from channels 2-5 of the second.
template <typename F>
AUDIOCONV_TARGET_AVX2 uint32_t encodeSix(const int32_t* const src[kMaxChannels],
                                         uint8_t* out,
                                         uint32_t frames) {
    constexpr const Plan<6>& p = SixTables<F>::kPlan;
    constexpr uint32_t kNeed = encodeNeed(p.spill, 6 * F::kWidth);
    const int32_t* in[6];
    for (unsigned ch = 0; ch < 6; ++ch) in[ch] = src[ch];
    uint32_t i = 0;
    for (; frames - i >= kNeed; i += 8) {
        __m256i rows[4];
        for (unsigned ch = 0; ch < 4; ++ch) rows[ch] = prepareEncode<F>(loadSamples(in[ch] + i));
        transpose4(rows[0], rows[1], rows[2], rows[3]);
        const __m256i c4 = prepareEncode<F>(loadSamples(in[4] + i));
        const __m256i c5 = prepareEncode<F>(loadSamples(in[5] + i));
        const __m256i last[2] = {_mm256_unpacklo_epi32(c4, c5), _mm256_unpackhi_epi32(c4, c5)};
        __m256i runs[6];
#pragma GCC unroll 2
        for (unsigned q = 0; q < 2; ++q) {
            const __m256i second = rows[2 * q + 1];
            runs[3 * q] = rows[2 * q];
            runs[3 * q + 1] = _mm256_unpacklo_epi64(last[q], second);
            runs[3 * q + 2] = _mm256_unpackhi_epi64(second, last[q]);
        }
#pragma GCC unroll 6
        for (unsigned v = 0; v < 6; ++v) {
            runs[v] = _mm256_shuffle_epi8(runs[v], loadControl(p.encode[v]));
        }
        uint8_t* block = out + 6 * F::kWidth * size_t{i};
        // The low halves (frames 0-3), then the high halves (frames 4-7): ascending addresses.
#pragma GCC unroll 2
        for (unsigned h = 0; h < 2; ++h) {
#pragma GCC unroll 6
            for (unsigned v = 0; v < 6; ++v) storeHalf(block + p.encode_start[v][h], runs[v], h);
        }
    }
    return i;
}

template <typename F>
AUDIOCONV_TARGET_AVX2 uint32_t decodeForm(int32_t* const dst[kMaxChannels],
                                          const uint8_t* src,
                                          uint32_t frames,
                                          uint32_t channels) {
    switch (channels) {
        case 1: return decodeMono<F>(dst[0], src, frames);
        case 2: return decodeStereo<F>(dst, src, frames);
        case 3: return decodeGroups<F, 3>(dst, src, frames);
        case 4: return decodeGroups<F, 4>(dst, src, frames);
        case 5: return decodeGroups<F, 5>(dst, src, frames);
        case 6: return decodeSix<F>(dst, src, frames);
        case 7: return decodeGroups<F, 7>(dst, src, frames);
        case 8: return decodeGroups<F, 8>(dst, src, frames);
        default: return 0;
    }
}

template <typename F>
AUDIOCONV_TARGET_AVX2 uint32_t encodeForm(const int32_t* const src[kMaxChannels],
                                          uint8_t* dst,
                                          uint32_t frames,
                                          uint32_t channels) {
    switch (channels) {
        case 1: return encodeMono<F>(src[0], dst, frames);
        case 2: return encodeStereo<F>(src, dst, frames);
        case 3: return encodeGroups<F, 3>(src, dst, frames);
        case 4: return encodeGroups<F, 4>(src, dst, frames);
        case 5: return encodeGroups<F, 5>(src, dst, frames);
        case 6: return encodeSix<F>(src, dst, frames);
        case 7: return encodeGroups<F, 7>(src, dst, frames);
        case 8: return encodeGroups<F, 8>(src, dst, frames);
        default: return 0;
    }
}

using BigSixteen = Form<2, true>;
using BigTwenty = Form<3, true, true>;
using BigTwentyFour = Form<3, true>;

}  // namespace

uint32_t decodePcmBlocksAvx2(int32_t* const dst[kMaxChannels],
                             const uint8_t* src,
                             uint32_t frames,
                             uint32_t channels,
                             unsigned width) {
    switch (width) {
        case 1: return decodeForm<Form<1>>(dst, src, frames, channels);
        case 2: return decodeForm<Form<2>>(dst, src, frames, channels);
        case 3: return decodeForm<Form<3>>(dst, src, frames, channels);
        default: return decodeForm<Form<4>>(dst, src, frames, channels);
    }
}

uint32_t encodePcmBlocksAvx2(const int32_t* const src[kMaxChannels],
                             uint8_t* dst,
                             uint32_t frames,
                             uint32_t channels,
                             unsigned width) {
    switch (width) {
        case 1: return encodeForm<Form<1>>(src, dst, frames, channels);
        case 2: return encodeForm<Form<2>>(src, dst, frames, channels);
        case 3: return encodeForm<Form<3>>(src, dst, frames, channels);
        default: return encodeForm<Form<4>>(src, dst, frames, channels);
    }
}

uint32_t decodePcmBeBlocksAvx2(int32_t* const dst[kMaxChannels],
                               const uint8_t* src,
                               uint32_t frames,
                               uint32_t channels,
                               uint32_t bits) {
    switch (bits) {
        case 16: return decodeForm<BigSixteen>(dst, src, frames, channels);
        case 20: return decodeForm<BigTwenty>(dst, src, frames, channels);
        default: return decodeForm<BigTwentyFour>(dst, src, frames, channels);
    }
}

uint32_t encodePcmBeBlocksAvx2(const int32_t* const src[kMaxChannels],
                               uint8_t* dst,
                               uint32_t frames,
                               uint32_t channels,
                               uint32_t bits) {
    switch (bits) {
        case 16: return encodeForm<BigSixteen>(src, dst, frames, channels);
        case 20: return encodeForm<BigTwenty>(src, dst, frames, channels);
        default: return encodeForm<BigTwentyFour>(src, dst, frames, channels);
    }
}

#else

uint32_t decodePcmBlocksAvx2(
    int32_t* const[kMaxChannels], const uint8_t*, uint32_t, uint32_t, unsigned) {
    return 0;
}

uint32_t encodePcmBlocksAvx2(
    const int32_t* const[kMaxChannels], uint8_t*, uint32_t, uint32_t, unsigned) {
    return 0;
}

uint32_t decodePcmBeBlocksAvx2(
    int32_t* const[kMaxChannels], const uint8_t*, uint32_t, uint32_t, uint32_t) {
    return 0;
}

uint32_t encodePcmBeBlocksAvx2(
    const int32_t* const[kMaxChannels], uint8_t*, uint32_t, uint32_t, uint32_t) {
    return 0;
}

#endif

}  // namespace audioconv
