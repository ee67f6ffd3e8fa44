// SPDX-License-Identifier: BSD-2-Clause
// Each codec alone, decoding and encoding 4096-frame calls whose bytes and samples stay in L1/L2,
// through the codecs that codecFor picks for three CPU records (no vector unit, AVX2 only, and
// everything this CPU has), against memcpy of the same bytes in the same loop.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "audio_converter.h"
#include "bench.h"
#include "core/cpu.h"
#include "formats/codec.h"
#include "timing.h"

namespace bench {
namespace {

using audioconv::Codec;
using audioconv::CpuFeatures;
using audioconv::kMaxChannels;

struct CodecCase {
    const char* name;
    uint8_t format;
    uint32_t bits;
};

const CodecCase kCodecCases[] = {
    {"PCM", AUDIO_CONVERTER_PCM, 8},      {"PCM", AUDIO_CONVERTER_PCM, 16},
    {"PCM", AUDIO_CONVERTER_PCM, 24},     {"PCM", AUDIO_CONVERTER_PCM, 32},
    {"PCM_BE", AUDIO_CONVERTER_PCM_BE, 16}, {"PCM_BE", AUDIO_CONVERTER_PCM_BE, 20},
    {"PCM_BE", AUDIO_CONVERTER_PCM_BE, 24}, {"FLOAT", AUDIO_CONVERTER_FLOAT, 32},
    {"AES3", AUDIO_CONVERTER_AES3, 16},   {"AES3", AUDIO_CONVERTER_AES3, 20},
    {"AES3", AUDIO_CONVERTER_AES3, 24},
};
const uint32_t kCodecChannels[] = {1, 2, 6, 8};
constexpr uint32_t kFrames = 4096;
constexpr int kCallsPerTurn = 1000;

// The contenders of one row: memcpy, then the codec of each CPU record (portable, AVX2, AVX-512).
constexpr int kPaths = 3;

// One call's buffers: the samples per channel and their bytes in the format.
struct Buffers {
    std::vector<int32_t> samples[kMaxChannels];
    int32_t* channels[kMaxChannels] = {};
    std::vector<uint8_t> bytes, copy;
};

// The operation of a contender for one call (path -1: memcpy of the bytes).
void runCall(const Codec* codecs, int path, bool decode, const CodecCase& c, uint32_t channels,
             Buffers& b) {
    if (path < 0) {
        std::memcpy(b.copy.data(), b.bytes.data(), b.bytes.size());
        asm volatile("" : : "r"(b.copy.data()) : "memory");
        return;
    }
    const Codec& codec = codecs[path];
    if (!decode) {
        codec.encode(b.channels, b.bytes.data(), kFrames, channels, c.bits);
    } else if (c.format == AUDIO_CONVERTER_AES3) {
        codec.aes3_frames(b.channels, 0, b.bytes.data() + 4, kFrames, channels, c.bits);
    } else {
        codec.decode(b.channels, b.bytes.data(), kFrames, channels, c.bits);
    }
    asm volatile("" : : "r"(b.channels[0]), "r"(b.bytes.data()) : "memory");
}

// Nanoseconds per call of memcpy and of each path, medians of `reps` turns taken in turns.
void timeRow(const Codec* codecs, const bool* runs, bool decode, const CodecCase& c,
             uint32_t channels, int reps, Buffers& b, double* ns) {
    std::vector<double> t[kPaths + 1];
    for (int rep = 0; rep < reps; ++rep) {
        for (int path = -1; path < kPaths; ++path) {
            if (path >= 0 && !runs[path]) continue;
            runCall(codecs, path, decode, c, channels, b);  // warm the caches and predictors
            const double t0 = now();
            for (int call = 0; call < kCallsPerTurn; ++call) {
                runCall(codecs, path, decode, c, channels, b);
            }
            t[path + 1].push_back((now() - t0) / kCallsPerTurn * 1e9);
        }
    }
    for (int k = 0; k <= kPaths; ++k) ns[k] = t[k].empty() ? 0.0 : median(t[k]);
}

void printHeader(const char* what) {
    std::printf(
        "\n#### %s (ns per %u-frame call; speed relative to memcpy of the same bytes)\n\n"
        "| codec | bits | ch | bytes | memcpy | portable | AVX2 | AVX-512 | AVX2 / memcpy | "
        "AVX-512 / memcpy | AVX-512 / AVX2 |\n|---|---|---|---|---|---|---|---|---|---|---|\n",
        what, kFrames);
}

void printCell(double ns) {
    if (ns > 0.0) {
        std::printf(" %.0f |", ns);
    } else {
        std::printf(" - |");
    }
}

void printRatio(double num, double den) {
    if (num > 0.0 && den > 0.0) {
        std::printf(" %.2f |", num / den);
    } else {
        std::printf(" - |");
    }
}

}  // namespace

void benchCodecs(const Options& o) {
    const CpuFeatures all = audioconv::probeCpu();
    CpuFeatures avx2{};
    avx2.avx2 = all.avx2;
    const CpuFeatures records[kPaths] = {CpuFeatures{}, avx2, all};
    const bool runs[kPaths] = {true, all.avx2, all.avx512};
    std::printf("\n### Codecs alone, %u frames per call, data in L1/L2\n\nThe AVX-512 column is "
                "what codecFor picks with everything this CPU reports; where it has no AVX-512 "
                "form of a codec, that is the AVX2 one.\n",
                kFrames);
    std::mt19937 random(20261225);
    for (const bool decode : {true, false}) {
        printHeader(decode ? "Decoding" : "Encoding");
        for (const CodecCase& c : kCodecCases) {
            for (const uint32_t channels : kCodecChannels) {
                if (c.format == AUDIO_CONVERTER_AES3 && channels % 2 != 0) continue;
                Codec codecs[kPaths];
                for (int path = 0; path < kPaths; ++path) {
                    codecs[path] = audioconv::codecFor(c.format, records[path]);
                }
                Buffers b;
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    b.samples[ch].resize(kFrames);
                    for (int32_t& s : b.samples[ch]) s = static_cast<int32_t>(random());
                    b.channels[ch] = b.samples[ch].data();
                }
                b.bytes.resize(audioConverterSamplesToBytes(kFrames, c.format, channels, c.bits));
                b.copy.resize(b.bytes.size());
                // Valid input for the decoders: the portable encoder's bytes.
                codecs[0].encode(b.channels, b.bytes.data(), kFrames, channels, c.bits);
                double ns[kPaths + 1];
                timeRow(codecs, runs, decode, c, channels, o.reps, b, ns);
                std::printf("| %s | %u | %u | %zu |", c.name, c.bits, channels, b.bytes.size());
                for (double t : ns) printCell(t);
                printRatio(ns[0], ns[2]);
                printRatio(ns[0], ns[3]);
                printRatio(ns[2], ns[3]);
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
}

}  // namespace bench
