// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 resampling kernel and the choice between it and the portable one.
//
// Output k of a channel sits at position j = k * M of the virtual rate L times the input rate.
// With s = floor(j / L) and phase p = j mod L it is the sum over t = 0 .. 40 of
// x[s + t] * h[t * L - p], where the tap t = 0 is a zero for p != 0 (that branch has only 40
// coefficients, and 0.0 plus a rounded zero product leaves the sum at +0.0, exactly what
// resampleChannel starts from). All outputs therefore walk 41 taps, and outputs with the same
// phase share their coefficients, which the filter stores one after the other.
//
// A lane of a vector is one channel over one stretch of the output. Every stretch is a whole
// number of L outputs long, so all stretches start on an input sample and output k of every
// stretch has the same phase: one broadcast coefficient serves all lanes of up to six vectors.
// The stretch length is chosen so that the lanes' work is even and the passes have four to six
// vectors where the output allows it. The input of the lanes is transposed into doubles on the
// stack, 152 positions at a time (under 32 KiB of stack in all), and each accumulator adds its 41
// products in ascending input order, one rounded product at a time. The sums are clamped,
// truncated and written straight from the accumulators to the lanes' outputs.
#include <cstddef>

#include "resample/filter_layout.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace audioconv {

#if defined(__x86_64__)

#define AUDIOCONV_AVX2 __attribute__((target("avx2")))
#define AUDIOCONV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

constexpr uint32_t kLanes = 4;
constexpr uint32_t kBranchTaps = 41;  // 40 coefficients and a leading zero off the grid
constexpr uint32_t kSpan = 152;       // input positions transposed per lane vector at a time
// Doubles from the rows of one vector to those of the next: a cache line more than the span, so
// that the two rows a step loads together do not sit 4 KiB apart.
constexpr size_t kVectorStride = size_t{kSpan} * kLanes + 8;
constexpr uint64_t kBlockMax = 256;   // outputs per block at most
constexpr uint32_t kMaxVectors = 12;  // lanes of all channels and stretches, at most 48
constexpr uint32_t kMaxTogether = 6;  // vectors that share one pass over the coefficients

struct Lane {
    const int32_t* input;  // first input sample of the stretch; null for an idle lane
    int32_t* output;       // first output of the stretch
    uint64_t readable;     // input samples from `input` on that resampleChannel may read
    uint64_t outputs;      // outputs of the stretch (0 for an idle lane)
};

struct Vector {
    Lane lane[kLanes];
    uint64_t outputs;  // the most outputs of any lane
    uint64_t full;     // the fewest outputs of any lane (0 with an idle lane)
};

// The running position of one output: input start s and phase p of j = k * M.
struct Position {
    uint64_t s;
    uint32_t phase;
};

inline void advance(Position& pos, uint32_t step_whole, uint32_t step_phase, uint32_t up) {
    pos.s += step_whole;
    pos.phase += step_phase;
    if (pos.phase >= up) {
        pos.phase -= up;
        pos.s += 1;
    }
}

