// SPDX-License-Identifier: BSD-2-Clause
#include "resample/bessel_lanes.h"

#include <cmath>

#include "resample/design.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace audioconv {
namespace {

#if defined(__x86_64__)

// Vector intrinsics compile only inside a function whose target enables them. Forcing the inlining
// folds each small operation into the loop that uses it, so no vector is passed through a real
// call; the enclosing loop must carry a target that covers this one.
#define AUDIOCONV_BESSEL_INLINE(t) __attribute__((target(t), always_inline)) inline

// The target names avx2 alone and so does not itself enable fused multiply-add: a product and the
// sum after it are meant to round separately, as in the scalar series.
#define AVX2_OP AUDIOCONV_BESSEL_INLINE("avx2") static
// The loop macros below reach the vector width only through these names, so this struct and the
// eight-lane one must offer the same set. Their masks differ in type, here a whole vector, which
// is why the series loop declares its mask with auto.
struct Avx2Lanes {
    using Vec = __m256d;
    // Step and bound of each loop, so it must match the width of Vec. With count 10 the vectors
    // start at 0 and 4, the loop returns 8 and two values remain for the scalar tail.
    static constexpr uint32_t kLanes = 4;
    // Unaligned access, since the callers' arrays promise no more than the alignment of a double.
    AVX2_OP Vec load(const double* p) { return _mm256_loadu_pd(p); }
    AVX2_OP void store(double* p, Vec v) { _mm256_storeu_pd(p, v); }
    AVX2_OP Vec set(double v) { return _mm256_set1_pd(v); }
    AVX2_OP Vec add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
    AVX2_OP Vec mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
    AVX2_OP Vec div(Vec a, Vec b) { return _mm256_div_pd(a, b); }
    AVX2_OP Vec sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
    AVX2_OP Vec sqrt(Vec a) { return _mm256_sqrt_pd(a); }
    // The lanes' consecutive counts from `n` on, as doubles (exact: the counts of taps stay
    // below 2^31).
    AVX2_OP Vec counts(uint32_t n) {
        // The set intrinsic lists the highest lane first, so lane 0 receives n itself: n = 5 gives
        // 5, 6, 7, 8 in memory order.
        return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(n)),
                                                _mm_set_epi32(3, 2, 1, 0)));
    }
    // All bits set reads as NaN when taken as a double, so this value serves only as a mask and
    // never enters arithmetic.
    AVX2_OP Vec all() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
    // The blend looks at the sign bit of each lane of the mask: set takes next, clear keeps old.
    // This is what freezes a finished lane.
    AVX2_OP Vec keep(Vec running, Vec old, Vec next) { return _mm256_blendv_pd(old, next, running); }
    // An ordered comparison is false for NaN, so a NaN lane stops just as the scalar loop's test
    // would.
    AVX2_OP Vec greater(Vec a, Vec b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    // Combining with the previous mask makes stopping final: a lane once cleared cannot start
    // again.
    AVX2_OP Vec both(Vec a, Vec b) { return _mm256_and_pd(a, b); }
    AVX2_OP bool any(Vec m) { return _mm256_movemask_pd(m) != 0; }
};

