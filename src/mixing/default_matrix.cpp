// SPDX-License-Identifier: BSD-2-Clause
// The built-in up/down-mix matrix for a pair of masks: fixed rules on the positions present,
// then one scale factor so that no output column sums to more than full scale. The result is a
// position matrix [input position][output position]; every value is the double-precision result
// of the steps below in their order.
#include <bit>
#include <cmath>

#include "mixing/mixing.h"

namespace audioconv {
namespace {

// The doubles nearest to sqrt(1/2) and sqrt(2).
constexpr double kR = 0.7071067811865476;
constexpr double kS = 1.4142135623730951;

// Positions 0, 1, 2 (front), 4, 5 (pair A), 6, 7 (pair B); 3 is the low-frequency position.
constexpr uint32_t kFrontBits = 0x07;
constexpr uint32_t kLowFrequencyBit = 0x08;
constexpr uint32_t kPairABits = 0x30;
constexpr uint32_t kPairBBits = 0xC0;
// Each left/right pair by its lower position; a lone member counts as the lower one.
struct Pair {
    unsigned low;
    uint32_t bits;
};
constexpr Pair kPairs[2] = {{4, kPairABits}, {6, kPairBBits}};
// The outputs that the low-frequency position is spread over: 0, 1, 4, 5, 6, 7.
constexpr uint32_t kSpreadBits = 0xF3;

using Matrix = double[kMaxChannels][kMaxChannels];  // as a parameter: a pointer to rows

int countOf(uint32_t mask, uint32_t group) { return std::popcount(mask & group); }
bool has(uint32_t mask, unsigned position) { return ((mask >> position) & 1u) != 0; }

// Output position 0 and 1 (with or without 3): surrounds enter left negative, right positive.
void applyStereoRules(Matrix m, uint32_t in_mask) {
    if (countOf(in_mask, kFrontBits) != 2) m[2][0] = m[2][1] = kR;
    for (const Pair& pair : kPairs) {
        const unsigned low = pair.low;
        const int count = countOf(in_mask, pair.bits);
        if (count >= 1) {
            m[low][0] = -kR;
            m[low][1] = kR;
        }
        if (count == 2) {
            m[low + 1][0] = -kR;
            m[low + 1][1] = kR;
        }
    }
}

// Output position 2 alone (with or without 3).
void applyCentreRules(Matrix m, uint32_t in_mask) {
    const int front = countOf(in_mask, kFrontBits);
    if (front != 1) {
        m[0][2] = m[1][2] = kR;
        if (front == 3) m[2][2] = kS;
    }
    for (const Pair& pair : kPairs) {
        const unsigned low = pair.low;
        const int count = countOf(in_mask, pair.bits);
        if (count >= 1) m[low][2] = kR;
        if (count == 2) m[low + 1][2] = kR;
    }
}

void applyGeneralRules(Matrix m, uint32_t in_mask, uint32_t out_mask) {
    if (countOf(out_mask, kFrontBits) == 2) {
        const int front_in = countOf(in_mask, kFrontBits);
        if (front_in == 3) m[2][0] = m[2][1] = 1.0;
        if (front_in == 1) m[2][0] = m[2][1] = kR;
    }
    for (const Pair& pair : kPairs) {
        const unsigned low = pair.low;
        const unsigned high = low + 1;
        const int in = countOf(in_mask, pair.bits);
        const int out = countOf(out_mask, pair.bits);
        if (in == 2 && out == 0) {
            m[low][0] = 1.0;
            m[high][1] = 1.0;
        } else if (in == 2 && out == 1) {
            m[low][low] = m[high][low] = kR;
        } else if (in == 1 && out == 0) {
            m[low][0] = m[low][1] = kR;
        } else if (in == 1 && out == 2) {
            m[low][low] = m[low][high] = kR;
        }
    }
}

// An input low-frequency position the output lacks is spread over the output's other speakers.
void spreadLowFrequency(Matrix m, uint32_t in_mask, uint32_t out_mask) {
    if (!has(in_mask, 3) || has(out_mask, 3)) return;
    const int n = countOf(out_mask, kSpreadBits);
    if (n > 0) {
        const double g = 1.0 / std::sqrt(static_cast<double>(n));
        for (unsigned b = 0; b < kMaxChannels; ++b)
            if (has(out_mask & kSpreadBits, b)) m[3][b] = g;
    }
    if (has(in_mask, 2) && countOf(out_mask, kFrontBits) == 1) m[3][2] = 1.0;
}

// One factor for the whole matrix, all rows and columns included (also those of absent
// positions), so the largest column sum of absolute values becomes exactly 1.
void normalise(Matrix m, uint32_t in_mask, uint32_t out_mask, unsigned in_channels) {
    double largest = 0.0;
    for (unsigned b = 0; b < kMaxChannels; ++b) {
        double sum = 0.0;
        for (unsigned a = 0; a < kMaxChannels; ++a) sum = sum + std::fabs(m[a][b]);
        if (sum > largest) largest = sum;
    }
    if (largest > 0.0) {
        const double f = 1.0 / largest;
        for (unsigned a = 0; a < kMaxChannels; ++a)
            for (unsigned b = 0; b < kMaxChannels; ++b) m[a][b] = m[a][b] * f;
        return;
    }
    // No rule and no common position: every input equally into every output.
    if (in_channels == 0) return;  // validation never lets this through
    const double g = 1.0 / static_cast<double>(in_channels);
    for (unsigned a = 0; a < kMaxChannels; ++a)
        for (unsigned b = 0; b < kMaxChannels; ++b)
            if (has(in_mask, a) && has(out_mask, b)) m[a][b] = g;
}

}  // namespace

void buildDefaultMatrix(double m[kMaxChannels][kMaxChannels],
                        const AudioConverterSettings& settings) {
    const uint32_t in_mask = settings.in_channel_mask & 0xFFu;
    const uint32_t out_mask = settings.out_channel_mask & 0xFFu;
    for (unsigned a = 0; a < kMaxChannels; ++a)
        for (unsigned b = 0; b < kMaxChannels; ++b)
            m[a][b] = (a == b && has(in_mask & out_mask, a)) ? 1.0 : 0.0;

    const uint32_t out_case = out_mask & ~kLowFrequencyBit;
    if (out_case == 0x03) {
        applyStereoRules(m, in_mask);
    } else if (out_case == 0x04) {
        applyCentreRules(m, in_mask);
    } else {
        applyGeneralRules(m, in_mask, out_mask);
    }
    spreadLowFrequency(m, in_mask, out_mask);
    normalise(m, in_mask, out_mask, settings.in_channels);
}

}  // namespace audioconv