// Transposes positions [first, first + span) of the four lanes into doubles, lane l of position p
// at y[p * 4 + l]. Samples the lane may not read become 0.0; no output that is kept uses them.
AUDIOCONV_AVX2 void transposeLanes(const Vector& vec, uint64_t first, uint32_t span, double* y) {
    const int32_t* src[kLanes];
    uint32_t valid[kLanes];
    uint32_t common = span;
    for (uint32_t l = 0; l < kLanes; ++l) {
        const Lane& lane = vec.lane[l];
        uint64_t n = 0;
        if (lane.input != nullptr && lane.readable > first) n = lane.readable - first;
        valid[l] = n < span ? static_cast<uint32_t>(n) : span;
        src[l] = valid[l] != 0 ? lane.input + first : nullptr;
        if (valid[l] < common) common = valid[l];
    }
    uint32_t p = 0;
    for (; p + 4 <= common; p += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[0] + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[1] + p));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[2] + p));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[3] + p));
        const __m128i ab_lo = _mm_unpacklo_epi32(a, b);
        const __m128i ab_hi = _mm_unpackhi_epi32(a, b);
        const __m128i cd_lo = _mm_unpacklo_epi32(c, d);
        const __m128i cd_hi = _mm_unpackhi_epi32(c, d);
        double* row = y + static_cast<size_t>(p) * kLanes;
        _mm256_store_pd(row, _mm256_cvtepi32_pd(_mm_unpacklo_epi64(ab_lo, cd_lo)));
        _mm256_store_pd(row + 4, _mm256_cvtepi32_pd(_mm_unpackhi_epi64(ab_lo, cd_lo)));
        _mm256_store_pd(row + 8, _mm256_cvtepi32_pd(_mm_unpacklo_epi64(ab_hi, cd_hi)));
        _mm256_store_pd(row + 12, _mm256_cvtepi32_pd(_mm_unpackhi_epi64(ab_hi, cd_hi)));
    }
    for (; p < span; ++p) {
        for (uint32_t l = 0; l < kLanes; ++l)
            y[static_cast<size_t>(p) * kLanes + l] =
                p < valid[l] ? static_cast<double>(src[l][p]) : 0.0;
    }
}

// Tap 0 of V lane vectors: on the grid (phase 0) the sums start as 0.0 plus the rounded product
// with h[0]; off the grid the tap is a zero, and 0.0 plus a rounded zero product is +0.0, so the
// sums start as +0.0 without the product.
template <int V>
AUDIOCONV_AVX2_INLINE void startSums(const double* row,
                                     uint32_t phase,
                                     const double* filter,
                                     __m256d (&acc)[V]) {
    if (phase == 0) {
        const __m256d c = _mm256_set1_pd(filter[0]);
        _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v) {
            const __m256d x = _mm256_load_pd(row + static_cast<size_t>(v) * kVectorStride);
            acc[v] = _mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(x, c));
        }
    } else {
        _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v) acc[v] = _mm256_setzero_pd();
    }
}

// R consecutive outputs over V lane vectors: acc[r][v] gets the 41 products of output r, added
// in ascending input order from 0.0. `y` holds the transposed input of vector v at
// y + v * kVectorStride; `s` are the outputs' input starts relative to it.
template <int R, int V>
AUDIOCONV_AVX2_INLINE void sumBranches(const double* y,
                                       const uint32_t* s,
                                       const uint32_t* phase,
                                       const double* filter,
                                       __m256d (&acc)[R][V]) {
    const double* coef[R];
    const double* in[R];
    _Pragma("GCC unroll 8") for (int r = 0; r < R; ++r) {
        in[r] = y + static_cast<size_t>(s[r]) * kLanes;
        startSums<V>(in[r], phase[r], filter, acc[r]);
        coef[r] = filter + branchSlot(phase[r]);  // tap 1 of the branch
        in[r] += kLanes;
    }
    size_t offset = 0;
    for (uint32_t t = 1; t < kBranchTaps; ++t) {
        _Pragma("GCC unroll 8") for (int r = 0; r < R; ++r) {
            const __m256d c = _mm256_broadcast_sd(coef[r] + offset);
            _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v) {
                const __m256d x = _mm256_load_pd(in[r] + static_cast<size_t>(v) * kVectorStride);
                acc[r][v] = _mm256_add_pd(acc[r][v], _mm256_mul_pd(x, c));
            }
            in[r] += kLanes;
        }
        offset += 1;
    }
}

