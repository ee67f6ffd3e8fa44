// SPDX-License-Identifier: BSD-2-Clause
// The vector builds of the mixing loops against the portable ones: random frames and matrices
// (zeros of both signs, infinities, NaN, huge and tiny weights) for every pair of channel counts
// and run lengths around the blocks, on arrays sized exactly to the run or followed by guard
// samples, and random reorder tables, broken ones included. Each vector path runs where the CPU
// has it and is skipped elsewhere.
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "mixing/mix_paths.h"
#include "mixing/mixing.h"

namespace {

using audioconv::kMaxChannels;

struct Random {
    uint64_t x = 0x243F6A8885A308D3u;
    uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    int32_t sample() {
        const uint64_t r = next();
        switch (r % 16) {
            case 0: return std::numeric_limits<int32_t>::max();
            case 1: return std::numeric_limits<int32_t>::min();
            case 2: return 0;
            case 3: return static_cast<int32_t>(r >> 60) - 8;
            default: return static_cast<int32_t>(r >> 32);
        }
    }
    double weight() {
        const double specials[] = {0.0, -0.0, 0.0, -0.0, 1.0, -1.0, 0.5, 1e300, -1e300, 1e-300,
                                   4294967296.0, std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::denorm_min()};
        const uint64_t r = next();
        if (r % 4 == 0) return specials[(r >> 8) % (sizeof specials / sizeof specials[0])];
        return static_cast<double>(static_cast<int64_t>(r >> 11)) / 4503599627370496.0 - 1.0;
    }
};

// The vector matrix loops, each with the CPU feature it needs.
struct MatrixPath {
    const char* name;
    bool audioconv::CpuFeatures::*feature;
    audioconv::MatrixLoop loop;
};
const MatrixPath kMatrixPaths[] = {
    {"Avx2", &audioconv::CpuFeatures::avx2, audioconv::mixMatrixAvx2},
    {"Avx512", &audioconv::CpuFeatures::avx512, audioconv::mixMatrixAvx512},
};

void PrintTo(const MatrixPath& path, std::ostream* os) { *os << path.name; }

class MatrixPaths : public testing::TestWithParam<MatrixPath> {
protected:
    void SetUp() override {
        if (!(audioconv::probeCpu().*GetParam().feature))
            GTEST_SKIP() << "no " << GetParam().name << " on this CPU";
    }
    void mix(int32_t* const data[kMaxChannels],
             const double (&matrix)[kMaxChannels][kMaxChannels],
             unsigned in,
             unsigned out,
             uint32_t start,
             uint32_t n) const {
        GetParam().loop(data, matrix, in, out, start, n);
    }
};

// Eight channel arrays of size samples each, on the heap: exactly the frames a loop is given, or
// those and guard samples behind them.
struct Arrays {
    std::vector<int32_t> channel[kMaxChannels];
    int32_t* data[kMaxChannels];
    Arrays(Random& random, uint32_t size) {
        for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
            channel[ch].resize(size);
            for (int32_t& v : channel[ch]) v = random.sample();
        }
        point();
    }
    Arrays(const Arrays& other) {
        for (unsigned ch = 0; ch < kMaxChannels; ++ch) channel[ch] = other.channel[ch];
        point();
    }
    void point() {
        for (unsigned ch = 0; ch < kMaxChannels; ++ch) data[ch] = channel[ch].data();
    }
};

std::vector<uint32_t> runLengths() {
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (uint32_t n : {127u, 128u, 129u, 1000u, 4096u, 4099u}) lengths.push_back(n);
    return lengths;
}

void expectSame(const Arrays& want, const Arrays& got) {
    for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
        ASSERT_EQ(want.channel[ch], got.channel[ch]) << "channel " << ch;
    }
}

