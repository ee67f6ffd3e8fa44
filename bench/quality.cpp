// SPDX-License-Identifier: BSD-2-Clause
// bench/quality: the library's resampling quality measured beside the peers', with pure tones
// through every contender's own calls, written as CSV files for bench/plot_quality.py:
//
//   response.csv     gain of tones from 20 Hz to just below the lower Nyquist frequency
//   points.csv       passband ripple (peak to peak from 20 Hz to half the lower Nyquist
//                    frequency), the highest gain and the -0.1, -1, -3 and -6 dB points (nan:
//                    not reached below the Nyquist frequency)
//   alias.csv        for each input tone, the strongest component that is not the tone and all
//                    of them together: aliases of tones above the output Nyquist frequency when
//                    downsampling, images of in-band tones when upsampling
//   components.csv   the same tones: the eight strongest of the components the conversion can
//                    make of each (+-f + k in_rate folded into the band), each with its level
//   thdn.csv         THD+N of 997 Hz at -1 and -60 dBFS in 32-, 24- and 16-bit output
//   impulse.csv      the output around where a zero-delay impulse would land
//   delay.csv        where it lands: the delay in output samples (from the phase of 1 kHz)
//   key_figures.csv  the figures the library's quality regression test holds, for everyone
//   speed.csv        with --speed (instead of the rest): the library's speed against the peer
//                    settings that match its quality, see quality_speed.h
//
//   quality --out DIR [--library-only] [--speed [--reps N] [--seconds S]]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <fftw3.h>

#include "quality_library.h"
#include "quality_measure.h"
#include "quality_peers.h"
#include "quality_speed.h"

namespace {

using quality::Conversion;

struct Contender {
    std::string name;
    quality::Resampler resample;
};

const Conversion kConversions[] = {{44100, 48000}, {48000, 44100}, {48000, 96000}, {96000, 48000}};

class Csv {
   public:
    Csv(const std::filesystem::path& path, const char* header)
        : file_(std::fopen(path.string().c_str(), "w")) {
        if (file_ == nullptr) {
            std::fprintf(stderr, "quality: cannot write %s\n", path.string().c_str());
            std::exit(1);
        }
        std::fprintf(file_, "%s\n", header);
    }
    Csv(const Csv&) = delete;
    Csv& operator=(const Csv&) = delete;
    ~Csv() { std::fclose(file_); }
    std::FILE* get() { return file_; }

