// SPDX-License-Identifier: BSD-2-Clause
// The built-in matrices. For every pair of masks the values the rules assign (worked out by hand
// below, one list per case) are scaled here the plain way: column sums of absolute values over
// rows 0 to 7 from 0.0, the largest one m, f = 1.0 / m once, every value times f; or, when
// nothing was assigned, 1.0 / N between every present input and output position. The library's
// matrix must equal that bit for bit, and must agree with the closed forms within a few ulps.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "mixing/mixing.h"

namespace {

using audioconv::buildDefaultMatrix;

constexpr double r = 0.7071067811865476;  // nearest double to sqrt(1/2)
constexpr double s = 1.4142135623730951;  // nearest double to sqrt(2)
// The low-frequency spread over n outputs, 1.0 / sqrt(n). Note that g2 is one ulp below r.
const double g2 = 1.0 / std::sqrt(2.0);
const double g3 = 1.0 / std::sqrt(3.0);
const double g4 = 1.0 / std::sqrt(4.0);
const double g6 = 1.0 / std::sqrt(6.0);

struct Gain {
    int a;  // input position
    int b;  // output position
    double value;
};

struct MatrixCase {
    const char* name;
    uint32_t in_mask;
    uint32_t out_mask;
    uint8_t in_channels;
    std::vector<Gain> assigned;  // the values after the rules, before scaling; empty: none
    std::vector<Gain> closed;    // the scaled values between present positions; the rest are 0
};

std::vector<MatrixCase> cases() {
    const double k51 = 1 + 4 * r, k51l = 1 + 3 * r, k51c = 1 + 6 * r, k71 = 1 + 6 * r;
    const double k30 = 2 + r, k13 = 2 + g3, kf7 = 1 + g6;
    return {
        {"5.1 to stereo", 0x3F, 0x03, 6,
         {{0, 0, 1.0}, {1, 1, 1.0}, {2, 0, r}, {2, 1, r}, {4, 0, -r}, {5, 0, -r}, {4, 1, r},
          {5, 1, r}, {3, 0, g2}, {3, 1, g2}},
         {{0, 0, 1 / k51}, {1, 1, 1 / k51}, {2, 0, r / k51}, {2, 1, r / k51}, {3, 0, r / k51},
          {3, 1, r / k51}, {4, 1, r / k51}, {5, 1, r / k51}, {4, 0, -r / k51},
          {5, 0, -r / k51}}},
        {"5.1 to stereo with LFE", 0x3F, 0x0B, 6,
         {{0, 0, 1.0}, {1, 1, 1.0}, {3, 3, 1.0}, {2, 0, r}, {2, 1, r}, {4, 0, -r}, {5, 0, -r},
          {4, 1, r}, {5, 1, r}},
         {{0, 0, 1 / k51l}, {1, 1, 1 / k51l}, {3, 3, 1 / k51l}, {2, 0, r / k51l},
          {2, 1, r / k51l}, {4, 1, r / k51l}, {5, 1, r / k51l}, {4, 0, -r / k51l},
          {5, 0, -r / k51l}}},
        {"5.1 to centre", 0x3F, 0x04, 6,
         {{2, 2, s}, {0, 2, r}, {1, 2, r}, {4, 2, r}, {5, 2, r}, {3, 2, 1.0}},
         {{2, 2, s / k51c}, {3, 2, 1 / k51c}, {0, 2, r / k51c}, {1, 2, r / k51c},
          {4, 2, r / k51c}, {5, 2, r / k51c}}},
        {"5.1 to quad", 0x3F, 0x33, 6,
         {{0, 0, 1.0}, {1, 1, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}, {2, 0, 1.0}, {2, 1, 1.0},
          {3, 0, g4}, {3, 1, g4}, {3, 4, g4}, {3, 5, g4}},
         {{0, 0, 0.4}, {1, 1, 0.4}, {2, 0, 0.4}, {2, 1, 0.4}, {4, 4, 0.4}, {5, 5, 0.4},
          {3, 0, 0.2}, {3, 1, 0.2}, {3, 4, 0.2}, {3, 5, 0.2}}},
        {"5.1 to 3.0", 0x3F, 0x07, 6,
         {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {4, 0, 1.0}, {5, 1, 1.0}, {3, 0, g2},
          {3, 1, g2}},
         {{0, 0, 1 / k30}, {1, 1, 1 / k30}, {2, 2, 1 / k30}, {4, 0, 1 / k30}, {5, 1, 1 / k30},
          {3, 0, r / k30}, {3, 1, r / k30}}},
        {"7.1 to 5.1", 0xFF, 0x3F, 8,
         {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}, {4, 4, 1.0}, {5, 5, 1.0},
          {6, 0, 1.0}, {7, 1, 1.0}},
         {{0, 0, 0.5}, {1, 1, 0.5}, {2, 2, 0.5}, {3, 3, 0.5}, {4, 4, 0.5}, {5, 5, 0.5},
          {6, 0, 0.5}, {7, 1, 0.5}}},
        {"7.1 to stereo", 0xFF, 0x03, 8,
         {{0, 0, 1.0}, {1, 1, 1.0}, {2, 0, r}, {2, 1, r}, {4, 0, -r}, {5, 0, -r}, {4, 1, r},
          {5, 1, r}, {6, 0, -r}, {7, 0, -r}, {6, 1, r}, {7, 1, r}, {3, 0, g2}, {3, 1, g2}},
         {{0, 0, 1 / k71}, {1, 1, 1 / k71}, {2, 0, r / k71}, {2, 1, r / k71}, {3, 0, r / k71},
          {3, 1, r / k71}, {4, 1, r / k71}, {5, 1, r / k71}, {6, 1, r / k71}, {7, 1, r / k71},
          {4, 0, -r / k71}, {5, 0, -r / k71}, {6, 0, -r / k71}, {7, 0, -r / k71}}},
        {"7.1 to quad", 0xFF, 0x33, 8,
         {{0, 0, 1.0}, {1, 1, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}, {2, 0, 1.0}, {2, 1, 1.0},
          {6, 0, 1.0}, {7, 1, 1.0}, {3, 0, g4}, {3, 1, g4}, {3, 4, g4}, {3, 5, g4}},
         {{0, 0, 2.0 / 7}, {1, 1, 2.0 / 7}, {2, 0, 2.0 / 7}, {2, 1, 2.0 / 7}, {4, 4, 2.0 / 7},
          {5, 5, 2.0 / 7}, {6, 0, 2.0 / 7}, {7, 1, 2.0 / 7}, {3, 0, 1.0 / 7}, {3, 1, 1.0 / 7},
          {3, 4, 1.0 / 7}, {3, 5, 1.0 / 7}}},
        {"quad to stereo", 0x33, 0x03, 4,
         {{0, 0, 1.0}, {1, 1, 1.0}, {4, 0, -r}, {5, 0, -r}, {4, 1, r}, {5, 1, r}},
         {{0, 0, 1 / (1 + 2 * r)}, {1, 1, 1 / (1 + 2 * r)}, {4, 1, r / (1 + 2 * r)},
          {5, 1, r / (1 + 2 * r)}, {4, 0, -r / (1 + 2 * r)}, {5, 0, -r / (1 + 2 * r)}}},
        {"3.0 to stereo", 0x07, 0x03, 3, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 0, r}, {2, 1, r}},
         {{0, 0, 1 / (1 + r)}, {1, 1, 1 / (1 + r)}, {2, 0, r / (1 + r)}, {2, 1, r / (1 + r)}}},
        {"3.0 to centre", 0x07, 0x04, 3, {{2, 2, s}, {0, 2, r}, {1, 2, r}},
         {{0, 2, 0.25}, {1, 2, 0.25}, {2, 2, 0.5}}},
        {"stereo to centre", 0x03, 0x04, 2, {{0, 2, r}, {1, 2, r}}, {{0, 2, 0.5}, {1, 2, 0.5}}},
        {"centre to stereo", 0x04, 0x03, 1, {{2, 0, r}, {2, 1, r}}, {{2, 0, 1.0}, {2, 1, 1.0}}},
        {"centre to quad", 0x04, 0x33, 1, {{2, 0, r}, {2, 1, r}}, {{2, 0, 1.0}, {2, 1, 1.0}}},
        {"stereo to 5.1", 0x03, 0x3F, 2, {{0, 0, 1.0}, {1, 1, 1.0}}, {{0, 0, 1.0}, {1, 1, 1.0}}},
        {"stereo to 3.0", 0x03, 0x07, 2, {{0, 0, 1.0}, {1, 1, 1.0}}, {{0, 0, 1.0}, {1, 1, 1.0}}},
        {"stereo to 7.1", 0x03, 0xFF, 2, {{0, 0, 1.0}, {1, 1, 1.0}}, {{0, 0, 1.0}, {1, 1, 1.0}}},
        {"3.0 to quad", 0x07, 0x33, 3, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 0, 1.0}, {2, 1, 1.0}},
         {{0, 0, 0.5}, {1, 1, 0.5}, {2, 0, 0.5}, {2, 1, 0.5}}},
        {"quad to 5.1", 0x33, 0x3F, 4,
         {{0, 0, 1.0}, {1, 1, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}},
         {{0, 0, 1.0}, {1, 1, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}}},
        {"5.1 to 7.1", 0x3F, 0xFF, 6,
         {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}},
         {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}}},
        {"mono to 5.1 keeps the left only", 0x01, 0x3F, 1, {{0, 0, 1.0}}, {{0, 0, 1.0}}},
        // The stereo rules feed the absent centre; its values lower the scale.
        {"mono to stereo", 0x01, 0x03, 1, {{0, 0, 1.0}, {2, 0, r}, {2, 1, r}},
         {{0, 0, 1 / (1 + r)}}},
        // A lone member of pair A is taken as position 4; position 5 reaches nothing.
        {"lone pair-A member", 0x23, 0x03, 3, {{0, 0, 1.0}, {1, 1, 1.0}, {4, 0, -r}, {4, 1, r}},
         {{0, 0, 1 / (1 + r)}, {1, 1, 1 / (1 + r)}}},
        {"stereo to mono", 0x03, 0x01, 2, {{0, 0, 1.0}}, {{0, 0, 1.0}}},
        // No position 2 in the input and none of 0, 1, 4 to 7 in the output: the LFE is lost.
        {"stereo with LFE to centre", 0x0B, 0x04, 3, {{0, 2, r}, {1, 2, r}},
         {{0, 2, 0.5}, {1, 2, 0.5}}},
        {"7.0 to centre", 0xF7, 0x04, 7,
         {{2, 2, s}, {0, 2, r}, {1, 2, r}, {4, 2, r}, {5, 2, r}, {6, 2, r}, {7, 2, r}},
         {{0, 2, 0.125}, {1, 2, 0.125}, {4, 2, 0.125}, {5, 2, 0.125}, {6, 2, 0.125},
          {7, 2, 0.125}, {2, 2, 0.25}}},
        {"front and pair B to centre", 0xC7, 0x04, 5,
         {{2, 2, s}, {0, 2, r}, {1, 2, r}, {6, 2, r}, {7, 2, r}},
         {{0, 2, 1.0 / 6}, {1, 2, 1.0 / 6}, {6, 2, 1.0 / 6}, {7, 2, 1.0 / 6}, {2, 2, 1.0 / 3}}},
        // One spread output (g = 1) and the centre value for a lone front output.
        {"5.1 to mono", 0x3F, 0x01, 6,
         {{0, 0, 1.0}, {4, 0, 1.0}, {5, 1, 1.0}, {3, 0, 1.0}, {3, 2, 1.0}},
         {{0, 0, 1.0 / 3}, {3, 0, 1.0 / 3}, {4, 0, 1.0 / 3}}},
        // Pair A (2, 1) overwrites the diagonal at 4; the LFE spreads over three outputs.
        {"5.1 to stereo and one back", 0x3F, 0x13, 6,
         {{0, 0, 1.0}, {1, 1, 1.0}, {2, 0, 1.0}, {2, 1, 1.0}, {4, 4, r}, {5, 4, r}, {3, 0, g3},
          {3, 1, g3}, {3, 4, g3}},
         {{0, 0, 1 / k13}, {1, 1, 1 / k13}, {2, 0, 1 / k13}, {2, 1, 1 / k13}, {4, 4, r / k13},
          {5, 4, r / k13}, {3, 0, g3 / k13}, {3, 1, g3 / k13}, {3, 4, g3 / k13}}},
        {"5.1 to 7.0", 0x3F, 0xF7, 6,
         {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}, {3, 0, g6},
          {3, 1, g6}, {3, 4, g6}, {3, 5, g6}, {3, 6, g6}, {3, 7, g6}},
         {{0, 0, 1 / kf7}, {1, 1, 1 / kf7}, {2, 2, 1 / kf7}, {4, 4, 1 / kf7}, {5, 5, 1 / kf7},
          {3, 0, g6 / kf7}, {3, 1, g6 / kf7}, {3, 4, g6 / kf7}, {3, 5, g6 / kf7},
          {3, 6, g6 / kf7}, {3, 7, g6 / kf7}}},
        // Bits above 7 are ignored here: the diagonal alone.
        {"equal below bit 8", 0x103, 0x003, 2, {{0, 0, 1.0}, {1, 1, 1.0}},
         {{0, 0, 1.0}, {1, 1, 1.0}}},
        // Pair B (2, 0) writes only into absent outputs 0 and 1: the present outputs get nothing.
        {"pair B to pair A is silent", 0xC0, 0x30, 2, {{6, 0, 1.0}, {7, 1, 1.0}}, {}},
        // Nothing assigned: every input equally into every output, 1.0 / N.
        {"no rule, two inputs", 0x03, 0x30, 2, {},
         {{0, 4, 0.5}, {0, 5, 0.5}, {1, 4, 0.5}, {1, 5, 0.5}}},
        {"no rule, one input", 0x01, 0x02, 1, {}, {{0, 1, 1.0}}},
        {"no rule, centre to pair A", 0x04, 0x30, 1, {}, {{2, 4, 1.0}, {2, 5, 1.0}}},
    };
}

