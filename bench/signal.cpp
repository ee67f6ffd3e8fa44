// SPDX-License-Identifier: BSD-2-Clause
#include "signal.h"

#include <cmath>

namespace bench {

// The noise state has a fixed seed and runs on from one channel to the next, so equal arguments
// give identical samples while each channel gets different noise.
std::vector<int32_t> makeSignal(uint32_t rate, uint32_t channels, uint64_t frames) {
    std::vector<int32_t> samples(frames * channels);
    uint64_t state = 0x9E3779B97F4A7C15u;  // xorshift: uniform noise, cheap to make
    for (uint32_t ch = 0; ch < channels; ++ch) {
        // Phase advance per frame in radians: channel 0 is 457 Hz, channel 1 is 897 Hz.
        const double step = 2.0 * 3.141592653589793 * (440.0 * (ch + 1) + 17.0) / rate;
        for (uint64_t i = 0; i < frames; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const double noise = static_cast<double>(static_cast<int32_t>(state >> 32)) / 50.0;
            double v = 1.07e9 * std::sin(step * static_cast<double>(i)) + noise;
            v = v > 2147483647.0 ? 2147483647.0 : v < -2147483648.0 ? -2147483648.0 : v;
            samples[i * channels + ch] = static_cast<int32_t>(v);
        }
    }
    return samples;
}

std::vector<uint8_t> toPcm(const std::vector<int32_t>& samples, unsigned bits) {
    const unsigned bytes = bits / 8;
    std::vector<uint8_t> out(samples.size() * bytes);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<uint32_t>(samples[i]);
        // Keeps the top bytes, lowest first, and drops the rest without rounding: 16 bits shifts
        // by 16 then 24, so 0x12345678 becomes 34 12.
        for (unsigned b = 0; b < bytes; ++b)
            out[i * bytes + b] = uint8_t(v >> (32 - 8 * bytes + 8 * b));
    }
    return out;
}

}  // namespace bench
