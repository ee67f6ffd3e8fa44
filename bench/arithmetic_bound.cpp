// SPDX-License-Identifier: BSD-2-Clause
#include "arithmetic_bound.h"

#include <algorithm>
#include <cstdint>

#include "timing.h"

namespace bench {
namespace {

#if defined(__x86_64__)

// Written out in assembly so that both compilers run exactly this, the work of the kernels
// without their loads: per step, N products of two registers, each added to its own sum, so
// that the multiplies are independent and the adds form N chains. N = 12 in the sixteen
// registers of AVX2 (two for the factors, two for the products), N = 24 in the 32 of AVX-512,
// enough to cover the latency of the adds on two units. The sums grow by a tiny step each, so
// no value leaves the normal range.
#define CHAIN_STEP_4(t, a) \
    "vmulpd %%ymm14, %%ymm15, %%ymm" #t "\n\tvaddpd %%ymm" #t ", %%ymm" #a ", %%ymm" #a "\n\t"
#define CHAIN_STEP_8(t, a) \
    "vmulpd %%zmm30, %%zmm31, %%zmm" #t "\n\tvaddpd %%zmm" #t ", %%zmm" #a ", %%zmm" #a "\n\t"

const double kFactor = 1e-150;
constexpr uint64_t kUnroll = 4;  // steps in one pass of the loop below

__attribute__((target("avx2"))) void chains4(uint64_t steps) {
    uint64_t passes = steps / kUnroll;
    __asm__ volatile(
        "vbroadcastsd %1, %%ymm14\n\t"
        "vmovapd %%ymm14, %%ymm15\n\t"
        "vxorpd %%ymm0, %%ymm0, %%ymm0\n\tvxorpd %%ymm1, %%ymm1, %%ymm1\n\t"
        "vxorpd %%ymm2, %%ymm2, %%ymm2\n\tvxorpd %%ymm3, %%ymm3, %%ymm3\n\t"
        "vxorpd %%ymm4, %%ymm4, %%ymm4\n\tvxorpd %%ymm5, %%ymm5, %%ymm5\n\t"
        "vxorpd %%ymm6, %%ymm6, %%ymm6\n\tvxorpd %%ymm7, %%ymm7, %%ymm7\n\t"
        "vxorpd %%ymm8, %%ymm8, %%ymm8\n\tvxorpd %%ymm9, %%ymm9, %%ymm9\n\t"
        "vxorpd %%ymm10, %%ymm10, %%ymm10\n\tvxorpd %%ymm11, %%ymm11, %%ymm11\n\t"
        "1:\n\t"
        ".rept 4\n\t"
        CHAIN_STEP_4(12, 0) CHAIN_STEP_4(13, 1) CHAIN_STEP_4(12, 2) CHAIN_STEP_4(13, 3)
        CHAIN_STEP_4(12, 4) CHAIN_STEP_4(13, 5) CHAIN_STEP_4(12, 6) CHAIN_STEP_4(13, 7)
        CHAIN_STEP_4(12, 8) CHAIN_STEP_4(13, 9) CHAIN_STEP_4(12, 10) CHAIN_STEP_4(13, 11)
        ".endr\n\t"
        "decq %0\n\t"
        "jnz 1b\n\t"
        "vzeroupper\n\t"
        : "+r"(passes)
        : "m"(kFactor)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc");
}

__attribute__((target("avx512f"))) void chains8(uint64_t steps) {
    uint64_t passes = steps / kUnroll;
    __asm__ volatile(
        "vbroadcastsd %1, %%zmm30\n\t"
        "vmovapd %%zmm30, %%zmm31\n\t"
        "vpxorq %%zmm0, %%zmm0, %%zmm0\n\tvmovapd %%zmm0, %%zmm1\n\tvmovapd %%zmm0, %%zmm2\n\t"
        "vmovapd %%zmm0, %%zmm3\n\tvmovapd %%zmm0, %%zmm4\n\tvmovapd %%zmm0, %%zmm5\n\t"
        "vmovapd %%zmm0, %%zmm6\n\tvmovapd %%zmm0, %%zmm7\n\tvmovapd %%zmm0, %%zmm8\n\t"
        "vmovapd %%zmm0, %%zmm9\n\tvmovapd %%zmm0, %%zmm10\n\tvmovapd %%zmm0, %%zmm11\n\t"
        "vmovapd %%zmm0, %%zmm12\n\tvmovapd %%zmm0, %%zmm13\n\tvmovapd %%zmm0, %%zmm14\n\t"
        "vmovapd %%zmm0, %%zmm15\n\tvmovapd %%zmm0, %%zmm16\n\tvmovapd %%zmm0, %%zmm17\n\t"
        "vmovapd %%zmm0, %%zmm18\n\tvmovapd %%zmm0, %%zmm19\n\tvmovapd %%zmm0, %%zmm20\n\t"
        "vmovapd %%zmm0, %%zmm21\n\tvmovapd %%zmm0, %%zmm22\n\tvmovapd %%zmm0, %%zmm23\n\t"
        "1:\n\t"
        ".rept 4\n\t"
        CHAIN_STEP_8(24, 0) CHAIN_STEP_8(25, 1) CHAIN_STEP_8(24, 2) CHAIN_STEP_8(25, 3)
        CHAIN_STEP_8(24, 4) CHAIN_STEP_8(25, 5) CHAIN_STEP_8(24, 6) CHAIN_STEP_8(25, 7)
        CHAIN_STEP_8(24, 8) CHAIN_STEP_8(25, 9) CHAIN_STEP_8(24, 10) CHAIN_STEP_8(25, 11)
        CHAIN_STEP_8(24, 12) CHAIN_STEP_8(25, 13) CHAIN_STEP_8(24, 14) CHAIN_STEP_8(25, 15)
        CHAIN_STEP_8(24, 16) CHAIN_STEP_8(25, 17) CHAIN_STEP_8(24, 18) CHAIN_STEP_8(25, 19)
        CHAIN_STEP_8(24, 20) CHAIN_STEP_8(25, 21) CHAIN_STEP_8(24, 22) CHAIN_STEP_8(25, 23)
        ".endr\n\t"
        "decq %0\n\t"
        "jnz 1b\n\t"
        "vzeroupper\n\t"
        : "+r"(passes)
        : "m"(kFactor)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18",
          "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm30", "xmm31", "cc");
}

// Pairs per second of the fastest repetition.
double best(void (*chains)(uint64_t), uint64_t pairs_per_step, int reps, double seconds) {
    uint64_t steps = 1u << 16;
    double t0 = now();
    chains(steps);
    const double once = std::max(now() - t0, 1e-7);
    steps = static_cast<uint64_t>(std::max(1.0, seconds / once)) * steps;
    double fastest = 1e30;
    for (int rep = 0; rep < reps; ++rep) {
        t0 = now();
        chains(steps);
        fastest = std::min(fastest, now() - t0);
    }
    return static_cast<double>(steps / kUnroll * kUnroll * pairs_per_step) / fastest;
}

#endif

}  // namespace

ArithmeticBound measureArithmeticBound(int reps, double seconds) {
    ArithmeticBound b;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) b.avx2 = best(chains4, 12 * 4, reps, seconds);
    if (__builtin_cpu_supports("avx512f")) b.avx512 = best(chains8, 24 * 8, reps, seconds);
#else
    (void)reps;
    (void)seconds;
#endif
    return b;
}

}  // namespace bench
