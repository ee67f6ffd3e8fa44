// SPDX-License-Identifier: BSD-2-Clause
#include "quality_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

namespace quality {
namespace {

// The output samples skipped before the analysed block: every filter here settles well within
// them (the library's after 20 input samples), also with a peer's own delay.
constexpr uint32_t kSettle = 2048;
// Input behind the block, so that the end of the stream does not reach it either.
constexpr uint32_t kMargin = 2048;
constexpr double kAbsent = -400.0;  // dB of a component that is not there

// sin and cos of 2 pi k / rate for k = 0 .. rate - 1: a tone of f Hz at sample n is entry
// (f n) mod rate, so the phase is reduced exactly however long the signal is.
struct Turn {
    std::vector<double> sin, cos;
};

const Turn& turnOf(uint32_t rate) {
    static std::map<uint32_t, Turn> turns;
    Turn& t = turns[rate];
    if (t.sin.empty()) {
        t.sin.resize(rate);
        t.cos.resize(rate);
        for (uint32_t k = 0; k < rate; ++k) {
            const double angle = 6.283185307179586 * k / rate;
            t.sin[k] = std::sin(angle);
            t.cos[k] = std::cos(angle);
        }
    }
    return t;
}

size_t turnIndex(uint32_t freq_hz, uint64_t n, uint32_t rate) {
    return static_cast<size_t>(uint64_t{freq_hz} * n % rate);
}

double powerDb(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-40)); }

}  // namespace

std::string conversionName(Conversion c) {
    auto name = [](uint32_t rate) {
        char text[16];
        std::snprintf(text, sizeof text, rate % 1000 == 0 ? "%.0fk" : "%.1fk", rate / 1000.0);
        return std::string(text);
    };
    return name(c.in_rate) + "->" + name(c.out_rate);
}

double lowerNyquist(Conversion c) { return std::min(c.in_rate, c.out_rate) / 2.0; }

std::vector<double> makeTone(uint32_t rate, uint32_t freq_hz, double amplitude, size_t frames) {
    const Turn& t = turnOf(rate);
    std::vector<double> tone(frames);
    for (size_t n = 0; n < frames; ++n) tone[n] = amplitude * t.sin[turnIndex(freq_hz, n, rate)];
    return tone;
}

ToneReading measureTone(const Resampler& resampler, Conversion c, const ToneRequest& request) {
    const uint32_t f = request.freq_hz;
    // Every component sits at +-f + k in_rate folded into the output band: all are multiples of
    // `bin` hertz, so a block of out_rate / bin samples holds whole periods of each.
    const uint32_t bin = std::gcd(f, std::gcd(c.in_rate, c.out_rate));
    const uint32_t period = c.out_rate / bin;
    const uint32_t size = period * ((request.min_block + period - 1) / period);
    const auto in_frames =
        static_cast<size_t>((uint64_t{kSettle} + size) * c.in_rate / c.out_rate + 1 + kMargin);

    ToneReading r;
    const std::vector<double> out = resampler(makeTone(c.in_rate, f, request.amplitude, in_frames),
                                              c.in_rate, c.out_rate, request.out_bits);
    if (out.size() < size_t{kSettle} + size) return r;
    r.ok = true;
    r.first = kSettle;
    r.block.assign(out.begin() + kSettle, out.begin() + kSettle + size);

    // The tone as the output holds it: y = s sin(theta) + k cos(theta), theta being the input
    // tone's phase at the same instant; one exact bin each.
    const Turn& t = turnOf(c.out_rate);
    const bool in_band = 2ull * f < c.out_rate;
    double s = 0, k = 0, dc = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const size_t at = turnIndex(f, kSettle + i, c.out_rate);
        s += r.block[i] * t.sin[at];
        k += r.block[i] * t.cos[at];
        dc += r.block[i];
    }
    s = in_band ? 2.0 * s / size : 0.0;
    k = in_band ? 2.0 * k / size : 0.0;
    dc = request.remove_dc ? dc / size : 0.0;
    double rest = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const size_t at = turnIndex(f, kSettle + i, c.out_rate);
        const double e = r.block[i] - dc - s * t.sin[at] - k * t.cos[at];
        rest += e * e;
    }
    rest /= size;
    const double tone = std::hypot(s, k);
    const double a = request.amplitude;
    r.gain_db = in_band ? 20.0 * std::log10(tone / a) : kAbsent;
    r.phase_rad = std::atan2(k, s);
    r.residual_db = powerDb(rest / (a * a / 2));
    r.thdn_db = in_band ? powerDb(rest / (tone * tone / 2)) : 0.0;
    return r;
}

double gainPoint(const Resampler& resampler, Conversion c, double threshold_db) {
    const auto top = static_cast<uint32_t>(lowerNyquist(c)) / 10 * 10 - 10;
    auto gain = [&](uint32_t f) { return measureTone(resampler, c, {f}).gain_db; };
    uint32_t f = 1000;
    double at_f = gain(f);
    double below = at_f;  // the gain 10 Hz above f, once the last step has found it
    for (uint32_t step : {1000u, 100u, 10u}) {
        while (f + step <= top) {
            const double next = gain(f + step);
            if (next < threshold_db) {
                below = next;
                break;
            }
            f += step;
            at_f = next;
        }
    }
    if (f + 10 > top) return std::nan("");
    return f + 10.0 * (at_f - threshold_db) / (at_f - below);
}

std::vector<Figure> keyFigures(const Resampler& resampler) {
    const Conversion down{48000, 44100}, up{44100, 48000}, far_down{96000, 48000};
    auto tone = [&](Conversion c, uint32_t f) { return measureTone(resampler, c, {f}); };
    auto thdn = [&](unsigned bits) {
        ToneRequest r{997};
        r.amplitude = std::pow(10.0, -1.0 / 20);
        r.out_bits = bits;
        r.remove_dc = true;
        r.min_block = 44100;
        return measureTone(resampler, down, r).thdn_db;
    };
    return {
        {"48k->44.1k gain at 20 kHz (dB)", tone(down, 20000).gain_db},
        {"48k->44.1k gain at 22 kHz (dB)", tone(down, 22000).gain_db},
        {"48k->44.1k -0.1 dB point (Hz)", gainPoint(resampler, down, -0.1)},
        {"48k->44.1k -3 dB point (Hz)", gainPoint(resampler, down, -3.0)},
        {"48k->44.1k alias of 22.5 kHz (dB)", tone(down, 22500).residual_db},
        {"48k->44.1k alias of 23 kHz (dB)", tone(down, 23000).residual_db},
        {"96k->48k alias of 40 kHz (dB)", tone(far_down, 40000).residual_db},
        {"44.1k->48k images of 20 kHz (dB)", tone(up, 20000).residual_db},
        {"48k->44.1k THD+N of 997 Hz at -1 dBFS in 24 bits (dB)", thdn(24)},
        {"48k->44.1k THD+N of 997 Hz at -1 dBFS in 16 bits (dB)", thdn(16)},
    };
}

}  // namespace quality
