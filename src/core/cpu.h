// SPDX-License-Identifier: BSD-2-Clause
// What the processor offers, asked once when an instance is created; every stage chooses its
// paths from this record then and never asks again on the data path.
#pragma once

namespace audioconv {

struct CpuFeatures {
    bool avx2;  // the AVX2 codecs, mixing and resampling kernel may run
};

// Builds compiled with AUDIOCONV_PORTABLE_CODECS report no vector unit at all, so that one
// switch sends every stage down its portable path (the tests and the fuzzers use it).
[[nodiscard]] CpuFeatures probeCpu();

}  // namespace audioconv
