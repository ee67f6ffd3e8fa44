// SPDX-License-Identifier: BSD-2-Clause
// What the processor offers, asked once when an instance is created; every stage chooses its
// paths from this record then and never asks again on the data path.
#pragma once

namespace audioconv {

struct CpuFeatures {
    bool avx2;    // the AVX2 codecs, mixing and resampling kernel may run
    bool avx512;  // the AVX-512F resampling kernel, mixing and FLOAT codec may run (implies avx2)
    bool avx512_bytes;  // AVX-512F, BW and VBMI: the byte-permuting codecs may run (implies avx512)
    // AVX-512 F, BW, VL and VBMI (byte permutes across the whole vector) with GFNI (the bit
    // reversal of every byte in one instruction): the AVX-512 AES3 codec may run (implies avx512)
    bool avx512vbmi_gfni;
};

// Builds compiled with AUDIOCONV_PORTABLE_CODECS report no vector unit at all, so that one
// switch sends every stage down its portable path (the tests and the fuzzers use it). Builds
// configured with AUDIOCONVERTER_VECTOR_PATH_SWITCH (the test builds, never the packages) also
// let the environment variable AUDIOCONVERTER_VECTOR_PATHS set to "avx2" or "portable" narrow
// what is reported at run time, for the tests, the fuzzers and the benchmark.
[[nodiscard]] CpuFeatures probeCpu();

}  // namespace audioconv
