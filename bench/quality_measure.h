// SPDX-License-Identifier: BSD-2-Clause
// Measuring a resampler with pure tones. Every tone has a whole number of hertz and every
// analysed block spans a whole number of periods of the tone and of everything the conversion
// folds it into, so each component falls exactly on a bin of the block: no window is needed,
// the tone is read by one exact DFT bin and everything else is what remains once it is taken
// away. Used by bench/quality and by the library's quality regression test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quality {

// A resampler under test: mono samples at full scale +-1.0 from in_rate to out_rate, returned
// as it delivers them at `out_bits` (32: its most precise output). Empty when it failed.
using Resampler = std::function<std::vector<double>(
    const std::vector<double>& input, uint32_t in_rate, uint32_t out_rate, unsigned out_bits)>;

struct Conversion {
    uint32_t in_rate;
    uint32_t out_rate;
};

std::string conversionName(Conversion c);  // "48k->44.1k"

double lowerNyquist(Conversion c);

// amplitude * sin(2 pi f n / rate) for n = 0 .. frames - 1, with the phase reduced exactly.
std::vector<double> makeTone(uint32_t rate, uint32_t freq_hz, double amplitude, size_t frames);

// What one input tone became at the output. Levels in dB.
struct ToneReading {
    bool ok = false;            // the resampler gave enough output
    double gain_db = 0;         // the tone at the output against the input tone (-400 if absent)
    double phase_rad = 0;       // the output tone's phase minus the input's at the same instant
    double residual_db = 0;     // all but the tone (and DC, if asked) against the input tone
    double thdn_db = 0;         // the same against the output tone
    uint32_t first = 0;         // output index of the block's first sample
    std::vector<double> block;  // the analysed output samples
};

struct ToneRequest {
    uint32_t freq_hz;
    double amplitude = 0.5;  // -6 dBFS: no peer's passband ripple can clip it
    unsigned out_bits = 32;
    bool remove_dc = false;     // THD+N leaves DC out, as a high-pass in front of a meter would
    uint32_t min_block = 4096;  // analysed output samples, at least
};

ToneReading measureTone(const Resampler& resampler, Conversion c, const ToneRequest& request);

// The frequency at which the gain first falls below threshold_db, searched upward from 1 kHz
// in steps of 1000, 100 and 10 Hz and interpolated linearly in dB inside the last 10 Hz; NaN
// when it does not below the lower Nyquist frequency - 10 Hz.
double gainPoint(const Resampler& resampler, Conversion c, double threshold_db);

// The figures that sum up a resampler: passband, aliasing, imaging and THD+N at the rates a
// user meets most. The library's are held by its quality regression test.
struct Figure {
    std::string name;
    double value;
};
std::vector<Figure> keyFigures(const Resampler& resampler);

}  // namespace quality