// The masked forms with every lane set stand for the plain ones, which g++ 12 takes for reads of
// an uninitialised operand.
#define AVX512_OP AUDIOCONV_BESSEL_INLINE("avx512f") static
// Eight doubles per step, with masks of one bit per lane instead of a full vector.
struct Avx512Lanes {
    using Vec = __m512d;
    static constexpr uint32_t kLanes = 8;
    // One bit for each of the eight lanes; with it no lane falls back to the pass-through operand
    // of the masked forms.
    static constexpr __mmask8 kAll = 0xFF;
    AVX512_OP Vec load(const double* p) { return _mm512_loadu_pd(p); }
    AVX512_OP void store(double* p, Vec v) { _mm512_storeu_pd(p, v); }
    AVX512_OP Vec set(double v) { return _mm512_set1_pd(v); }
    AVX512_OP Vec add(Vec a, Vec b) { return _mm512_mask_add_pd(a, kAll, a, b); }
    AVX512_OP Vec mul(Vec a, Vec b) { return _mm512_mask_mul_pd(a, kAll, a, b); }
    AVX512_OP Vec div(Vec a, Vec b) { return _mm512_mask_div_pd(a, kAll, a, b); }
    AVX512_OP Vec sub(Vec a, Vec b) { return _mm512_mask_sub_pd(a, kAll, a, b); }
    AVX512_OP Vec sqrt(Vec a) { return _mm512_mask_sqrt_pd(a, kAll, a); }
    AVX512_OP Vec counts(uint32_t n) {
        // The eight integers fill only a 256-bit vector and widen to 512 bits in the conversion. n
        // = 1 gives 1 to 8 from lane 0 upwards.
        return _mm512_maskz_cvtepi32_pd(kAll, _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(n)),
                                                   _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
    }
    AVX512_OP __mmask8 all() { return kAll; }
    AVX512_OP Vec keep(__mmask8 running, Vec old, Vec next) {
        // The mask stands between the two values here, unlike in the blend of the four-lane form;
        // a set bit still selects next.
        return _mm512_mask_mov_pd(old, running, next);
    }
    AVX512_OP __mmask8 greater(Vec a, Vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    AVX512_OP __mmask8 both(__mmask8 a, __mmask8 b) { return a & b; }
    AVX512_OP bool any(__mmask8 m) { return m != 0; }
};

// The series of besselSeries on every lane, for all whole vectors of the `count` arguments:
// term = term × (y / k), sum = sum + term², k + 1, while term > sum × 0.0001; a lane whose test
// has failed keeps its sum. Returns the arguments done. One body for both widths: a function
// template cannot take the target of its instantiation.
#define AUDIOCONV_SERIES_LANES(name, target_name, Lanes)                                     \
    __attribute__((target(target_name))) uint32_t name(const double* y, double* out,        \
                                                       uint32_t count) {                    \
        uint32_t i = 0;                                                                     \
        for (; i + Lanes::kLanes <= count; i += Lanes::kLanes) {                            \
            const Lanes::Vec arg = Lanes::load(y + i);                                       \
            const Lanes::Vec one = Lanes::set(1.0);                                          \
            const Lanes::Vec share = Lanes::set(0.0001);                                     \
            Lanes::Vec sum = one;                                                            \
            Lanes::Vec term = one;                                                           \
            Lanes::Vec k = one;                                                              \
            auto running = Lanes::all();                                                     \
            do {                                                                             \
                term = Lanes::keep(running, term, Lanes::mul(term, Lanes::div(arg, k)));     \
                sum = Lanes::keep(running, sum, Lanes::add(sum, Lanes::mul(term, term)));    \
                k = Lanes::add(k, one);                                                      \
                running = Lanes::both(running, Lanes::greater(term, Lanes::mul(sum, share))); \
            } while (Lanes::any(running));                                                   \
            Lanes::store(out + i, sum);                                                      \
        }                                                                                    \
        return i;                                                                            \
    }

// In a lane with y = 2 the first rounds give term 2, sum 5, then term 2, sum 9, then term 1.333,
// sum 10.778. A neighbour with y = 0 stops after one round with sum 1 and waits for the slowest
// lane. The divisor k goes on rising for stopped lanes too, which is harmless because their term
// and sum are held.
AUDIOCONV_SERIES_LANES(seriesAvx2, "avx2", Avx2Lanes)
AUDIOCONV_SERIES_LANES(seriesAvx512, "avx512f", Avx512Lanes)

// The window's argument of taps first, first + 1, ...: sqrt(1 - r²) × beta × 0.5 with r the tap
// over the centre. Division and square root are rounded exactly as the scalar ones.
#define AUDIOCONV_ARGUMENT_LANES(name, target_name, Lanes)                                      \
    __attribute__((target(target_name))) uint32_t name(uint32_t first, uint32_t count,          \
                                                       uint32_t centre, double* out) {           \
        uint32_t i = 0;                                                                        \
        for (; i + Lanes::kLanes <= count; i += Lanes::kLanes) {                               \
            const Lanes::Vec r =                                                               \
                Lanes::div(Lanes::counts(first + i), Lanes::set(static_cast<double>(centre))); \
            const Lanes::Vec root = Lanes::sqrt(Lanes::sub(Lanes::set(1.0), Lanes::mul(r, r))); \
            Lanes::store(out + i, Lanes::mul(Lanes::mul(root, Lanes::set(kWindowBeta)),        \
                                             Lanes::set(0.5)));                                \
        }                                                                                      \
        return i;                                                                              \
    }

AUDIOCONV_ARGUMENT_LANES(argumentsAvx2, "avx2", Avx2Lanes)
AUDIOCONV_ARGUMENT_LANES(argumentsAvx512, "avx512f", Avx512Lanes)

// The coefficients of taps first, first + 1, ...: (sine × window) / (tap × d).
#define AUDIOCONV_TAP_LANES(name, target_name, Lanes)                                           \
    __attribute__((target(target_name))) uint32_t name(                                        \
        const double* sines, const double* window, uint32_t first, uint32_t count, double d,   \
        double* out) {                                                                         \
        uint32_t i = 0;                                                                        \
        for (; i + Lanes::kLanes <= count; i += Lanes::kLanes) {                               \
            const Lanes::Vec top = Lanes::mul(Lanes::load(sines + i), Lanes::load(window + i)); \
            Lanes::store(out + i,                                                              \
                         Lanes::div(top, Lanes::mul(Lanes::counts(first + i), Lanes::set(d)))); \
        }                                                                                      \
        return i;                                                                              \
    }

AUDIOCONV_TAP_LANES(tapsAvx2, "avx2", Avx2Lanes)
AUDIOCONV_TAP_LANES(tapsAvx512, "avx512f", Avx512Lanes)

#endif

}  // namespace