// Two consecutive outputs whose input starts differ by `kShift` (0, 1 or 2): each transposed row
// is loaded once and feeds both, output 1 at the tap kShift behind output 0. The sums are those
// of sumBranches, in the same order.
template <int V, int kShift>
AUDIOCONV_AVX2_INLINE void sumPair(const double* y,
                                   uint32_t s,
                                   const uint32_t* phase,
                                   const double* filter,
                                   __m256d (&acc)[2][V]) {
    const double* row = y + static_cast<size_t>(s) * kLanes;
    const double* coef0 = filter + branchSlot(phase[0]);  // tap 1 of each branch
    const double* coef1 = filter + branchSlot(phase[1]);
    // Rows where only output 0 has taps: 0 .. kShift - 1 (tap 0 first).
    startSums<V>(row, phase[0], filter, acc[0]);
    if (kShift == 0) startSums<V>(row, phase[1], filter, acc[1]);
    row += kLanes;
    size_t offset0 = 0;
    _Pragma("GCC unroll 2") for (int t = 1; t < kShift; ++t) {
        const __m256d c0 = _mm256_broadcast_sd(coef0 + offset0);
        _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v) {
            const __m256d x = _mm256_load_pd(row + static_cast<size_t>(v) * kVectorStride);
            acc[0][v] = _mm256_add_pd(acc[0][v], _mm256_mul_pd(x, c0));
        }
        row += kLanes;
        offset0 += 1;
    }
    if (kShift >= 1) {
        // Output 0 at tap kShift, output 1 at its tap 0.
        const __m256d c0 = _mm256_broadcast_sd(coef0 + offset0);
        _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v) {
            const __m256d x = _mm256_load_pd(row + static_cast<size_t>(v) * kVectorStride);
            acc[0][v] = _mm256_add_pd(acc[0][v], _mm256_mul_pd(x, c0));
        }
        startSums<V>(row, phase[1], filter, acc[1]);
        row += kLanes;
        offset0 += 1;
    }
    // Rows where output 0 takes tap t and output 1 tap t - kShift; unrolled, as the loop's own
    // steps otherwise hold the multiplies and adds back.
    size_t offset1 = 0;
    _Pragma("GCC unroll 4") for (uint32_t t = 1 + kShift; t < kBranchTaps; ++t) {
        const __m256d c0 = _mm256_broadcast_sd(coef0 + offset0);
        const __m256d c1 = _mm256_broadcast_sd(coef1 + offset1);
        _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v) {
            const __m256d x = _mm256_load_pd(row + static_cast<size_t>(v) * kVectorStride);
            acc[0][v] = _mm256_add_pd(acc[0][v], _mm256_mul_pd(x, c0));
            acc[1][v] = _mm256_add_pd(acc[1][v], _mm256_mul_pd(x, c1));
        }
        row += kLanes;
        offset0 += 1;
        offset1 += 1;
    }
    // Rows where only output 1 has taps left.
    _Pragma("GCC unroll 2") for (int t = 0; t < kShift; ++t) {
        const __m256d c1 = _mm256_broadcast_sd(coef1 + offset1);
        _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v) {
            const __m256d x = _mm256_load_pd(row + static_cast<size_t>(v) * kVectorStride);
            acc[1][v] = _mm256_add_pd(acc[1][v], _mm256_mul_pd(x, c1));
        }
        row += kLanes;
        offset1 += 1;
    }
}

// Clamps to the sample range, truncates toward zero and writes the four lanes' samples of
// output k straight to their channels; a lane whose stretch ends before k writes nothing.
// The bounds are read from memory at each use (the empty statement hides where the pointer
// points), so that the compiler does not keep them in registers that the accumulators need.
alignas(32) constexpr double kSampleBounds[8] = {2147483647.0,  2147483647.0,  2147483647.0,
                                                 2147483647.0,  -2147483648.0, -2147483648.0,
                                                 -2147483648.0, -2147483648.0};

template <bool kChecked>
AUDIOCONV_AVX2_INLINE void keepOutputs(const Vector& vec, uint64_t k, __m256d sum) {
    const double* bounds = kSampleBounds;
    __asm__ volatile("" : "+r"(bounds));
    const __m256d clamped = _mm256_max_pd(_mm256_min_pd(sum, _mm256_load_pd(bounds)),
                                          _mm256_load_pd(bounds + 4));
    // Through a store and four plain loads: the lanes move on the integer side, leaving the
    // vector ports to the sums.
    alignas(16) int32_t samples[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(samples), _mm256_cvttpd_epi32(clamped));
    _Pragma("GCC unroll 4") for (uint32_t l = 0; l < kLanes; ++l) {
        if (!kChecked || k < vec.lane[l].outputs) vec.lane[l].output[k] = samples[l];
    }
}