using Matrix = std::vector<std::vector<double>>;

Matrix expectedMatrix(const MatrixCase& c) {
    Matrix m(8, std::vector<double>(8, 0.0));
    for (const Gain& g : c.assigned) m[g.a][g.b] = g.value;
    double largest = 0.0;
    for (int b = 0; b < 8; ++b) {
        double sum = 0.0;
        for (int a = 0; a < 8; ++a) sum = sum + std::fabs(m[a][b]);
        largest = std::max(largest, sum);
    }
    if (largest > 0.0) {
        const double f = 1.0 / largest;
        for (auto& row : m)
            for (double& v : row) v = v * f;
    } else {
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b)
                if ((c.in_mask >> a & 1) && (c.out_mask >> b & 1)) m[a][b] = 1.0 / c.in_channels;
    }
    return m;
}

struct Built {
    double m[8][8];
};

Built build(uint32_t in_mask, uint32_t out_mask, uint8_t in_channels) {
    AudioConverterSettings settings;
    std::memset(&settings, 0, sizeof settings);
    settings.in_channels = in_channels;
    settings.in_channel_mask = in_mask;
    settings.out_channel_mask = out_mask;
    Built built;
    std::memset(built.m, 0x5A, sizeof built.m);  // every value must be written
    buildDefaultMatrix(built.m, settings);
    return built;
}