   private:
    std::FILE* file_;
};

uint32_t roundTo(double f, uint32_t step) {
    return static_cast<uint32_t>(std::lround(f / step)) * step;
}

// 20 Hz to half the lower Nyquist frequency in twelfths of an octave, then every 50 Hz up to
// 50 Hz below it, and 10 Hz below it.
std::vector<uint32_t> responseTones(Conversion c) {
    const double nyquist = quality::lowerNyquist(c);
    std::vector<uint32_t> tones;
    for (double f = 20; f < nyquist / 2; f *= std::pow(2.0, 1.0 / 12))
        tones.push_back(f < 1000 ? roundTo(f, 1) : roundTo(f, 10));
    for (uint32_t f = roundTo(nyquist / 2, 50); f + 50 <= nyquist; f += 50) tones.push_back(f);
    tones.push_back(static_cast<uint32_t>(nyquist) / 10 * 10 - 10);
    tones.erase(std::unique(tones.begin(), tones.end()), tones.end());
    return tones;
}

// Downsampling: tones from the output Nyquist frequency up to the input's, whose aliases fold
// into the band. Upsampling: tones across the band, whose images lie above it.
std::vector<uint32_t> aliasTones(Conversion c) {
    const uint32_t in_nyquist = c.in_rate / 2;
    std::vector<uint32_t> tones;
    if (c.out_rate < c.in_rate) {
        const uint32_t step = c.in_rate - c.out_rate > 10000 ? 250 : 50;
        for (uint32_t f = roundTo(c.out_rate / 2.0, step) + step; f < in_nyquist; f += step)
            tones.push_back(f);
    } else {
        for (uint32_t f = 250; f < in_nyquist; f += 250) tones.push_back(f);
        tones.push_back(in_nyquist / 10 * 10 - 10);
    }
    return tones;
}

void writeResponse(const std::vector<Contender>& all, const std::filesystem::path& dir) {
    Csv response(dir / "response.csv", "conversion,resampler,frequency_hz,gain_db");
    Csv points(dir / "points.csv",
               "conversion,resampler,ripple_db,max_gain_db,minus_0_1_db_hz,minus_1_db_hz,"
               "minus_3_db_hz,minus_6_db_hz");
    for (const Conversion& c : kConversions) {
        const std::string name = quality::conversionName(c);
        for (const Contender& k : all) {
            double low = 1e9, high = -1e9;  // over 20 Hz .. half the lower Nyquist frequency
            for (uint32_t f : responseTones(c)) {
                const double gain = quality::measureTone(k.resample, c, {f}).gain_db;
                std::fprintf(response.get(), "%s,%s,%u,%.6f\n", name.c_str(), k.name.c_str(), f,
                             gain);
                if (f <= 0.5 * quality::lowerNyquist(c)) {
                    low = std::min(low, gain);
                    high = std::max(high, gain);
                }
            }
            std::fprintf(points.get(), "%s,%s,%.6f,%.6f", name.c_str(), k.name.c_str(), high - low,
                         high);
            for (double threshold : {-0.1, -1.0, -3.0, -6.0})
                std::fprintf(points.get(), ",%.1f", quality::gainPoint(k.resample, c, threshold));
            std::fprintf(points.get(), "\n");
        }
        std::printf("response: %s done\n", name.c_str());
        std::fflush(stdout);
    }
}

// The block's spectrum in dB against the input tone's amplitude a, bin k at k * out_rate / n Hz.
// Every component sits on a bin, so no window is used.
std::vector<double> spectrumDb(const std::vector<double>& block, double a) {
    const int n = static_cast<int>(block.size());
    std::vector<double> in(block);
    std::vector<fftw_complex> out(static_cast<size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> db(out.size());
    for (int k = 0; k <= n / 2; ++k) {
        const double amplitude =
            (k == 0 || k == n - k ? 1.0 : 2.0) * std::hypot(out[k][0], out[k][1]) / n;
        db[k] = 20 * std::log10(std::max(amplitude / a, 1e-20));
    }
    return db;
}

// Where a conversion can put a tone of f Hz: +-f + k in_rate for every k, folded into the output
// band (they repeat after L values of k), the tone itself left out.
std::vector<uint32_t> componentFrequencies(Conversion c, uint32_t f) {
    const uint32_t up = c.out_rate / std::gcd(c.in_rate, c.out_rate);
    std::vector<uint32_t> found;
    for (uint64_t k = 0; k < up; ++k) {
        for (uint64_t image : {k * c.in_rate + f, k * c.in_rate + c.out_rate - f % c.out_rate}) {
            auto at = static_cast<uint32_t>(image % c.out_rate);
            if (2ull * at > c.out_rate) at = c.out_rate - at;
            if (at != f) found.push_back(at);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

void writeAliasing(const std::vector<Contender>& all, const std::filesystem::path& dir) {
    Csv alias(dir / "alias.csv", "conversion,resampler,tone_hz,strongest_hz,strongest_db,total_db");
    Csv components(dir / "components.csv", "conversion,resampler,tone_hz,component_hz,level_db");
    constexpr size_t kListed = 8;  // components.csv: the strongest, per tone
    for (const Conversion& c : kConversions) {
        const std::string name = quality::conversionName(c);
        for (const Contender& k : all) {
            for (uint32_t f : aliasTones(c)) {
                const quality::ToneRequest request{f};
                const quality::ToneReading r = quality::measureTone(k.resample, c, request);
                if (!r.ok) continue;  // the peer failed; nothing to show
                const std::vector<double> db = spectrumDb(r.block, request.amplitude);
                const double bin_hz = static_cast<double>(c.out_rate) / r.block.size();
                const size_t tone_bin = 2ull * f < c.out_rate ? std::lround(f / bin_hz) : 0;
                size_t strongest = tone_bin == 1 ? 2 : 1;
                for (size_t b = 1; b < db.size(); ++b)
                    if (b != tone_bin && db[b] > db[strongest]) strongest = b;
                std::fprintf(alias.get(), "%s,%s,%u,%.1f,%.3f,%.3f\n", name.c_str(), k.name.c_str(),
                             f, strongest * bin_hz, db[strongest], r.residual_db);
                std::vector<std::pair<double, uint32_t>> levels;
                for (uint32_t at : componentFrequencies(c, f))
                    levels.push_back({db[std::lround(at / bin_hz)], at});
                std::sort(levels.rbegin(), levels.rend());
                levels.resize(std::min(levels.size(), kListed));
                for (const auto& [level, at] : levels)
                    std::fprintf(components.get(), "%s,%s,%u,%u,%.3f\n", name.c_str(),
                                 k.name.c_str(), f, at, level);
            }
        }
        std::printf("aliasing: %s done\n", name.c_str());
        std::fflush(stdout);
    }
}

void writeThdn(const std::vector<Contender>& all, const std::filesystem::path& dir) {
    Csv thdn(dir / "thdn.csv", "conversion,resampler,level_dbfs,bits,thdn_db");
    for (const Conversion& c : {Conversion{48000, 44100}, Conversion{44100, 48000}}) {
        const std::string name = quality::conversionName(c);
        for (const Contender& k : all) {
            for (double level : {-1.0, -60.0}) {
                for (unsigned bits : {32u, 24u, 16u}) {
                    quality::ToneRequest request{997};
                    request.amplitude = std::pow(10.0, level / 20);
                    request.out_bits = bits;
                    request.remove_dc = true;
                    request.min_block = c.out_rate;
                    std::fprintf(thdn.get(), "%s,%s,%.0f,%u,%.3f\n", name.c_str(), k.name.c_str(),
                                 level, bits, quality::measureTone(k.resample, c, request).thdn_db);
                }
            }
        }
    }
    std::printf("THD+N done\n");
}

// An impulse at an input sample whose time is a whole output sample; the output around it, and
// the delay: coarsely where the output peaks, finely from the phase of a 1 kHz tone.
void writeImpulse(const std::vector<Contender>& all, const std::filesystem::path& dir) {
    Csv impulse(dir / "impulse.csv", "conversion,resampler,offset,value");
    Csv delay(dir / "delay.csv", "conversion,resampler,delay_samples,delay_us");
    constexpr int kReach = 160;  // output samples shown on each side: the longest peer delay
    constexpr double kAmplitude = 0.5;
    for (const Conversion& c : kConversions) {
        const std::string name = quality::conversionName(c);
        const uint32_t g = std::gcd(c.in_rate, c.out_rate);
        const uint32_t down = c.in_rate / g, up = c.out_rate / g;
        const uint32_t at_in = down * (4096 / down + 1);
        const uint32_t at_out = at_in / down * up;
        std::vector<double> input(at_in + 4096, 0.0);
        input[at_in] = kAmplitude;
        for (const Contender& k : all) {
            const std::vector<double> out = k.resample(input, c.in_rate, c.out_rate, 32);
            for (int d = -kReach; d <= kReach; ++d) {
                const size_t i = at_out + d;
                const double v = i < out.size() ? out[i] / kAmplitude : 0.0;
                std::fprintf(impulse.get(), "%s,%s,%d,%.9f\n", name.c_str(), k.name.c_str(), d, v);
            }
            if (out.size() <= at_out) continue;  // the peer failed: no delay to give
            size_t peak = at_out;
            for (size_t i = 0; i < out.size(); ++i)
                if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
            const quality::ToneReading r = quality::measureTone(k.resample, c, {1000});
            const double period = c.out_rate / 1000.0;
            const double fine = -r.phase_rad / (2 * 3.141592653589793) * period;
            double samples = fine + period * std::round((double(peak) - at_out - fine) / period);
            if (std::abs(samples) < 1e-6) samples = 0;  // no "-0.0000" for no delay
            std::fprintf(delay.get(), "%s,%s,%.4f,%.2f\n", name.c_str(), k.name.c_str(), samples,
                         samples / c.out_rate * 1e6);
        }
    }
    std::printf("impulse done\n");
}

std::vector<std::vector<quality::Figure>> writeKeyFigures(const std::vector<Contender>& all,
                                                          const std::filesystem::path& dir) {
    Csv csv(dir / "key_figures.csv", "resampler,figure,value");
    std::vector<std::vector<quality::Figure>> figures;
    for (const Contender& k : all) {
        figures.push_back(quality::keyFigures(k.resample));
        for (const quality::Figure& f : figures.back())
            std::fprintf(csv.get(), "%s,%s,%.6f\n", k.name.c_str(), f.name.c_str(), f.value);
    }
    std::printf("\n| figure |");
    for (const Contender& k : all) std::printf(" %s |", k.name.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < all.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (size_t f = 0; f < figures[0].size(); ++f) {
        std::printf("| %s |", figures[0][f].name.c_str());
        for (const auto& row : figures) std::printf(" %.2f |", row[f].value);
        std::printf("\n");
    }
    return figures;
}

}  // namespace

const char* const kUsage =
    "usage: %s --out DIR [--library-only] [--speed [--reps N] [--seconds S]]\n";

int main(int argc, char** argv) {
    std::filesystem::path dir;
    bool peers = true, speed = false;
    int reps = 5;
    double seconds = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--library-only") {
            peers = false;
        } else if (a == "--speed") {
            speed = true;
        } else if (a == "--reps" && i + 1 < argc) {
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, kUsage, argv[0]);
            return 2;
        }
    }
    if (dir.empty() || (speed && !peers)) {
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
    }
    std::filesystem::create_directories(dir);
    const std::vector<bench::PeerSetting> settings =
        peers ? quality::qualityPeerSettings() : std::vector<bench::PeerSetting>{};
    std::vector<Contender> all{{"library", quality::resampleWithLibrary}};
    for (const bench::PeerSetting& p : settings) all.push_back({p.name, quality::peerResampler(p)});

    const std::vector<std::vector<quality::Figure>> figures = writeKeyFigures(all, dir);
    if (speed) {
        Csv csv(dir / "speed.csv", "conversion,resampler,match,m_frames_per_s,ratio");
        quality::timeMatched(quality::matchQuality(settings, figures), reps, seconds, csv.get());
        return 0;
    }
    writeImpulse(all, dir);
    writeThdn(all, dir);
    writeAliasing(all, dir);
    writeResponse(all, dir);
    return 0;
}
