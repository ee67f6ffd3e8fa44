// SPDX-License-Identifier: BSD-2-Clause
// The resampling kernels alone, on the pieces that runs of data calls hand them, against the
// straightforward resampleChannel and against the arithmetic bound of the vector unit they use:
// each output of each channel costs 41 multiply-add pairs.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "arithmetic_bound.h"
#include "bench.h"
#include "resample/design.h"
#include "resample/kernel_simd.h"
#include "resample/resampler.h"
#include "signal.h"
#include "timing.h"

namespace bench {
namespace {

struct KernelPath {
    const char* name;
    audioconv::ResampleKernel run;
    int bound_lanes;  // the vector unit it uses: 0 none, 4 or 8 lanes
};

// Loops the one-channel reference over the channels to give it the signature of the other kernels,
// so benchKernels can time it through the same pointer.
void scalarReference(const audioconv::FilterView& filter,
                     const int32_t* const* in,
                     int32_t* const* out,
                     uint32_t channels,
                     uint32_t count) {
    for (uint32_t ch = 0; ch < channels; ++ch)
        audioconv::resampleChannel(filter, in[ch], out[ch], count);
}

// Every path this CPU can run, the reference first.
std::vector<KernelPath> kernelPaths() {
    // The scalar path has to stay at index 0: benchKernels takes times[0] as the base of the
    // speed-up and check[0] as the expected checksum.
    std::vector<KernelPath> paths = {{"scalar", scalarReference, 0},
                                     {"portable", audioconv::resampleChannelsPortable, 0}};
    const audioconv::CpuFeatures cpu = audioconv::probeCpu();
    if (cpu.avx2) paths.push_back({"AVX2", audioconv::resampleChannelsAvx2, 4});
    if (cpu.avx512) paths.push_back({"AVX-512", audioconv::resampleChannelsAvx512, 8});
    return paths;
}

struct Piece {
    uint64_t start;
    uint32_t outputs;
};

// The kernel calls that runs of `chunk`-frame data calls make: each a multiple of L outputs
// from the input sample the previous one stopped at.
std::vector<Piece> runPieces(uint64_t frames,
                             uint32_t chunk,
                             uint32_t up,
                             uint32_t down,
                             uint32_t taps,
                             uint64_t* consumed_total) {
    std::vector<Piece> pieces;
    // held counts the input samples not yet consumed and begins with the 20 priming zeros. start +
    // held stays 20 plus the frames delivered so far, which keeps the pieces inside the buffers
    // that benchKernels pads by the same 20.
    uint64_t held = 20, start = 0;
    *consumed_total = 0;
    for (uint64_t pos = 0; pos < frames; pos += chunk) {
        held += std::min<uint64_t>(chunk, frames - pos);
        // Counted on the upsampled grid, up points per input sample. For 44.1k -> 48k and
        // 4096-frame calls, held is first 4116, reach 658560 and taps 6401, so 652159 / 147 gives
        // 4436 outputs. The test against taps keeps the unsigned subtraction from wrapping.
        const uint64_t reach = held * up;
        uint64_t n = reach > taps ? (reach - taps) / down : 0;
        // Whole groups of up outputs consume whole groups of down inputs, so each piece starts at
        // the same filter phase. Here 4436 becomes 4320, which is 27 * 160 and consumes 27 * 147 =
        // 3969 samples, leaving 147 held.
        n -= n % up;
        // Too little input for one group, so the samples stay held for the next call. At 47999 ->
        // 48000 a group needs 48040 held samples, and with 4096-frame calls the first piece comes
        // at the twelfth.
        if (n == 0) continue;
        pieces.push_back({start, static_cast<uint32_t>(n)});
        const uint64_t consumed = n / up * down;
        start += consumed;
        held -= consumed;
        *consumed_total += consumed;
    }
    return pieces;
}

}  // namespace

void benchKernels(const Options& o) {
    const std::vector<KernelPath> paths = kernelPaths();
    const ArithmeticBound bound = measureArithmeticBound(3 * o.reps, 0.05);
    std::printf("\n### Arithmetic bound (independent multiplies, each added to its own sum)\n\n");
    std::printf("| vector unit | G multiply-add pairs/s | M outputs/s at 41 pairs each |\n");
    std::printf("|---|---|---|\n");
    if (bound.avx2 > 0)
        std::printf("| AVX2, 4 lanes | %.1f | %.0f |\n", bound.avx2 / 1e9, bound.avx2 / 41e6);
    if (bound.avx512 > 0)
        std::printf("| AVX-512, 8 lanes | %.1f | %.0f |\n", bound.avx512 / 1e9,
                    bound.avx512 / 41e6);

    std::printf(
        "\n### Resampling kernels (32-bit samples, pieces as the runs of %u-frame calls "
        "produce them; M input frames/s, and for the vector kernels the share of their "
        "unit's bound)\n\n| conversion | ch |",
        o.chunk);
    for (const KernelPath& p : paths) std::printf(" %s |", p.name);
    std::printf(" fastest / scalar |\n|---|---|");
    for (size_t i = 0; i <= paths.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const Conversion& cv : kConversions) {
        const uint32_t g = audioconv::commonDivisor(cv.in_rate, cv.out_rate);
        const uint32_t up = cv.out_rate / g;
        const uint32_t down = cv.in_rate / g;
        // With up = 160 this is 6401 coefficients; points that lie up apart hit at most 41 of
        // them, the number of pairs charged per output.
        const uint32_t taps = 40 * up + 1;
        std::vector<double> filter(taps);
        audioconv::designFilter(filter.data(), cv.in_rate, cv.out_rate, up, taps);
        const audioconv::FilterView view{filter.data(), up, down, taps};
        for (uint32_t channels : kChannels) {
            const auto frames = static_cast<uint64_t>(o.seconds * cv.in_rate);
            const std::vector<int32_t> signal = makeSignal(cv.in_rate, channels, frames);
            // Planar input behind the 20 priming zeros, as the work block holds it.
            std::vector<std::vector<int32_t>> in(channels, std::vector<int32_t>(frames + 20, 0));
            for (uint64_t i = 0; i < frames; ++i)
                for (uint32_t ch = 0; ch < channels; ++ch)
                    in[ch][i + 20] = signal[i * channels + ch];
            uint64_t consumed = 0;
            const std::vector<Piece> pieces = runPieces(frames, o.chunk, up, down, taps, &consumed);
            uint32_t most = 0;
            for (const Piece& p : pieces) most = std::max(most, p.outputs);
            std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(most));
            std::vector<uint64_t> check(paths.size());
            std::vector<std::vector<double>> times(paths.size());
            for (int rep = 0; rep < o.reps; ++rep) {
                for (size_t k = 0; k < paths.size(); ++k) {
                    // The checksum folds in the last output of the last channel of each piece, one
                    // cheap step inside the timed span. The factor 31 makes it depend on the order
                    // of the pieces, and overflow wraps as unsigned arithmetic defines.
                    uint64_t sum = 0;
                    const double t0 = now();
                    for (const Piece& p : pieces) {
                        // Room for 8 channels: the 2 and 6 of kChannels fit, and a larger entry
                        // there would need longer arrays.
                        const int32_t* ip[8];
                        int32_t* op[8];
                        for (uint32_t ch = 0; ch < channels; ++ch) {
                            ip[ch] = in[ch].data() + p.start;
                            op[ch] = out[ch].data();
                        }
                        paths[k].run(view, ip, op, channels, p.outputs);
                        sum = sum * 31 + static_cast<uint32_t>(out[channels - 1][p.outputs - 1]);
                    }
                    times[k].push_back(now() - t0);
                    check[k] = sum;
                }
            }
            std::printf("| %s -> %s | %u |", rateName(cv.in_rate).c_str(),
                        rateName(cv.out_rate).c_str(), channels);
            double fastest = 0;
            // Speed is based on the samples the pieces consumed, not on frames, because input left
            // over after the last whole group is not run.
            const double scalar = consumed / median(times[0]) / 1e6;
            for (size_t k = 0; k < paths.size(); ++k) {
                const double speed = consumed / median(times[k]) / 1e6;
                fastest = std::max(fastest, speed);
                std::printf(" %.1f", speed);
                const double unit = paths[k].bound_lanes == 8   ? bound.avx512
                                    : paths[k].bound_lanes == 4 ? bound.avx2
                                                                : 0;
                // For example, 100 M input frames/s of stereo at 44.1k -> 48k are 108.8 M
                // outputs/s per channel and about 8.9 G pairs/s, 45 % of a bound of 20 G. The
                // product starts with a double, so up / down is not cut to an integer.
                if (unit > 0) {
                    // Outputs per second times the 41 pairs of every output of every channel.
                    const double pairs = speed * 1e6 * up / down * channels * 41;
                    std::printf(" (%.0f %%)", 100 * pairs / unit);
                }
                std::printf("%s |", check[k] == check[0] ? "" : " (OUTPUT DIFFERS)");
            }
            std::printf(" %.2fx |\n", fastest / scalar);
            std::fflush(stdout);
        }
    }
}

}  // namespace bench