int64_t ulpsApart(double x, double y) {
    auto ordered = [](double v) {
        const int64_t bits = std::bit_cast<int64_t>(v);
        return bits < 0 ? INT64_MIN - bits : bits;
    };
    const int64_t d = ordered(x) - ordered(y);
    return d < 0 ? -d : d;
}

TEST(DefaultMatrix, EveryValueIsThatOfTheStepsInTheirOrder) {
    for (const MatrixCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Built built = build(c.in_mask, c.out_mask, c.in_channels);
        const Matrix want = expectedMatrix(c);
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b)
                EXPECT_EQ(std::bit_cast<uint64_t>(built.m[a][b]),
                          std::bit_cast<uint64_t>(want[a][b]))
                    << "[" << a << "][" << b << "] got " << std::hexfloat << built.m[a][b]
                    << " want " << want[a][b];
    }
}

TEST(DefaultMatrix, PresentPositionsMatchTheClosedForms) {
    for (const MatrixCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Built built = build(c.in_mask, c.out_mask, c.in_channels);
        double closed[8][8] = {};
        for (const Gain& g : c.closed) closed[g.a][g.b] = g.value;
        for (int a = 0; a < 8; ++a) {
            if (!(c.in_mask >> a & 1)) continue;
            for (int b = 0; b < 8; ++b) {
                if (!(c.out_mask >> b & 1)) continue;
                if (closed[a][b] == 0.0) {
                    EXPECT_EQ(built.m[a][b], 0.0) << "[" << a << "][" << b << "]";
                } else {
                    EXPECT_LE(ulpsApart(built.m[a][b], closed[a][b]), 4)
                        << "[" << a << "][" << b << "] got " << built.m[a][b] << " want "
                        << closed[a][b];
                }
            }
        }
    }
}

