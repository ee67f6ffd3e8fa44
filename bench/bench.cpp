// SPDX-License-Identifier: BSD-2-Clause
// The side-by-side benchmark: end-to-end throughput of the library through its public calls and
// of the peer resamplers through theirs, on the same 60 s of sines plus noise, in one process
// run; the SIMD resampling kernel against the straightforward one; format-only conversions
// against memcpy of the same bytes; and the library's peak memory. Every figure is the median of
// several repetitions, taken in turns so that a noisy moment hits all contenders alike.
//
//   audioconverter_bench [--reps N] [--seconds S] [--chunk FRAMES] [--skip-peers]
//                        [--only kernel|resampling|formats|memory]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "audio_converter.h"
#include "peers.h"
#include "resample/design.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"
#include "signal.h"

namespace {

struct Options {
    int reps = 5;
    double seconds = 60.0;
    uint32_t chunk = 4096;  // input frames per call, for the library and every peer
    bool peers = true;
    std::string only;  // one part: kernel, resampling, formats or memory
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// ---- The library through its public calls ---------------------------------------------------

// Counts the bytes the library holds through its allocator.
struct Counter {
    uint64_t live = 0;
    uint64_t peak = 0;
};

void* countedAllocate(void* context, uint64_t size) {
    auto* c = static_cast<Counter*>(context);
    auto* p = static_cast<uint64_t*>(std::malloc(size + 16));
    if (p == nullptr) return nullptr;
    p[0] = size;
    c->live += size;
    c->peak = std::max(c->peak, c->live);
    return p + 2;
}

void countedRelease(void* context, void* pointer) {
    if (pointer == nullptr) return;
    auto* p = static_cast<uint64_t*>(pointer) - 2;
    static_cast<Counter*>(context)->live -= p[0];
    std::free(p);
}

// A host stream that lends one growing area and throws the bytes away.
struct Sink {
    AudioConverterBufstream record{};
    std::vector<uint8_t> area;
    uint64_t bytes = 0;
};

uint32_t sinkAvailable(AudioConverterBufstream* s) {
    return static_cast<uint32_t>(reinterpret_cast<Sink*>(s)->area.size());
}
uint8_t* sinkReserve(AudioConverterBufstream* s, uint32_t size) {
    auto* sink = reinterpret_cast<Sink*>(s);
    if (sink->area.size() < size) sink->area.resize(size);
    return sink->area.data();
}
int sinkCommit(AudioConverterBufstream* s, uint32_t written) {
    reinterpret_cast<Sink*>(s)->bytes += written;
    return 0;
}
int sinkInfo(AudioConverterBufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

struct Format {
    uint8_t channels, bits, format;
    uint32_t rate;
    uint32_t mask = 0;  // 0: the default mask of the channel count
};

struct LibraryRun {
    double seconds = 0;
    uint64_t out_bytes = 0;
    uint64_t peak_bytes = 0;
    bool ok = false;
};

// Feeds `bytes` in calls of `chunk_bytes` and ends the stream.
LibraryRun runLibrary(const Format& in,
                      const Format& out,
                      const std::vector<uint8_t>& bytes,
                      uint32_t chunk_bytes) {
    AudioConverterSettings s;
    std::memset(&s, 0, sizeof s);
    s.in_channels = in.channels;
    s.in_bits = in.bits;
    s.in_format = in.format;
    s.in_sample_rate = in.rate;
    s.in_channel_mask = in.mask;
    s.out_channel_mask = out.mask;
    s.out_channels = out.channels;
    s.out_bits = out.bits;
    s.out_format = out.format;
    s.out_sample_rate = out.rate;
    s.out_frame_size = 1u << 20;
    Counter counter;
    AudioConverterCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.context = &counter;
    callbacks.allocate = countedAllocate;
    callbacks.release = countedRelease;
    Sink sink;
    sink.record.available_bytes = sinkAvailable;
    sink.record.reserve_bytes = sinkReserve;
    sink.record.commit_bytes = sinkCommit;
    sink.record.send_info = sinkInfo;

    LibraryRun run;
    const double t0 = now();
    AudioConverter* c = audioConverterNew(&callbacks, &s);
    if (c == nullptr || audioConverterInit(c, &sink.record) != 0) {
        audioConverterFree(c);
        return run;
    }
    bool ok = true;
    for (size_t pos = 0; pos < bytes.size() && ok; pos += chunk_bytes) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(chunk_bytes, bytes.size() - pos));
        ok = audioConverterPutBytes(c, bytes.data() + pos, n) == 0;
    }
    ok = ok && audioConverterDone(c, 0) == 0;
    audioConverterFree(c);
    run.seconds = now() - t0;
    run.out_bytes = sink.bytes;
    run.peak_bytes = counter.peak;
    run.ok = ok && counter.live == 0;
    return run;
}

// ---- Tables ---------------------------------------------------------------------------------

struct Conversion {
    uint32_t in_rate, out_rate;
};
const Conversion kConversions[] = {{44100, 48000}, {48000, 44100}, {48000, 96000}, {96000, 48000}};
const uint32_t kChannels[] = {2, 6};

std::string rateName(uint32_t rate) {
    char text[16];
    std::snprintf(text, sizeof text, rate % 1000 == 0 ? "%.0fk" : "%.1fk", rate / 1000.0);
    return text;
}

// ---- The kernels, driven as the runs of 4096-frame calls drive them -------------------------

void benchKernels(const Options& o) {
    std::printf(
        "\n### Resampling kernel (32-bit samples, pieces as the runs of %u-frame calls "
        "produce them)\n\n",
        o.chunk);
    if (!audioconv::resampleKernelHasAvx2()) {
        std::printf("This CPU has no AVX2; only the portable kernel runs.\n");
        return;
    }
    std::printf(
        "| conversion | channels | scalar M frames/s | AVX2 M frames/s | AVX2 / scalar |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Conversion& cv : kConversions) {
        const uint32_t g = audioconv::commonDivisor(cv.in_rate, cv.out_rate);
        const uint32_t up = cv.out_rate / g;
        const uint32_t down = cv.in_rate / g;
        const uint32_t taps = 40 * up + 1;
        std::vector<double> filter(taps);
        audioconv::designFilter(filter.data(), cv.in_rate, cv.out_rate, up, taps);
        for (uint32_t channels : kChannels) {
            const auto frames = static_cast<uint64_t>(o.seconds * cv.in_rate);
            const std::vector<int32_t> signal = bench::makeSignal(cv.in_rate, channels, frames);
            // Planar input behind the 20 priming zeros, as the work block holds it.
            std::vector<std::vector<int32_t>> in(channels, std::vector<int32_t>(frames + 20, 0));
            for (uint64_t i = 0; i < frames; ++i)
                for (uint32_t ch = 0; ch < channels; ++ch)
                    in[ch][i + 20] = signal[i * channels + ch];
            struct Piece {
                uint64_t start;
                uint32_t outputs;
            };
            std::vector<Piece> pieces;
            uint64_t held = 20, start = 0, consumed_total = 0;
            for (uint64_t pos = 0; pos < frames; pos += o.chunk) {
                held += std::min<uint64_t>(o.chunk, frames - pos);
                const uint64_t reach = held * up;
                uint64_t n = reach > taps ? (reach - taps) / down : 0;
                n -= n % up;
                if (n == 0) continue;
                pieces.push_back({start, static_cast<uint32_t>(n)});
                const uint64_t consumed = n / up * down;
                start += consumed;
                held -= consumed;
                consumed_total += consumed;
            }
            uint32_t most = 0;
            for (const Piece& p : pieces) most = std::max(most, p.outputs);
            std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(most));
            uint64_t check[2] = {0, 0};
            std::vector<double> times[2];
            for (int rep = 0; rep < o.reps; ++rep) {
                for (int simd = 0; simd < 2; ++simd) {
                    uint64_t sum = 0;
                    const double t0 = now();
                    for (const Piece& p : pieces) {
                        const int32_t* ip[8];
                        int32_t* op[8];
                        for (uint32_t ch = 0; ch < channels; ++ch) {
                            ip[ch] = in[ch].data() + p.start;
                            op[ch] = out[ch].data();
                        }
                        if (simd != 0)
                            audioconv::resampleChannelsAvx2(ip, op, channels, p.outputs, up, down,
                                                            taps, filter.data());
                        else
                            for (uint32_t ch = 0; ch < channels; ++ch)
                                audioconv::resampleChannel(ip[ch], op[ch], p.outputs, up, down,
                                                           taps, filter.data());
                        sum = sum * 31 + static_cast<uint32_t>(out[channels - 1][p.outputs - 1]);
                    }
                    times[simd].push_back(now() - t0);
                    check[simd] = sum;
                }
            }
            const double scalar = consumed_total / median(times[0]) / 1e6;
            const double simd = consumed_total / median(times[1]) / 1e6;
            std::printf("| %s -> %s | %u | %.1f | %.1f | %.2fx%s |\n", rateName(cv.in_rate).c_str(),
                        rateName(cv.out_rate).c_str(), channels, scalar, simd, simd / scalar,
                        check[0] == check[1] ? "" : " (OUTPUT DIFFERS)");
            std::fflush(stdout);
        }
    }
}