// The vector loop takes the whole vectors and the scalar series the rest. Results must not depend
// on where that border falls, so a change to the series has to be made in both forms. A count of 0
// writes nothing.
void besselSeriesMany(const double* y, double* out, uint32_t count, const CpuFeatures& cpu) {
    uint32_t done = 0;
#if defined(__x86_64__)
    // Decided at run time, widest first, because executing instructions the processor lacks would
    // fault.
    if (cpu.avx512)
        done = seriesAvx512(y, out, count);
    else if (cpu.avx2)
        done = seriesAvx2(y, out, count);
#else
    (void)cpu;
#endif
    // For 20 arguments the eight-lane loop leaves 4 here and the four-lane loop none; without
    // either, done is still 0 and all 20 run here.
    for (uint32_t i = done; i < count; ++i) out[i] = besselSeries(y[i]);
}

}  // namespace audioconv

namespace audioconv {

// The centre must not be 0 and the last tap, first + count - 1, must not pass it, or the root is
// taken of a negative number and becomes NaN. designFilter ends its batches at the centre, where r
// is 1, the argument 0 and the series 1.
void windowArgumentsMany(uint32_t first, uint32_t count, uint32_t centre, double* out,
                         const CpuFeatures& cpu) {
    uint32_t done = 0;
#if defined(__x86_64__)
    if (cpu.avx512)
        done = argumentsAvx512(first, count, centre, out);
    else if (cpu.avx2)
        done = argumentsAvx2(first, count, centre, out);
#else
    (void)cpu;
#endif
    for (uint32_t i = done; i < count; ++i) {
        const double r = static_cast<double>(first + i) / static_cast<double>(centre);
        // Multiplied from left to right in the same order as the lanes. A tap at half the centre
        // has r = 0.5 and a root of about 0.866.
        out[i] = std::sqrt(1.0 - r * r) * kWindowBeta * 0.5;
    }
}

// Both input arrays are indexed from the start of the batch, while the divisor uses the tap number
// first + i. Tap 0 would divide by zero; designFilter starts at 1 and sets the centre coefficient
// separately.
void tapValuesMany(const double* sines, const double* window, uint32_t first, uint32_t count,
                   double d, double* out, const CpuFeatures& cpu) {
    uint32_t done = 0;
#if defined(__x86_64__)
    if (cpu.avx512)
        done = tapsAvx512(sines, window, first, count, d, out);
    else if (cpu.avx2)
        done = tapsAvx2(sines, window, first, count, d, out);
#else
    (void)cpu;
#endif
    // The divisor is formed as one product before the single division, as in the lanes; dividing
    // twice could round differently. With first = 257, count = 10 and four lanes, this loop starts
    // at i = 8, which is tap 265.
    for (uint32_t i = done; i < count; ++i)
        out[i] = (sines[i] * window[i]) / (static_cast<double>(first + i) * d);
}

}  // namespace audioconv
