// SPDX-License-Identifier: BSD-2-Clause
// Two builds of the same per-sample loops: one for the CPUs the library is compiled for, and on
// x86-64 one with AVX2 enabled (never FMA), chosen at creation from probeCpu(). Both are compiled
// from one always-inline body, so they perform the same operations on every sample in the same
// order; only the width of the vectors the compiler puts independent samples into differs.
// AUDIOCONV_PORTABLE_CODECS compiles the AVX2 builds out (and probeCpu() then reports no AVX2).
#pragma once

#if defined(__x86_64__) && !defined(AUDIOCONV_PORTABLE_CODECS)
#define AUDIOCONV_VECTOR_AVX2 1
#define AUDIOCONV_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#define AUDIOCONV_LOOP_BODY __attribute__((always_inline)) inline