// ---- End to end against the peers -----------------------------------------------------------

void benchResampling(const Options& o) {
    const std::vector<bench::PeerSetting> peers =
        o.peers ? bench::peerSettings() : std::vector<bench::PeerSetting>{};
    std::printf(
        "\n### End to end, 32-bit integer samples, %.0f s of input in %u-frame calls "
        "(M input frames/s; peer / library)\n\n",
        o.seconds, o.chunk);
    std::printf("| conversion | ch | library |");
    for (const auto& p : peers) std::printf(" %s |", p.name.c_str());
    std::printf("\n|---|---|---|");
    for (size_t i = 0; i < peers.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const Conversion& cv : kConversions) {
        for (uint32_t channels : kChannels) {
            const auto frames = static_cast<uint64_t>(o.seconds * cv.in_rate);
            const std::vector<int32_t> signal = bench::makeSignal(cv.in_rate, channels, frames);
            const std::vector<uint8_t> bytes = bench::toPcm(signal, 32);
            const Format in{static_cast<uint8_t>(channels), 32, AUDIO_CONVERTER_PCM, cv.in_rate};
            Format out = in;
            out.rate = cv.out_rate;
            std::vector<std::vector<double>> times(peers.size() + 1);
            bool ok = true;
            uint64_t lib_frames = 0;
            for (int rep = 0; rep < o.reps; ++rep) {
                const LibraryRun run = runLibrary(in, out, bytes, o.chunk * channels * 4);
                ok = ok && run.ok;
                lib_frames = run.out_bytes / (channels * 4);
                times[0].push_back(run.seconds);
                for (size_t p = 0; p < peers.size(); ++p) {
                    const double t0 = now();
                    const uint64_t got = bench::runPeer(peers[p], signal, channels, cv.in_rate,
                                                        cv.out_rate, o.chunk);
                    times[p + 1].push_back(got == 0 ? 1e30 : now() - t0);
                }
            }
            const uint32_t g = audioconv::commonDivisor(cv.in_rate, cv.out_rate);
            const uint64_t expect = frames * (cv.out_rate / g) / (cv.in_rate / g);
            if (!ok || lib_frames != expect)
                std::printf("(library run failed or gave %llu frames, %llu expected)\n",
                            static_cast<unsigned long long>(lib_frames),
                            static_cast<unsigned long long>(expect));
            const double lib = frames / median(times[0]) / 1e6;
            std::printf("| %s -> %s | %u | %.1f |", rateName(cv.in_rate).c_str(),
                        rateName(cv.out_rate).c_str(), channels, lib);
            for (size_t p = 0; p < peers.size(); ++p) {
                const double speed = frames / median(times[p + 1]) / 1e6;
                std::printf(" %.1f (%.2f) |", speed, speed / lib);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}

// ---- Format-only conversions against memcpy -------------------------------------------------

void benchFormats(const Options& o) {
    struct Case {
        const char* name;
        Format in, out;
    };
    const Case cases[] = {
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
    std::printf("\n### Format-only conversions at 48k, %.0f s in %u-frame calls (input bytes)\n\n",
                o.seconds, o.chunk);
    std::printf("| conversion | library GB/s | memcpy GB/s | library / memcpy | M frames/s |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        const auto frames = static_cast<uint64_t>(o.seconds * c.in.rate);
        const std::vector<int32_t> signal = bench::makeSignal(c.in.rate, c.in.channels, frames);
        const std::vector<uint8_t> bytes = bench::toPcm(signal, c.in.bits);
        const uint32_t chunk_bytes = o.chunk * c.in.channels * (c.in.bits / 8);
        std::vector<uint8_t> copy(chunk_bytes);
        std::vector<double> lib, mem;
        bool ok = true;
        for (int rep = 0; rep < o.reps; ++rep) {
            const LibraryRun run = runLibrary(c.in, c.out, bytes, chunk_bytes);
            ok = ok && run.ok && run.out_bytes > 0;
            lib.push_back(run.seconds);
            const double t0 = now();
            for (size_t pos = 0; pos < bytes.size(); pos += chunk_bytes) {
                const size_t n = std::min<size_t>(chunk_bytes, bytes.size() - pos);
                std::memcpy(copy.data(), bytes.data() + pos, n);
                asm volatile("" : : "r"(copy.data()) : "memory");
            }
            mem.push_back(now() - t0);
        }
        const double lib_gbs = bytes.size() / median(lib) / 1e9;
        const double mem_gbs = bytes.size() / median(mem) / 1e9;
        std::printf("| %s | %.2f | %.2f | %.2f | %.1f |%s\n", c.name, lib_gbs, mem_gbs,
                    lib_gbs / mem_gbs, frames / median(lib) / 1e6, ok ? "" : " (library failed)");
        std::fflush(stdout);
    }
}

// ---- Memory ---------------------------------------------------------------------------------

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
                    bench::toPcm(bench::makeSignal(cv.in_rate, channels, frames), 32);
                const Format in{static_cast<uint8_t>(channels), 32, AUDIO_CONVERTER_PCM,
                                cv.in_rate};
                Format out = in;
                out.rate = cv.out_rate;
                peak[i] = runLibrary(in, out, bytes, o.chunk * channels * 4).peak_bytes;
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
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
        } else {
            std::fprintf(stderr,
                         "usage: %s [--reps N] [--seconds S] [--chunk FRAMES] [--skip-peers] "
                         "[--only kernel|resampling|formats|memory]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("## audioconverter_bench: %d repetitions, medians; AVX2 kernel %s\n", o.reps,
                audioconv::resampleKernelHasAvx2() ? "in use" : "not available");
    if (o.only.empty() || o.only == "kernel") benchKernels(o);
    if (o.only.empty() || o.only == "resampling") benchResampling(o);
    if (o.only.empty() || o.only == "formats") benchFormats(o);
    if (o.only.empty() || o.only == "memory") benchMemory(o);
    return 0;
}
