// SPDX-License-Identifier: BSD-2-Clause
#include "quality_speed.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "quality_library.h"
#include "signal.h"
#include "timing.h"

namespace quality {
namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kCallFrames = 4096;
// These names are looked up by exact text and must match those in keyFigures; a changed name there
// makes figure() return NaN here.
const char* const kPassband = "48k->44.1k -3 dB point (Hz)";
const char* const kFlat = "48k->44.1k -0.1 dB point (Hz)";
const char* const kAlias = "48k->44.1k alias of 23 kHz (dB)";

double figure(const std::vector<Figure>& figures, const char* name) {
    for (const Figure& f : figures)
        if (f.name == name) return f.value;
    return std::nan("");
}

// How far a setting is from the library: 1 kHz of the -3 dB point counts as 10 dB of alias.
double distance(const std::vector<Figure>& a, const std::vector<Figure>& b) {
    // Points of 21000 and 20500 Hz with aliases of -90 and -100 dB give 0.5 + 1 = 1.5.
    return std::abs(figure(a, kPassband) - figure(b, kPassband)) / 1000 +
           std::abs(figure(a, kAlias) - figure(b, kAlias)) / 10;
}

}  // namespace

// Expects figures[0] to be the library's and figures[i + 1] to belong to peers[i]. The result
// lists up to three nearest settings, closest first, then at most one "as good" per peer library;
// a setting that meets both tests appears twice.
std::vector<MatchedPeer> matchQuality(const std::vector<bench::PeerSetting>& peers,
                                      const std::vector<std::vector<Figure>>& figures) {
    const std::vector<Figure>& ours = figures[0];
    // Indices are sorted rather than the peers themselves, which keeps peers and figures aligned
    // for the second search.
    std::vector<size_t> order(peers.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return distance(figures[a + 1], ours) < distance(figures[b + 1], ours);
    });
    std::vector<MatchedPeer> matched;
    for (size_t i = 0; i < std::min<size_t>(3, order.size()); ++i)
        matched.push_back({peers[order[i]], "nearest"});
    // Settings are listed from the lowest quality up: the first of each peer that keeps the
    // band at least as flat and aliases at most as much.
    for (int library : {bench::kSoxr, bench::kSamplerate, bench::kSpeex, bench::kSwresample}) {
        for (size_t i = 0; i < peers.size(); ++i) {
            const std::vector<Figure>& theirs = figures[i + 1];
            // A higher -0.1 dB point is flatter and a lower alias level is better, hence the
            // opposite comparisons. A NaN on either side fails the test, so a setting with a
            // missing figure is not picked here.
            if (peers[i].library == library && figure(theirs, kFlat) >= figure(ours, kFlat) &&
                figure(theirs, kAlias) <= figure(ours, kAlias)) {
                matched.push_back({peers[i], "as good"});
                break;
            }
        }
    }
    return matched;
}

void timeMatched(const std::vector<MatchedPeer>& matched,
                 int reps,
                 double seconds,
                 std::FILE* csv) {
    const Conversion conversions[] = {
        {44100, 48000}, {48000, 44100}, {48000, 96000}, {96000, 48000}};
    std::printf(
        "\n### Speed at matched quality, %u channels, %.0f s of 32-bit input in %u-frame calls "
        "(M input frames/s; peer / library)\n\n| conversion | library |",
        kChannels, seconds, kCallFrames);
    for (const MatchedPeer& m : matched) std::printf(" %s (%s) |", m.setting.name.c_str(), m.why);
    std::printf("\n|---|---|");
    for (size_t i = 0; i < matched.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const Conversion& c : conversions) {
        const auto frames = static_cast<uint64_t>(seconds * c.in_rate);
        const std::vector<int32_t> signal = bench::makeSignal(c.in_rate, kChannels, frames);
        // The library takes bytes and the peers take the integers; both forms are made before any
        // clock starts.
        const std::vector<uint8_t> bytes = bench::toPcm(signal, 32);
        // Slot 0 holds the library's times, slot p + 1 those of matched[p].
        std::vector<std::vector<double>> times(matched.size() + 1);
        // Each round runs the library and then every peer, so a slow spell of the machine is
        // shared instead of falling on one of them.
        for (int rep = 0; rep < reps; ++rep) {
            double t0 = bench::now();
            const bool ok =
                convertWithLibrary(bytes, kChannels, c.in_rate, c.out_rate, 32, nullptr) > 0;
            // A failed run counts as 1e30 seconds, so that it cannot pass for a fast one: a median
            // of that size prints as a speed of 0.0.
            times[0].push_back(ok ? bench::now() - t0 : 1e30);
            for (size_t p = 0; p < matched.size(); ++p) {
                t0 = bench::now();
                const uint64_t got = bench::runPeer(matched[p].setting, signal, kChannels,
                                                    c.in_rate, c.out_rate, kCallFrames);
                times[p + 1].push_back(got == 0 ? 1e30 : bench::now() - t0);
            }
        }
        const std::string name = conversionName(c);
        // Frames are counted per channel set, not per sample: 480000 frames in 0.004 s give 120.0.
        const double lib = frames / bench::median(times[0]) / 1e6;
        std::printf("| %s | %.1f |", name.c_str(), lib);
        // The columns are conversion, setting, reason for the match, speed and speed relative to
        // the library; the library's own row leaves the reason empty.
        std::fprintf(csv, "%s,library,,%.2f,1.00\n", name.c_str(), lib);
        for (size_t p = 0; p < matched.size(); ++p) {
            const double speed = frames / bench::median(times[p + 1]) / 1e6;
            // A ratio above 1 means the peer is faster than the library.
            std::printf(" %.1f (%.2f) |", speed, speed / lib);
            std::fprintf(csv, "%s,%s,%s,%.2f,%.3f\n", name.c_str(), matched[p].setting.name.c_str(),
                         matched[p].why, speed, speed / lib);
        }
        std::printf("\n");
        // Shows each finished row at once, as the next conversion may take a while.
        std::fflush(stdout);
    }
}

}  // namespace quality
