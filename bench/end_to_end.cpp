// SPDX-License-Identifier: BSD-2-Clause
// End to end against the peers: the library through its public calls and every peer through
// its own, on the same input in the same calls, the contenders in turns inside each repetition
// so that a noisy moment of a shared machine falls on all of them alike.
#include <cstdio>
#include <vector>

#include "audio_converter.h"
#include "bench.h"
#include "library_run.h"
#include "resample/design.h"
#include "signal.h"
#include "timing.h"

namespace bench {
namespace {

// The three fixed columns come first and the peers follow in vector order, so resamplingRow has to
// print its cells in the same order.
void printHeader(const char* first, const std::vector<PeerSetting>& peers) {
    std::printf("| %s | ch | library |", first);
    for (const auto& p : peers) std::printf(" %s |", p.name.c_str());
    std::printf("\n|---|---|---|");
    for (size_t i = 0; i < peers.size(); ++i) std::printf("---|");
    std::printf("\n");
}

// One row: M input frames/s of the library and of every peer with the peer's ratio beside it
// (below 1: the library is faster).
void resamplingRow(const Options& o,
                   const std::vector<PeerSetting>& peers,
                   const Conversion& cv,
                   uint32_t channels,
                   uint32_t chunk,
                   const char* label) {
    const auto frames = static_cast<uint64_t>(o.seconds * cv.in_rate);
    const std::vector<int32_t> signal = makeSignal(cv.in_rate, channels, frames);
    // Both input forms are made before a contender runs: the library reads packed 32-bit PCM
    // bytes, the peers read the integer samples, and neither is charged for the conversion.
    const std::vector<uint8_t> bytes = toPcm(signal, 32);
    const Format in{static_cast<uint8_t>(channels), 32, AUDIO_CONVERTER_PCM, cv.in_rate};
    Format out = in;
    out.rate = cv.out_rate;
    // Slot 0 holds the library's times and slot p + 1 those of peers[p].
    std::vector<std::vector<double>> times(peers.size() + 1);
    bool ok = true;
    uint64_t lib_frames = 0;
    for (int rep = 0; rep < o.reps; ++rep) {
        const LibraryRun run = runLibrary(in, out, bytes, bytes.size(), chunk * channels * 4);
        // One failed repetition keeps ok false for the rest of the row, while lib_frames keeps the
        // count of the last repetition.
        ok = ok && run.ok;
        lib_frames = run.out_bytes / (channels * 4);
        times[0].push_back(run.seconds);
        for (size_t p = 0; p < peers.size(); ++p) {
            const double t0 = now();
            const uint64_t got =
                runPeer(peers[p], signal, channels, cv.in_rate, cv.out_rate, chunk);
            // A peer that returns 0 frames is booked with a huge time instead of its real one, so
            // if most repetitions fail, its median gives a speed that prints as 0.0.
            times[p + 1].push_back(got == 0 ? 1e30 : now() - t0);
        }
    }
    const uint32_t g = audioconv::commonDivisor(cv.in_rate, cv.out_rate);
    // The exact output length, rounded down. Multiplying before dividing keeps the fraction until
    // the end: 60 s at 44.1k are 2646000 frames, g is 300, and 2646000 * 160 / 147 gives 2880000.
    const uint64_t expect = frames * (cv.out_rate / g) / (cv.in_rate / g);
    if (!ok || lib_frames != expect)
        std::printf("(library run failed or gave %llu frames, %llu expected)\n",
                    static_cast<unsigned long long>(lib_frames),
                    static_cast<unsigned long long>(expect));
    const double lib = frames / median(times[0]) / 1e6;
    std::printf("| %s | %u | %.1f |", label, channels, lib);
    for (size_t p = 0; p < peers.size(); ++p) {
        const double speed = frames / median(times[p + 1]) / 1e6;
        std::printf(" %.1f (%.2f) |", speed, speed / lib);
    }
    std::printf("\n");
    std::fflush(stdout);
}

std::string conversionName(const Conversion& cv) {
    return rateName(cv.in_rate) + " -> " + rateName(cv.out_rate);
}

}  // namespace

void benchResampling(const Options& o) {
    const std::vector<PeerSetting> peers = comparedPeers(o);
    std::printf(
        "\n### End to end, 32-bit integer samples, %.0f s of input in %u-frame calls "
        "(M input frames/s; peer / library)\n\n",
        o.seconds, o.chunk);
    printHeader("conversion", peers);
    // The string from conversionName is a temporary that lives until resamplingRow returns, so the
    // label pointer stays valid for the whole row.
    for (const Conversion& cv : kConversions)
        for (uint32_t channels : kChannels)
            resamplingRow(o, peers, cv, channels, o.chunk, conversionName(cv).c_str());
}

void benchShortCalls(const Options& o) {
    const std::vector<PeerSetting> peers = comparedPeers(o);
    const Conversion cv{44100, 48000};
    std::printf(
        "\n### Short calls, 44.1k -> 48k, 32-bit integer samples, %.0f s of input (M input "
        "frames/s; peer / library)\n\n",
        o.seconds);
    printHeader("frames per call", peers);
    // Sizes are in frames and resamplingRow turns them into bytes: 16 stereo frames make calls of
    // 16 * 2 * 4 = 128 bytes.
    for (uint32_t chunk : {16u, 64u, 256u, 4096u})
        for (uint32_t channels : kChannels)
            resamplingRow(o, peers, cv, channels, chunk, std::to_string(chunk).c_str());

    // The cost of a call of the library alone: nanoseconds per call for tiny and short calls,
    // at equal rates (decode and delivery only) and resampling.
    std::printf(
        "\n### Cost per call of the library, stereo 32-bit PCM (ns per call; median of %d)\n\n"
        "| conversion | 1 frame | 16 frames | 64 frames | 256 frames |\n|---|---|---|---|---|\n",
        o.reps);
    for (const Conversion& c : {Conversion{48000, 48000}, Conversion{44100, 48000}}) {
        const auto frames = static_cast<uint64_t>(o.seconds * c.in_rate / 4);
        const std::vector<uint8_t> bytes = toPcm(makeSignal(c.in_rate, 2, frames), 32);
        const Format in{2, 32, AUDIO_CONVERTER_PCM, c.in_rate};
        Format out = in;
        out.rate = c.out_rate;
        std::printf("| %s |", conversionName(c).c_str());
        // At 48k and 60 s, a quarter of the input is 720000 stereo frames or 5760000 bytes.
        // One-frame calls use a sixteenth of that, 45000 calls of 8 bytes; 16-frame calls use the
        // whole, also 45000 calls.
        for (uint32_t chunk : {1u, 16u, 64u, 256u}) {
            // Fewer frames for the tiniest calls, so that every column takes about as long.
            const uint64_t total = bytes.size() / (chunk == 1 ? 16 : 1);
            std::vector<double> times;
            for (int rep = 0; rep < o.reps; ++rep)
                times.push_back(runLibrary(in, out, bytes, total, chunk * 8).seconds);
            // The median time over the number of calls, total / (chunk * 8), where 8 is the size
            // of a stereo 32-bit frame. Dividing in double counts a short last call as a fraction.
            std::printf(" %.0f |",
                        median(times) / (static_cast<double>(total) / (chunk * 8)) * 1e9);
        }
        std::printf("\n");
    }
}

// The library alone: each case keeps its input and call size while the last argument of
// runLibrary, the turn size in bytes, varies.
void benchTurns(const Options& o) {
    struct Case {
        const char* name;
        Format in, out;
    };
    const Case cases[] = {
        {"24-bit PCM -> FLOAT, stereo, 48k",
         {2, 24, AUDIO_CONVERTER_PCM, 48000},
         {2, 32, AUDIO_CONVERTER_FLOAT, 48000}},
        {"44.1k -> 48k, stereo 32-bit PCM",
         {2, 32, AUDIO_CONVERTER_PCM, 44100},
         {2, 32, AUDIO_CONVERTER_PCM, 48000}},
        {"44.1k -> 48k, 6 ch 32-bit PCM",
         {6, 32, AUDIO_CONVERTER_PCM, 44100},
         {6, 32, AUDIO_CONVERTER_PCM, 48000}},
    };
    std::printf(
        "\n### Output turns: the stream's frame size limits every turn (%u-frame calls, %.0f s; "
        "M input frames/s)\n\n| conversion | turns of 64 bytes | turns of 4096 bytes | "
        "one turn per call |\n|---|---|---|---|\n",
        o.chunk, o.seconds);
    for (const Case& c : cases) {
        const auto frames = static_cast<uint64_t>(o.seconds * c.in.rate);
        const std::vector<uint8_t> bytes =
            toPcm(makeSignal(c.in.rate, c.in.channels, frames), c.in.bits);
        // The input format sets the call size: 4096 stereo frames are 24576 bytes at 24 bits and
        // 32768 at 32 bits.
        const uint32_t call_bytes = o.chunk * c.in.channels * (c.in.bits / 8);
        std::vector<double> times[3];
        // 1 MiB stands for no limit: a 4096-frame call at 44.1k gives about 4458 frames at 48k,
        // 107 KB with six channels, which fits in one turn. The last column keeps its meaning only
        // while --chunk is small enough for a call's output to stay below 1 MiB.
        const uint32_t turns[3] = {64, 4096, 1u << 20};
        for (int rep = 0; rep < o.reps; ++rep)
            for (int t = 0; t < 3; ++t)
                times[t].push_back(
                    runLibrary(c.in, c.out, bytes, bytes.size(), call_bytes, turns[t]).seconds);
        std::printf("| %s | %.1f | %.1f | %.1f |\n", c.name, frames / median(times[0]) / 1e6,
                    frames / median(times[1]) / 1e6, frames / median(times[2]) / 1e6);
        std::fflush(stdout);
    }
}

}  // namespace bench