// A few values pinned to the bit, worked out once in double precision by the steps above.
TEST(DefaultMatrix, PinnedValues) {
    const Built down51 = build(0x3F, 0x03, 6);
    EXPECT_EQ(down51.m[0][0], 0x1.0b7907523b20fp-2);
    EXPECT_EQ(down51.m[2][0], 0x1.7a437c56e26fap-3);
    EXPECT_EQ(down51.m[4][0], -0x1.7a437c56e26fap-3);
    EXPECT_EQ(down51.m[3][0], 0x1.7a437c56e26f9p-3);  // 1/sqrt(2), not r, before scaling
    const Built centre = build(0x3F, 0x04, 6);
    EXPECT_EQ(centre.m[2][2], 0x1.1439e7e78a6a2p-2);
    EXPECT_EQ(centre.m[3][2], 0x1.86a49092c182fp-3);
    EXPECT_EQ(centre.m[0][2], 0x1.1439e7e78a6a2p-3);
    const Built three = build(0x3F, 0x13, 6);
    EXPECT_EQ(three.m[0][0], 0x1.8d4ea943cfb65p-2);
    EXPECT_EQ(three.m[3][4], 0x1.cac55af0c126dp-3);
    EXPECT_EQ(three.m[4][4], 0x1.18f04c59ec0cfp-2);
    const Built seven = build(0x3F, 0xF7, 6);
    EXPECT_EQ(seven.m[0][0], 0x1.6b927eff8b241p-1);
    EXPECT_EQ(seven.m[3][7], 0x1.28db0200e9b7ep-2);
    EXPECT_EQ(build(0x0B, 0x04, 3).m[0][2], 0.5);
}

}  // namespace