// Outputs k and k + 1 of the four lanes: each lane's two samples stored as one 64-bit word.
AUDIOCONV_AVX2_INLINE __m128i clampAndTruncate(__m256d sum) {
    const double* bounds = kSampleBounds;
    __asm__ volatile("" : "+r"(bounds));
    return _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(sum, _mm256_load_pd(bounds)),
                                             _mm256_load_pd(bounds + 4)));
}

AUDIOCONV_AVX2_INLINE void keepPair(const Vector& vec, uint64_t k, __m256d sum0, __m256d sum1) {
    const __m128i a = clampAndTruncate(sum0);
    const __m128i b = clampAndTruncate(sum1);
    const __m128i lo = _mm_unpacklo_epi32(a, b);
    const __m128i hi = _mm_unpackhi_epi32(a, b);
    // Output k may sit at any 4-byte boundary: stores that both compilers define for any address
    // (g++'s double forms are plain stores of a double, which needs 8-byte alignment).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(vec.lane[0].output + k), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(vec.lane[1].output + k), _mm_castsi128_ps(lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(vec.lane[2].output + k), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(vec.lane[3].output + k), _mm_castsi128_ps(hi));
}

struct Ratio {
    uint32_t up;
    uint32_t down;
    const double* filter;
    uint32_t stride;  // outputs between the members of a group
};

// Steps a position by `outputs` outputs.
inline void advanceBy(Position& pos, const Ratio& ratio, uint64_t outputs) {
    const uint64_t phase = pos.phase + outputs * ratio.down;
    pos.s += phase / ratio.up;
    pos.phase = static_cast<uint32_t>(phase % ratio.up);
}

// R outputs of the V vectors: the first at `first`, each further one `step` on, written at
// k, k + spacing, ...; returns the position after the last of them.
template <int R, int V, bool kChecked>
AUDIOCONV_AVX2_INLINE Position runGroup(const Ratio& ratio,
                                        const double* y,
                                        uint64_t s0,
                                        const Vector* vecs,
                                        Position first,
                                        const Position& step,
                                        uint64_t k,
                                        uint64_t spacing) {
    uint32_t s[R];
    uint32_t phase[R];
    _Pragma("GCC unroll 8") for (int r = 0; r < R; ++r) {
        s[r] = static_cast<uint32_t>(first.s - s0);
        phase[r] = first.phase;
        advance(first, static_cast<uint32_t>(step.s), step.phase, ratio.up);
    }
    __m256d acc[R][V];
    sumBranches<R, V>(y, s, phase, ratio.filter, acc);
    _Pragma("GCC unroll 8") for (int r = 0; r < R; ++r)
        _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v)
            keepOutputs<kChecked>(vecs[v], k + static_cast<uint64_t>(r) * spacing, acc[r][v]);
    return first;
}

