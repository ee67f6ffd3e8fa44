// SPDX-License-Identifier: BSD-2-Clause
#include "core/cpu.h"

#include <cstdlib>
#include <cstring>

namespace audioconv {

CpuFeatures probeCpu() {
    CpuFeatures cpu{};
#if defined(__x86_64__) && !defined(AUDIOCONV_PORTABLE_CODECS)
    cpu.avx2 = __builtin_cpu_supports("avx2") != 0;
    cpu.avx512 = cpu.avx2 && __builtin_cpu_supports("avx512f") != 0;
    cpu.avx512_bytes = cpu.avx512 && __builtin_cpu_supports("avx512bw") != 0 &&
                       __builtin_cpu_supports("avx512vbmi") != 0;
    cpu.avx512vbmi_gfni = cpu.avx512_bytes && __builtin_cpu_supports("avx512vl") != 0 &&
                          __builtin_cpu_supports("gfni") != 0;
#if defined(AUDIOCONVERTER_VECTOR_PATH_SWITCH)
    // Test builds only: the narrower paths of this CPU on demand, so that the tests, the fuzzers
    // and the benchmark can run each of them end to end. A shipped library reads no environment.
    const char* paths = std::getenv("AUDIOCONVERTER_VECTOR_PATHS");
    if (paths != nullptr && std::strcmp(paths, "avx2") == 0) {
        const bool avx2 = cpu.avx2;  // never more than the CPU has
        cpu = CpuFeatures{};
        cpu.avx2 = avx2;
    }
    if (paths != nullptr && std::strcmp(paths, "portable") == 0) cpu = CpuFeatures{};
#endif
#endif
    return cpu;
}

}  // namespace audioconv
