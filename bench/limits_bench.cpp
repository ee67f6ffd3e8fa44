// SPDX-License-Identifier: BSD-2-Clause
// What bounds the clock-drift ratios, measured in the same run as the tables that compare them
// with the peers: the creation of an instance, against the libm sines its filter design must
// take; and the bytes of filter every output reads, against how fast one core streams a buffer
// of the filter's size.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio_converter.h"
#include "bench.h"
#include "resample/design.h"
#include "timing.h"

namespace bench {
namespace {

// Seconds of audioConverterNew (which designs the filter) and audioConverterFree.
double creationSeconds(uint32_t in_rate, uint32_t out_rate, uint32_t channels) {
    AudioConverterSettings s;
    std::memset(&s, 0, sizeof s);
    s.in_channels = s.out_channels = static_cast<uint8_t>(channels);
    s.in_bits = s.out_bits = 32;
    s.in_format = s.out_format = AUDIO_CONVERTER_PCM;
    s.in_sample_rate = in_rate;
    s.out_sample_rate = out_rate;
    s.out_frame_size = 4096;
    const double t0 = now();
    audioConverterFree(audioConverterNew(nullptr, &s));
    return now() - t0;
}

// Seconds of the 20 × L sines of the design, the same libm calls on the same arguments.
double sineSeconds(uint32_t in_rate, uint32_t out_rate) {
    const uint32_t up = out_rate / audioconv::commonDivisor(in_rate, out_rate);
    const double lower = static_cast<double>(std::min(in_rate, out_rate));
    const double fc = ((lower * 0.5) / static_cast<double>(in_rate)) / static_cast<double>(up);
    const uint32_t centre = 20 * up;
    const double t0 = now();
    double sum = 0.0;
    for (uint32_t n = 1; n <= centre; ++n)
        sum = sum + std::sin((fc * 6.283185307179586) * static_cast<double>(n));
    const double t = now() - t0;
    asm volatile("" : : "x"(sum));
    return t;
}

// Bytes per second one core reads from a buffer of `bytes`, passed over again and again.
double streamRate(size_t bytes) {
    std::vector<uint64_t> buffer(bytes / sizeof(uint64_t), 1);
    const size_t words = buffer.size();
    constexpr int kPasses = 8;
    const double t0 = now();
    uint64_t acc[8] = {};
    for (int pass = 0; pass < kPasses; ++pass) {
        for (size_t i = 0; i + 8 <= words; i += 8)
            for (int j = 0; j < 8; ++j) acc[j] |= buffer[i + j];
        asm volatile("" : : "r"(acc[0]) : "memory");
    }
    const double t = now() - t0;
    return static_cast<double>(bytes) * kPasses / t;
}

}  // namespace

void benchLimits(const Options& o) {
    std::printf(
        "\n### What bounds the clock-drift ratios (ms; GB/s)\n\n"
        "| conversion | creation | of it: the design's sines alone | filter MB | filter bytes "
        "per output | one core streaming a buffer of the filter's size | outputs/s that "
        "allows |\n|---|---|---|---|---|---|---|\n");
    for (const Conversion& c : kConversions) {
        const uint32_t up = c.out_rate / audioconv::commonDivisor(c.in_rate, c.out_rate);
        if (up < 10000) continue;  // only the ratios whose filter is far beyond L2
        std::vector<double> create, sines, stream;
        const size_t filter_bytes = (size_t{40} * up + 1) * sizeof(double);
        for (int rep = 0; rep < o.reps; ++rep) {
            create.push_back(creationSeconds(c.in_rate, c.out_rate, 2));
            sines.push_back(sineSeconds(c.in_rate, c.out_rate));
            stream.push_back(streamRate(filter_bytes));
        }
        // Every output reads its branch: 40 taps (41 on the grid) of 8 bytes.
        const double per_output = 41.0 * sizeof(double);
        std::printf("| %s -> %s | %.1f | %.1f | %.1f | %.0f | %.1f | %.0f M |\n",
                    rateName(c.in_rate).c_str(), rateName(c.out_rate).c_str(),
                    median(create) * 1e3, median(sines) * 1e3, filter_bytes / 1048576.0,
                    per_output, median(stream) / 1e9, median(stream) / per_output / 1e6);
        std::fflush(stdout);
    }
}

}  // namespace bench