// Outputs [k0, k1) of the V vectors `vecs`, whose transposed input starts at position s0; the
// samples go straight to the lanes' outputs. A group
// is R outputs `stride` apart, chosen so that their phases, and so their coefficients, lie close
// together in the filter; `stride` groups side by side make a tile of R * stride outputs.
template <int V, bool kChecked>
AUDIOCONV_AVX2 void runVectors(const Ratio& ratio,
                               const double* y,
                               uint64_t s0,
                               const Vector* vecs,
                               uint64_t k0,
                               uint64_t k1) {
    // Eight to twelve accumulators hide the adds' latency.
    constexpr int R = V >= 4 ? 2 : V == 3 ? 3 : 8 / V;
    const uint32_t stride = ratio.stride;
    const uint64_t tile = static_cast<uint64_t>(R) * stride;
    Position one{0, 0};
    advanceBy(one, ratio, 1);
    Position apart{0, 0};
    advanceBy(apart, ratio, stride);
    Position pos{k0 * ratio.down / ratio.up, static_cast<uint32_t>(k0 * ratio.down % ratio.up)};
    uint64_t k = k0;
    if (V >= 2 && ratio.down <= 2 * static_cast<uint64_t>(ratio.up)) {
        // Pairs of consecutive outputs share their rows. From two vectors on this measured faster
        // than groups of outputs apart, though two vectors leave only four sums in flight.
        for (; k + 2 <= k1; k += 2) {
            const uint32_t s = static_cast<uint32_t>(pos.s - s0);
            uint32_t phase[2];
            phase[0] = pos.phase;
            advance(pos, static_cast<uint32_t>(one.s), one.phase, ratio.up);
            phase[1] = pos.phase;
            const uint64_t shift = pos.s - s0 - s;
            advance(pos, static_cast<uint32_t>(one.s), one.phase, ratio.up);
            __m256d acc[2][V];
            if (shift == 0)
                sumPair<V, 0>(y, s, phase, ratio.filter, acc);
            else if (shift == 1)
                sumPair<V, 1>(y, s, phase, ratio.filter, acc);
            else
                sumPair<V, 2>(y, s, phase, ratio.filter, acc);
            if (kChecked) {
                _Pragma("GCC unroll 8") for (int r = 0; r < 2; ++r)
                    _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v)
                        keepOutputs<kChecked>(vecs[v], k + r, acc[r][v]);
            } else {
                _Pragma("GCC unroll 8") for (int v = 0; v < V; ++v)
                    keepPair(vecs[v], k, acc[0][v], acc[1][v]);
            }
        }
    }
    for (; k + tile <= k1; k += tile) {
        for (uint32_t g = 0; g < stride; ++g) {
            runGroup<R, V, kChecked>(ratio, y, s0, vecs, pos, apart, k + g, stride);
            advance(pos, static_cast<uint32_t>(one.s), one.phase, ratio.up);
        }
        advanceBy(pos, ratio, tile - stride);
    }
    // The tail: groups of consecutive outputs, then single ones.
    for (; k + R <= k1; k += R) pos = runGroup<R, V, kChecked>(ratio, y, s0, vecs, pos, one, k, 1);
    for (; k < k1; ++k) pos = runGroup<1, V, kChecked>(ratio, y, s0, vecs, pos, one, k, 1);
}

// Outputs [k0, k1) of the V vectors: unchecked stores while every lane has the output, checked
// ones for the end of the shorter stretches.
template <int V>
AUDIOCONV_AVX2 void runPass(const Ratio& ratio,
                            const double* y,
                            uint64_t s0,
                            const Vector* vecs,
                            uint64_t k0,
                            uint64_t k1) {
    uint64_t full = k1;
    for (int v = 0; v < V; ++v)
        if (vecs[v].full < full) full = vecs[v].full;
    if (full > k0) runVectors<V, false>(ratio, y, s0, vecs, k0, full);
    if (full < k1) runVectors<V, true>(ratio, y, s0, vecs, full > k0 ? full : k0, k1);
}

// The output stride whose phase step d * M mod L lies closest to 0 or L, among strides whose
// tile of 8 outputs still fits `block`: the members of a group then read neighbouring
// branches of the filter.
uint32_t chooseStride(uint32_t up, uint32_t down, uint64_t block) {
    uint32_t best = 1;
    uint64_t best_distance = up;
    for (uint32_t d = 1; d <= 32 && 8 * static_cast<uint64_t>(d) <= block; ++d) {
        const uint64_t step = static_cast<uint64_t>(d) * down % up;
        const uint64_t distance = step < up - step ? step : up - step;
        if (distance < best_distance) {
            best = d;
            best_distance = distance;
        }
    }
    return best;
}

