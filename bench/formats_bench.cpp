// SPDX-License-Identifier: BSD-2-Clause
// Format-only conversions at equal rates against memcpy of the same input bytes in the same
// calls: once with the input in L2 (the same call's bytes fed again and again) and once
// streamed from DRAM (an input far larger than the last-level cache).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio_converter.h"
#include "bench.h"
#include "library_run.h"
#include "signal.h"
#include "timing.h"

namespace bench {
namespace {

struct Case {
    const char* name;
    Format in, out;
};

// Input bytes per second of the library and of memcpy, medians of `reps` turns.
void measure(const Case& c,
             const std::vector<uint8_t>& bytes,
             uint64_t total,
             uint32_t call_bytes,
             int reps,
             double* lib_rate,
             double* mem_rate,
             bool* ok) {
    std::vector<uint8_t> copy(call_bytes);
    std::vector<double> lib, mem;
    for (int rep = 0; rep < reps; ++rep) {
        const LibraryRun run = runLibrary(c.in, c.out, bytes, total, call_bytes);
        *ok = *ok && run.ok && run.out_bytes > 0;
        lib.push_back(run.seconds);
        const double t0 = now();
        size_t pos = 0;
        for (uint64_t done = 0; done < total;) {
            if (pos >= bytes.size()) pos = 0;
            const size_t n = std::min<uint64_t>({call_bytes, bytes.size() - pos, total - done});
            std::memcpy(copy.data(), bytes.data() + pos, n);
            asm volatile("" : : "r"(copy.data()) : "memory");
            pos += n;
            done += n;
        }
        mem.push_back(now() - t0);
    }
    *lib_rate = total / median(lib);
    *mem_rate = total / median(mem);
}

// Far beyond the last-level cache of one core (at most 32 MiB on the CPUs we measure on, whose
// whole L3 may be much larger but is split between core complexes).
constexpr uint64_t kDramBytes = uint64_t{256} << 20;

}  // namespace

void benchFormats(const Options& o) {
    const Case cases[] = {
        {"32-bit PCM pass-through, stereo",
         {2, 32, AUDIO_CONVERTER_PCM, 48000},
         {2, 32, AUDIO_CONVERTER_PCM, 48000}},
        {"16-bit PCM -> 24-bit AES3, stereo",
         {2, 16, AUDIO_CONVERTER_PCM, 48000},
         {2, 24, AUDIO_CONVERTER_AES3, 48000}},
        {"24-bit PCM -> FLOAT, stereo",
         {2, 24, AUDIO_CONVERTER_PCM, 48000},
         {2, 32, AUDIO_CONVERTER_FLOAT, 48000}},
        {"5.1 -> stereo mix, 24-bit PCM",
         {6, 24, AUDIO_CONVERTER_PCM, 48000},
         {2, 24, AUDIO_CONVERTER_PCM, 48000, 0x3}},
    };
    const uint64_t dram_bytes = kDramBytes;
    std::printf(
        "\n### Format-only conversions at 48k in %u-frame calls (input GB/s; library / memcpy "
        "of the same bytes)\n\nIn L2: one call's input fed again and again, %.0f s worth. From "
        "DRAM: %.0f MiB of input, once.\n\n"
        "| conversion | L2: library | L2: memcpy | L2: ratio | DRAM: library | DRAM: memcpy | "
        "DRAM: ratio |\n|---|---|---|---|---|---|---|\n",
        o.chunk, o.seconds, dram_bytes / 1048576.0);
    for (const Case& c : cases) {
        const uint32_t frame_bytes = c.in.channels * (c.in.bits / 8);
        const uint32_t call_bytes = o.chunk * frame_bytes;
        bool ok = true;
        double lib[2], mem[2];
        {
            const std::vector<uint8_t> bytes =
                toPcm(makeSignal(c.in.rate, c.in.channels, o.chunk), c.in.bits);
            const auto total = static_cast<uint64_t>(o.seconds * c.in.rate) * frame_bytes;
            measure(c, bytes, total, call_bytes, o.reps, &lib[0], &mem[0], &ok);
        }
        {
            const std::vector<uint8_t> bytes =
                toPcm(makeSignal(c.in.rate, c.in.channels, dram_bytes / frame_bytes), c.in.bits);
            measure(c, bytes, bytes.size(), call_bytes, o.reps, &lib[1], &mem[1], &ok);
        }
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |%s\n", c.name, lib[0] / 1e9,
                    mem[0] / 1e9, lib[0] / mem[0], lib[1] / 1e9, mem[1] / 1e9, lib[1] / mem[1],
                    ok ? "" : " (library failed)");
        std::fflush(stdout);
    }
}

}  // namespace bench