// Every pair of channel counts and every length around the blocks, once on arrays that end with
// the frames (so that a sanitizer sees any read beyond them) and once with guard samples behind
// them.
TEST_P(MatrixPaths, AgreeOnEveryChannelPairAndLength) {
    constexpr uint32_t kGuard = 40;
    Random random;
    for (uint32_t guard : {0u, kGuard}) {
        for (unsigned in = 1; in <= kMaxChannels; ++in) {
            for (unsigned out = 1; out <= kMaxChannels; ++out) {
                for (uint32_t n : runLengths()) {
                    SCOPED_TRACE(testing::Message() << in << " -> " << out << ", " << n
                                                    << " frames, guard " << guard);
                    double matrix[kMaxChannels][kMaxChannels];
                    for (auto& row : matrix)
                        for (double& m : row) m = random.weight();
                    const uint32_t start = static_cast<uint32_t>(random.next() % 3);
                    const Arrays before(random, start + n + guard);
                    Arrays portable(before), vector(before);
                    audioconv::mixMatrixPortable(portable.data, matrix, in, out, start, n);
                    mix(vector.data, matrix, in, out, start, n);
                    expectSame(portable, vector);
                    // Outside the frames given and beyond the outputs nothing changed.
                    for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
                        for (uint32_t f = 0; f < start + n + guard; ++f) {
                            if (f < start || f >= start + n || ch >= out) {
                                ASSERT_EQ(vector.channel[ch][f], before.channel[ch][f]);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Sums made only of zeros, of either sign, and zero inputs under infinite weights: whatever the
// loops leave out of a sum, the samples stay those of the portable loop.
TEST_P(MatrixPaths, AgreeOnZerosAndSpecials) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double columns[][kMaxChannels] = {
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
        {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0},
        {-1.0, 0.0, 1.0, -0.0, -1.0, 0.0, 1.0, -0.0},
        {inf, 0.0, -inf, 0.0, 1.0, 0.0, 0.0, 0.0},
        {0.0, nan, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0},
        {1e308, 1e308, -1e308, -1e308, 1e308, 0.0, 0.0, 0.0},
    };
    const int32_t frames[][kMaxChannels] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {5, 0, 5, 0, 0, 0, 0, 0},
        {-5, 7, -5, 7, -5, 7, -5, 7},
        {std::numeric_limits<int32_t>::min(), 1, std::numeric_limits<int32_t>::min(), 1, 1, 1, 1,
         1},
        {std::numeric_limits<int32_t>::max(), -1, 3, -3, 2, -2, 1, -1},
    };
    constexpr uint32_t n = 37;  // blocks and a tail
    for (unsigned in = 1; in <= kMaxChannels; ++in) {
        SCOPED_TRACE(in);
        double matrix[kMaxChannels][kMaxChannels];
        for (unsigned i = 0; i < kMaxChannels; ++i)
            for (unsigned o = 0; o < kMaxChannels; ++o)
                matrix[i][o] = columns[o % (sizeof columns / sizeof columns[0])][i];
        Random random;
        Arrays before(random, n);
        for (uint32_t f = 0; f < n; ++f)
            for (unsigned ch = 0; ch < kMaxChannels; ++ch)
                before.channel[ch][f] = frames[f % (sizeof frames / sizeof frames[0])][ch];
        Arrays portable(before), vector(before);
        audioconv::mixMatrixPortable(portable.data, matrix, in, kMaxChannels, 0, n);
        mix(vector.data, matrix, in, kMaxChannels, 0, n);
        expectSame(portable, vector);
    }
}

// One and two outputs: every pattern of zero weights (of either sign) over six and eight inputs,
// the other weights drawn so that the two outputs' weights are often equal or opposite, on
// samples that are mostly the extremes.
TEST_P(MatrixPaths, AgreeOnEveryZeroPatternOfOneAndTwoOutputs) {
    const double weights[] = {0.125, -0.125, 0.25, -0.25, 0.0625, 0.7071067811865476, 1.0, -1.0};
    constexpr uint32_t n = 21;  // a block and a tail
    Random random;
    for (const auto& [in, out] : {std::pair{6u, 2u}, {8u, 2u}, {6u, 1u}, {8u, 1u}}) {
        const unsigned terms = in * out;
        for (uint32_t zeros = 0; zeros < 1u << terms; ++zeros) {
            SCOPED_TRACE(testing::Message() << in << " -> " << out << ", zeros " << zeros);
            double matrix[kMaxChannels][kMaxChannels] = {};
            const uint64_t r = random.next();
            for (unsigned i = 0; i < in; ++i) {
                for (unsigned o = 0; o < out; ++o) {
                    const unsigned bit = i * out + o;
                    if ((zeros >> bit & 1u) != 0) {
                        matrix[i][o] = (r >> bit & 1u) != 0 ? -0.0 : 0.0;
                    } else {
                        matrix[i][o] = weights[(r >> (3 * bit % 60)) % 8];
                        if (o == 1 && (r >> (20 + i) & 1u) != 0) matrix[i][1] = matrix[i][0];
                        if (o == 1 && (r >> (40 + i) & 1u) != 0) matrix[i][1] = -matrix[i][0];
                    }
                }
            }
            const uint32_t start = static_cast<uint32_t>(random.next() % 3);
            Arrays before(random, start + n);
            for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
                for (int32_t& v : before.channel[ch]) {
                    const uint64_t pick = random.next() % 4;
                    if (pick < 2) v = pick == 0 ? std::numeric_limits<int32_t>::min()
                                                : std::numeric_limits<int32_t>::max();
                }
            }
            Arrays portable(before), vector(before);
            audioconv::mixMatrixPortable(portable.data, matrix, in, out, start, n);
            mix(vector.data, matrix, in, out, start, n);
            expectSame(portable, vector);
        }
    }
}

// Columns whose sums can come near 2^31 (or reach it): every frame of extreme samples, so that
// sums that must saturate up, saturate down or just stay in range all occur.
TEST_P(MatrixPaths, AgreeOnSumsNearTheLimits) {
    constexpr double r = 0.7071067811865476;
    const std::vector<std::vector<double>> columns = {
        {-1.0},
        {1.0},
        {-0.5, -0.5},
        {0.5, 0.5},
        {0.5, -0.5},
        {0.75, -0.25},
        {1.0, -0x1p-33},
        {1.0, 0x1p-40},
        {-0.125, -0.125, -0.125, -0.125, -0.125, -0.125, -0.125, -0.125},
        {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125},
        // the built-in 5.1 -> stereo columns, before and after their scaling
        {1.0, 0.0, r, r, -r, -r},
        {0.0, 1.0, r, r, r, r},
        {0.2612038749637414, 0.0, 0.1846990312590646, 0.1846990312590646, -0.1846990312590646,
         -0.1846990312590646},
        {0.0, 0.2612038749637414, 0.1846990312590646, 0.1846990312590646, 0.1846990312590646,
         0.1846990312590646},
    };
    for (size_t c = 0; c < columns.size(); ++c) {
        const unsigned in = static_cast<unsigned>(columns[c].size());
        const uint32_t n = 1u << in;  // every pattern of the two extremes
        for (unsigned out : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << "column " << c << ", " << out << " outputs");
            double matrix[kMaxChannels][kMaxChannels] = {};
            for (unsigned i = 0; i < in; ++i) {
                for (unsigned o = 0; o < out; ++o) {
                    const std::vector<double>& column = columns[(c + o) % columns.size()];
                    matrix[i][o] = i < column.size() ? column[i] : 0.0;
                }
            }
            Random random;
            Arrays before(random, n);
            for (uint32_t f = 0; f < n; ++f) {
                for (unsigned i = 0; i < in; ++i) {
                    before.channel[i][f] = (f >> i & 1u) != 0 ? std::numeric_limits<int32_t>::max()
                                                              : std::numeric_limits<int32_t>::min();
                }
            }
            Arrays portable(before), vector(before);
            audioconv::mixMatrixPortable(portable.data, matrix, in, out, 0, n);
            mix(vector.data, matrix, in, out, 0, n);
            expectSame(portable, vector);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vector,
                         MatrixPaths,
                         testing::ValuesIn(kMatrixPaths),
                         [](const testing::TestParamInfo<MatrixPath>& info) {
                             return std::string(info.param.name);
                         });

// The plan takes the widest matrix loop the CPU offers; reordering, which only moves samples,
// has no form wider than AVX2.
TEST(MixPaths, PlanTakesTheWidestLoopsOfTheCpu) {
    struct Case {
        bool avx2, avx512;
        audioconv::MatrixLoop mix;
        audioconv::ReorderLoop reorder;
    };
    const Case cases[] = {
        {false, false, audioconv::mixMatrixPortable, audioconv::reorderPortable},
        {true, false, audioconv::mixMatrixAvx2, audioconv::reorderAvx2},
        {true, true, audioconv::mixMatrixAvx512, audioconv::reorderAvx2},
    };
    for (const Case& c : cases) {
        audioconv::CpuFeatures cpu{};
        cpu.avx2 = c.avx2;
        cpu.avx512 = c.avx512;
        AudioConverterSettings settings{};
        settings.in_channels = settings.out_channels = 2;
        settings.in_channel_mask = settings.out_channel_mask = 3;
        audioconv::MixPlan plan{};
        audioconv::setupChannels(settings, cpu, plan);
        EXPECT_EQ(plan.mix_loop, c.mix);
        EXPECT_EQ(plan.reorder_loop, c.reorder);
    }
}

TEST(MixPaths, ReorderPathsAgree) {
    if (!audioconv::probeCpu().avx2) GTEST_SKIP() << "no AVX2 on this CPU";
    Random random;
    for (unsigned channels = 1; channels <= kMaxChannels; ++channels) {
        for (uint32_t n : runLengths()) {
            for (int table = 0; table < 3; ++table) {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << n << " frames, "
                                                << "table " << table);
                // Table 0: a permutation over random positions; 1: random entries (some out of
                // range, some repeated); 2: every position absent.
                uint8_t in_order[kMaxChannels] = {}, out_order[kMaxChannels] = {};
                if (table == 0) {
                    uint8_t positions[kMaxChannels] = {0, 1, 2, 3, 4, 5, 6, 7};
                    uint8_t targets[kMaxChannels] = {1, 2, 3, 4, 5, 6, 7, 8};
                    for (unsigned k = kMaxChannels; k > 1; --k) {
                        std::swap(positions[k - 1], positions[random.next() % k]);
                    }
                    for (unsigned k = channels; k > 1; --k) {
                        std::swap(targets[k - 1], targets[random.next() % k]);
                    }
                    for (unsigned ch = 0; ch < channels; ++ch) {
                        in_order[positions[ch]] = static_cast<uint8_t>(ch + 1);
                        out_order[positions[ch]] = targets[ch];
                    }
                } else if (table == 1) {
                    for (unsigned p = 0; p < kMaxChannels; ++p) {
                        in_order[p] = static_cast<uint8_t>(random.next() % 11);
                        out_order[p] = static_cast<uint8_t>(random.next() % 11);
                    }
                    in_order[7] = 0xFF;  // a negative entry read as a byte
                }
                const uint32_t start = static_cast<uint32_t>(random.next() % 3);
                const Arrays before(random, start + n);
                Arrays portable(before), avx2(before);
                audioconv::reorderPortable(portable.data, in_order, out_order, channels, start,
                                           n);
                audioconv::reorderAvx2(avx2.data, in_order, out_order, channels, start, n);
                expectSame(portable, avx2);
                for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
                    for (uint32_t f = 0; f < start + n; ++f) {
                        if (f < start || ch >= channels) {
                            ASSERT_EQ(avx2.channel[ch][f], before.channel[ch][f]);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