// Vectors in the next pass when `left` remain: all of them up to six, else as even a split into
// the fewest passes as there is.
uint32_t passVectors(uint32_t left) {
    if (left <= kMaxTogether) return left;
    const uint32_t passes = (left + kMaxTogether - 1) / kMaxTogether;
    return (left + passes - 1) / passes;
}

// The cost of running `vectors` vectors over one run of L outputs: passes of at most six, each
// slower per vector the fewer vectors it has to hide the adds' latency (measured on Zen 3).
double passesCost(uint32_t vectors) {
    constexpr double kSpeed[kMaxTogether + 1] = {0.0, 0.49, 0.70, 0.88, 0.95, 1.0, 1.0};
    double cost = 0.0;
    for (uint32_t left = vectors; left > 0;) {
        const uint32_t together = passVectors(left);
        cost += static_cast<double>(together) / kSpeed[together];
        left -= together;
    }
    return cost;
}

// Stretches per channel. The runs of L outputs are shared out as evenly as whole runs allow, the
// longer stretches first; all lanes of a vector step through the same outputs, and a vector
// leaves the passes once its longest stretch has ended. The choice costs least; a tie goes to
// fewer stretches, whose input overlaps less.
uint32_t chooseStretches(uint32_t channels, uint64_t runs) {
    uint32_t best = 1;
    double best_cost = 0.0;
    for (uint32_t stretches = 1;
         stretches <= runs && channels * stretches <= kMaxVectors * kLanes; ++stretches) {
        const uint64_t shorter = runs / stretches;
        const uint64_t longer = runs % stretches;  // stretches one run longer than the others
        const uint32_t vectors = (channels * stretches + kLanes - 1) / kLanes;
        // The vectors with a lane of one of the longer stretches work one run more.
        const uint32_t long_vectors =
            longer == 0 ? 0 : static_cast<uint32_t>((longer * channels - 1) / kLanes + 1);
        const double cost = static_cast<double>(shorter) * passesCost(vectors) +
                            (long_vectors != 0 ? passesCost(long_vectors) : 0.0);
        if (stretches == 1 || cost < best_cost) {
            best = stretches;
            best_cost = cost;
        }
    }
    return best;
}

}  // namespace

