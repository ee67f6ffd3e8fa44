// SPDX-License-Identifier: BSD-2-Clause
#include "core/cpu.h"

namespace audioconv {

CpuFeatures probeCpu() {
    CpuFeatures cpu{};
#if defined(__x86_64__) && !defined(AUDIOCONV_PORTABLE_CODECS)
    cpu.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    return cpu;
}

}  // namespace audioconv
