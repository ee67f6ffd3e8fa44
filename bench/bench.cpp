// SPDX-License-Identifier: BSD-2-Clause
// The side-by-side benchmark: the resampling kernels against the straightforward one and against
// this CPU's arithmetic bound; end-to-end throughput of the library through its public calls and
// of the peer resamplers through theirs, on the same input in one process run, at the usual and
// the clock-drift ratios, in long and short calls and in short output turns; format-only
// conversions against memcpy of the same bytes; and the library's peak memory. Every figure is
// the median of several repetitions, taken in turns so that a noisy moment hits all contenders
// alike.
//
//   audioconverter_bench [--reps N] [--seconds S] [--chunk FRAMES] [--skip-peers] [--key-peers]
//                        [--only kernel|resampling|calls|turns|formats|memory|limits|codecs]
#include "bench.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio_converter.h"
#include "library_run.h"
#include "core/cpu.h"
#include "signal.h"

namespace bench {

std::string rateName(uint32_t rate) {
    char text[16];
    std::snprintf(text, sizeof text, rate % 1000 == 0 ? "%.0fk" : "%.3fk", rate / 1000.0);
    std::string name = text;
    // 44.100k -> 44.1k, 47.999k stays.
    if (rate % 1000 != 0)
        while (name.size() > 2 && name[name.size() - 2] == '0') name.erase(name.size() - 2, 1);
    return name;
}

std::vector<PeerSetting> comparedPeers(const Options& o) {
    if (!o.peers) return {};
    std::vector<PeerSetting> all = peerSettings();
    if (!o.key_peers) return all;
    std::vector<PeerSetting> key;
    for (const PeerSetting& p : all)
        if (p.name == "soxr HQ" || p.name == "swresample default") key.push_back(p);
    return key;
}

void benchMemory(const Options& o) {
    std::printf("\n### Peak memory held by the library (bytes through its allocator)\n\n");
    std::printf("| conversion | ch | 10 s stream | %.0f s stream |\n|---|---|---|---|\n",
                o.seconds);
    for (const Conversion& cv : kConversions) {
        for (uint32_t channels : kChannels) {
            uint64_t peak[2];
            for (int i = 0; i < 2; ++i) {
                const double seconds = i == 0 ? 10.0 : o.seconds;
                const auto frames = static_cast<uint64_t>(seconds * cv.in_rate);
                const std::vector<uint8_t> bytes =
                    toPcm(makeSignal(cv.in_rate, channels, frames), 32);
                const Format in{static_cast<uint8_t>(channels), 32, AUDIO_CONVERTER_PCM,
                                cv.in_rate};
                Format out = in;
                out.rate = cv.out_rate;
                peak[i] =
                    runLibrary(in, out, bytes, bytes.size(), o.chunk * channels * 4).peak_bytes;
            }
            std::printf("| %s -> %s | %u | %llu | %llu |\n", rateName(cv.in_rate).c_str(),
                        rateName(cv.out_rate).c_str(), channels,
                        static_cast<unsigned long long>(peak[0]),
                        static_cast<unsigned long long>(peak[1]));
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "\nPeak resident size of the whole benchmark process: %.1f MiB (inputs and peers "
        "included).\n",
        usage.ru_maxrss / 1024.0);
}

namespace {

std::string cpuName() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    return "unknown CPU";
}

const char* kernelInUse() {
    const audioconv::CpuFeatures cpu = audioconv::probeCpu();
    return cpu.avx512 ? "AVX-512" : cpu.avx2 ? "AVX2" : "portable";
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    bench::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc) {
            o.reps = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            o.seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--chunk" && i + 1 < argc) {
            o.chunk = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--only" && i + 1 < argc) {
            o.only = argv[++i];
        } else if (a == "--skip-peers") {
            o.peers = false;
        } else if (a == "--key-peers") {
            o.key_peers = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--reps N] [--seconds S] [--chunk FRAMES] [--skip-peers] "
                         "[--key-peers] "
                         "[--only kernel|resampling|calls|turns|formats|memory|limits|codecs]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf(
        "## audioconverter_bench: %d repetitions, medians; %s; resampling kernel in use: "
        "%s\n",
        o.reps, bench::cpuName().c_str(), bench::kernelInUse());
    const auto part = [&](const char* name) { return o.only.empty() || o.only == name; };
    if (part("kernel")) bench::benchKernels(o);
    if (part("resampling")) bench::benchResampling(o);
    if (part("calls")) bench::benchShortCalls(o);
    if (part("turns")) bench::benchTurns(o);
    if (part("formats")) bench::benchFormats(o);
    if (part("memory")) bench::benchMemory(o);
    if (part("limits")) bench::benchLimits(o);
    if (part("codecs")) bench::benchCodecs(o);
    return 0;
}