AUDIOCONV_AVX2 void resampleChannelsAvx2(const FilterView& filter_view,
                                         const int32_t* const* inputs,
                                         int32_t* const* outputs,
                                         uint32_t channels,
                                         uint32_t count) {
    if (count == 0 || channels == 0) return;
    const uint32_t up = filter_view.up;
    const uint32_t down = filter_view.down;
    const uint32_t taps = filter_view.taps;
    const double* filter = filter_view.coefficients;
    // Only the filter shape of the design; anything else goes the portable way. Positions are
    // 64-bit here as in resampleChannel.
    if (channels > 8 || down == 0 || !isDesignedLength(up, taps)) {
        resampleChannelsPortable(filter_view, inputs, outputs, channels, count);
        return;
    }
    const uint64_t last_position = static_cast<uint64_t>(count - 1) * down + taps - 1;
    const uint64_t readable = last_position / up + 1;

    const uint64_t runs = (static_cast<uint64_t>(count) + up - 1) / up;
    const uint32_t stretches = chooseStretches(channels, runs);
    const uint64_t shorter = runs / stretches;
    const uint64_t longer = runs % stretches;

    // Lane q is channel q mod C over stretch q / C; vector v holds lanes 4v .. 4v + 3. Stretch m
    // begins at run m * shorter + min(m, longer): a whole number of L outputs, which start on
    // input sample runs * M. Later stretches are never longer, so the vectors come in order of
    // falling output counts.
    Vector vec[kMaxVectors] = {};
    uint32_t vectors = 0;
    for (uint32_t q = 0; q < channels * stretches; ++q) {
        const uint32_t ch = q % channels;
        const uint64_t m = q / channels;
        const uint64_t first_run = m * shorter + (m < longer ? m : longer);
        const uint64_t first_output = first_run * up;
        const uint64_t stretch_outputs = (shorter + (m < longer ? 1 : 0)) * up;
        Vector& v = vec[q / kLanes];
        Lane& lane = v.lane[q % kLanes];
        lane.input = inputs[ch] + first_run * down;
        lane.output = outputs[ch] + first_output;
        lane.readable = readable - first_run * down;
        lane.outputs =
            count - first_output < stretch_outputs ? count - first_output : stretch_outputs;
        if (lane.outputs > v.outputs) v.outputs = lane.outputs;
        vectors = q / kLanes + 1;
    }
    for (uint32_t v = 0; v < vectors; ++v) {
        vec[v].full = vec[v].outputs;
        for (uint32_t l = 0; l < kLanes; ++l)
            if (vec[v].lane[l].outputs < vec[v].full) vec[v].full = vec[v].lane[l].outputs;
    }
    // Idle lanes of the last vector read what its first lane reads, so that its rows are
    // transposed whole; they have no outputs, and nothing of theirs is written.
    Vector& last = vec[vectors - 1];
    for (uint32_t l = 1; l < kLanes; ++l) {
        if (last.lane[l].input != nullptr) continue;
        last.lane[l].input = last.lane[0].input;
        last.lane[l].readable = last.lane[0].readable;
    }

    // Outputs per block, so that their input fits the transposed span.
    uint64_t block = (static_cast<uint64_t>(kSpan) - kBranchTaps - 1) * up / down + 1;
    const Ratio ratio{up, down, filter, chooseStride(up, down, block)};
    // Whole tiles per block, so that only the end of a stretch needs the tail.
    const uint64_t tile = 8 * static_cast<uint64_t>(ratio.stride);
    if (block > kBlockMax) block = kBlockMax;
    if (block >= tile) block -= block % tile;
    alignas(32) double y[kMaxTogether * kVectorStride];

    for (uint64_t k0 = 0; k0 < vec[0].outputs; k0 += block) {
        const uint64_t k1 = k0 + block < vec[0].outputs ? k0 + block : vec[0].outputs;
        const uint64_t s0 = k0 * down / up;
        const uint32_t span = static_cast<uint32_t>((k1 - 1) * down / up - s0 + kBranchTaps);
        // The vectors that still have outputs here, in passes of at most six; a pass runs as
        // long as its first and longest vector.
        uint32_t active = 0;
        while (active < vectors && vec[active].outputs > k0) ++active;
        for (uint32_t v = 0; v < active;) {
            const uint32_t together = passVectors(active - v);
            const uint64_t end = vec[v].outputs < k1 ? vec[v].outputs : k1;
            for (uint32_t i = 0; i < together; ++i)
                transposeLanes(vec[v + i], s0, span, y + i * kVectorStride);
            switch (together) {
                case 6:
                    runPass<6>(ratio, y, s0, vec + v, k0, end);
                    break;
                case 5:
                    runPass<5>(ratio, y, s0, vec + v, k0, end);
                    break;
                case 4:
                    runPass<4>(ratio, y, s0, vec + v, k0, end);
                    break;
                case 3:
                    runPass<3>(ratio, y, s0, vec + v, k0, end);
                    break;
                case 2:
                    runPass<2>(ratio, y, s0, vec + v, k0, end);
                    break;
                default:
                    runPass<1>(ratio, y, s0, vec + v, k0, end);
                    break;
            }
            v += together;
        }
    }
}

#else

void resampleChannelsAvx2(const FilterView& filter,
                          const int32_t* const* inputs,
                          int32_t* const* outputs,
                          uint32_t channels,
                          uint32_t count) {
    resampleChannelsPortable(filter, inputs, outputs, channels, count);
}

#endif

ResampleKernel chooseResampleKernel(const CpuFeatures& cpu) {
    if (cpu.avx2) return resampleChannelsAvx2;
    return resampleChannelsPortable;
}

}  // namespace audioconv
