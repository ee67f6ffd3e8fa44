// SPDX-License-Identifier: BSD-2-Clause
// The mixing stage on hand-built blocks and plans: each mode on frames worked out by hand, the frames
// below the entry count left alone, saturation, NaN, and the count over several calls.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "mixing/mixing.h"

namespace {

using Channels = std::vector<std::vector<int32_t>>;  // [channel][frame]

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kOld = 777;  // the frame already held before the new ones

// A block holding one old frame (kOld on every channel) and then the given new frames, all eight
// channel arrays as long as the frames, and a plan with this CPU's loops that passes them through.
struct Rig {
    explicit Rig(const Channels& fresh) {
        const audioconv::CpuFeatures cpu = audioconv::probeCpu();
        AudioConverterSettings settings{};
        settings.in_channels = settings.out_channels = 1;
        settings.in_channel_mask = settings.out_channel_mask = 1;
        audioconv::setupChannels(settings, cpu, plan);
        const size_t frames = 1 + fresh[0].size();
        for (unsigned ch = 0; ch < audioconv::kMaxChannels; ++ch) {
            samples[ch].assign(frames, -1);
            samples[ch][0] = kOld;
            if (ch < fresh.size())
                for (size_t f = 0; f < fresh[ch].size(); ++f) samples[ch][1 + f] = fresh[ch][f];
            block.data[ch] = samples[ch].data();
        }
        block.capacity = static_cast<uint32_t>(frames);
        block.count = 1;
    }
    void orders(const uint8_t (&in)[8], const uint8_t (&out)[8]) {
        std::memcpy(plan.in_order, in, 8);
        std::memcpy(plan.out_order, out, 8);
    }
    // The new frames of the first `channels` channels.
    Channels fresh(unsigned channels) const {
        Channels out(channels);
        for (unsigned ch = 0; ch < channels; ++ch)
            out[ch].assign(samples[ch].begin() + 1, samples[ch].end());
        return out;
    }
    void expectOldFrameKept() const {
        for (unsigned ch = 0; ch < audioconv::kMaxChannels; ++ch)
            EXPECT_EQ(samples[ch][0], kOld) << "channel " << ch;
    }

    audioconv::MixPlan plan{};
    audioconv::SampleBlock block{};
    std::vector<int32_t> samples[audioconv::kMaxChannels];
};

TEST(MixStage, PassThroughOnlyCounts) {
    Rig rig({{1, 2, 3}, {4, 5, 6}});
    rig.plan.in_channels = rig.plan.out_channels = 2;
    audioconv::mixFrames(rig.plan, rig.block, 0);
    EXPECT_EQ(rig.block.count, 1u);
    audioconv::mixFrames(rig.plan, rig.block, 3);
    EXPECT_EQ(rig.block.count, 4u);
    EXPECT_EQ(rig.fresh(2), (Channels{{1, 2, 3}, {4, 5, 6}}));
    rig.expectOldFrameKept();
}

TEST(MixStage, ReorderMovesEachPositionToItsOutputChannel) {
    const struct {
        const char* name;
        uint8_t channels;
        uint8_t in_order[8], out_order[8];
        Channels input, output;
    } rows[] = {
        {"stereo swap", 2, {1, 2}, {2, 1}, {{10, 11}, {20, 21}}, {{20, 21}, {10, 11}}},
        {"three channels rotated", 3, {1, 2, 3}, {2, 3, 1}, {{10, 11}, {20, 21}, {30, 31}},
         {{30, 31}, {10, 11}, {20, 21}}},
        {"quad fronts swapped", 4, {2, 1, 0, 0, 3, 4}, {1, 2, 0, 0, 3, 4},
         {{10}, {20}, {30}, {40}}, {{20}, {10}, {30}, {40}}},
        {"quad backs swapped", 4, {1, 2, 0, 0, 3, 4}, {1, 2, 0, 0, 4, 3},
         {{10}, {20}, {30}, {40}}, {{10}, {20}, {40}, {30}}},
        // Present positions beyond the lowest five bits take part (default 5-channel mask).
        {"5.0 reversed", 5, {1, 2, 3, 0, 4, 5}, {5, 4, 3, 0, 2, 1},
         {{10}, {20}, {30}, {40}, {50}}, {{50}, {40}, {30}, {20}, {10}}},
        // And position 7 of the default 7-channel mask.
        {"7.0 reversed", 7, {1, 2, 3, 0, 4, 5, 6, 7}, {7, 6, 5, 0, 4, 3, 2, 1},
         {{10}, {20}, {30}, {40}, {50}, {60}, {70}}, {{70}, {60}, {50}, {40}, {30}, {20}, {10}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.input);
        rig.plan.in_channels = rig.plan.out_channels = row.channels;
        rig.orders(row.in_order, row.out_order);
        rig.plan.reorder_enabled = 1;
        const uint32_t n = static_cast<uint32_t>(row.input[0].size());
        audioconv::mixFrames(rig.plan, rig.block, n);
        EXPECT_EQ(rig.block.count, 1 + n);
        EXPECT_EQ(rig.fresh(row.channels), row.output);
        rig.expectOldFrameKept();
    }
}

struct Gain {
    int i, o;
    double value;
};

TEST(MixStage, MatrixFramesWorkedOutByHand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double two53 = 9007199254740992.0;
    const struct {
        const char* name;
        uint8_t in_channels, out_channels;
        std::vector<Gain> gains;
        Channels input, output;  // output: the first max(in, out) channels afterwards
    } rows[] = {
        // Channel 1 is not an output and keeps its input.
        {"sum saturates at both ends", 2, 1, {{0, 0, 1.0}, {1, 0, 1.0}},
         {{kMax, kMin, kMax, kMin, 1, -3}, {kMax, kMin, 1, -1, 2, -4}},
         {{kMax, kMin, kMax, kMin, 3, -7}, {kMax, kMin, 1, -1, 2, -4}}},
        {"truncation toward zero", 1, 1, {{0, 0, 0.5}}, {{5, -5, 1, -1, 3, -3}},
         {{2, -2, 0, 0, 1, -1}}},
        // Half a step inside either end truncates; half a step outside saturates.
        {"near the ends", 2, 1, {{0, 0, 1.0}, {1, 0, 0.5}},
         {{kMin, kMin, kMax - 1, kMax}, {1, -1, 1, 1}},
         {{kMin + 1, kMin, kMax - 1, kMax}, {1, -1, 1, 1}}},
        {"mono copied to two outputs", 1, 2, {{0, 0, 1.0}, {0, 1, 1.0}}, {{5, -6, kMin}},
         {{5, -6, kMin}, {5, -6, kMin}}},
        // Every sum of a frame is formed before any channel is written.
        {"channels feeding each other", 2, 2, {{0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 0.5}},
         {{10, -1}, {20, 4}}, {{20, 4}, {20, 1}}},
        // (2^53 + 1) rounds back to 2^53 only when the inputs are added in ascending order.
        {"ascending input order", 3, 1, {{0, 0, two53}, {1, 0, 1.0}, {2, 0, two53}},
         {{1}, {1}, {-1}}, {{0}, {1}, {-1}}},
        // 9 * (1.0 / 3.0) rounds to 3 before the add; a fused multiply-add would give 1 - 2^-53.
        {"each product rounded", 2, 1, {{0, 0, 1.0}, {1, 0, 1.0 / 3.0}}, {{-2}, {9}},
         {{1}, {9}}},
        {"NaN sum gives 0", 2, 1, {{0, 0, nan}, {1, 0, 1.0}}, {{3, 0}, {5, 6}},
         {{0, 0}, {5, 6}}},
        {"infinities", 1, 3, {{0, 0, inf}, {0, 1, -inf}, {0, 2, inf}}, {{1, 0, -1}},
         {{kMax, 0, kMin}, {kMin, 0, kMax}, {kMax, 0, kMin}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.input);
        rig.plan.in_channels = row.in_channels;
        rig.plan.out_channels = row.out_channels;
        rig.plan.mix_enabled = 1;
        for (const Gain& g : row.gains) rig.plan.mix_matrix[g.i][g.o] = g.value;
        const uint32_t n = static_cast<uint32_t>(row.input[0].size());
        audioconv::mixFrames(rig.plan, rig.block, n);
        EXPECT_EQ(rig.block.count, 1 + n);
        EXPECT_EQ(rig.fresh(static_cast<unsigned>(row.output.size())), row.output);
        rig.expectOldFrameKept();
    }
}

TEST(MixStage, MatrixWinsOverReorder) {
    Rig rig({{1}, {2}});
    audioconv::MixPlan& c = rig.plan;
    c.in_channels = c.out_channels = 2;
    rig.orders({1, 2}, {2, 1});
    c.mix_enabled = c.reorder_enabled = 1;
    c.mix_matrix[0][0] = c.mix_matrix[1][1] = 3.0;
    audioconv::mixFrames(c, rig.block, 1);
    EXPECT_EQ(rig.fresh(2), (Channels{{3}, {6}}));
}

// Every mode over several calls: each call converts only its own frames, the count grows by n
// each time (0 included), and the channel configuration is left as it was.
TEST(MixStage, SeveralCallsInEveryMode) {
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        Rig rig({{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}});
        audioconv::MixPlan& c = rig.plan;
        c.in_channels = c.out_channels = 2;
        rig.orders({1, 2}, {2, 1});
        c.reorder_enabled = mode == 1;
        c.mix_enabled = mode == 2;
        if (mode == 2) c.mix_matrix[0][0] = c.mix_matrix[1][1] = 2.0;
        const audioconv::MixPlan before = c;
        for (uint32_t n : {2u, 0u, 3u}) audioconv::mixFrames(c, rig.block, n);
        EXPECT_EQ(rig.block.count, 6u);
        const Channels want[3] = {{{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}},
                                  {{10, 20, 30, 40, 50}, {1, 2, 3, 4, 5}},
                                  {{2, 4, 6, 8, 10}, {20, 40, 60, 80, 100}}};
        EXPECT_EQ(rig.fresh(2), want[mode]);
        rig.expectOldFrameKept();
        EXPECT_EQ(c.mix_enabled, before.mix_enabled);
        EXPECT_EQ(c.reorder_enabled, before.reorder_enabled);
        EXPECT_EQ(std::memcmp(before.mix_matrix, c.mix_matrix, sizeof c.mix_matrix), 0);
        EXPECT_EQ(std::memcmp(before.in_order, c.in_order, sizeof c.in_order), 0);
        EXPECT_EQ(std::memcmp(before.out_order, c.out_order, sizeof c.out_order), 0);
    }
}

// Every pair of channel counts over a run that crosses the stage's frame blocks: each output is
// the straightforward per-frame sum (ascending inputs, each product rounded, then saturated and
// truncated), with matrices that mix ordinary gains, huge ones, infinities and NaN.
TEST(MixStage, LongRunsMatchThePerFrameSum) {
    const double specials[] = {0.0, 1.0, -0.5, 1e300, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    uint64_t x = 0x9E3779B97F4A7C15u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    const uint32_t n = 150;
    for (uint8_t in = 1; in <= audioconv::kMaxChannels; ++in) {
        for (uint8_t out = 1; out <= audioconv::kMaxChannels; ++out) {
            SCOPED_TRACE(testing::Message() << int{in} << " -> " << int{out});
            Channels input(audioconv::kMaxChannels, std::vector<int32_t>(n));
            for (auto& channel : input)
                for (int32_t& v : channel) {
                    const uint64_t r = next();
                    v = r % 8 == 0 ? (r % 16 == 0 ? kMax : kMin) : static_cast<int32_t>(r >> 32);
                }
            Rig rig(input);
            audioconv::MixPlan& c = rig.plan;
            c.in_channels = in;
            c.out_channels = out;
            c.mix_enabled = 1;
            for (auto& row : c.mix_matrix)
                for (double& m : row) {
                    const uint64_t r = next();
                    m = r % 16 == 0 ? specials[(r >> 8) % 6]
                                    : static_cast<double>(static_cast<int64_t>(r >> 11)) /
                                          4503599627370496.0 - 1.0;
                }
            Channels want = input;
            for (uint32_t f = 0; f < n; ++f) {
                for (unsigned o = 0; o < out; ++o) {
                    double acc = 0.0;
                    for (unsigned i = 0; i < in; ++i) {
                        const double product = static_cast<double>(input[i][f]) * c.mix_matrix[i][o];
                        acc = acc + product;
                    }
                    want[o][f] = std::isnan(acc)            ? 0
                                 : acc >= 2147483647.0      ? kMax
                                 : acc <= -2147483648.0     ? kMin
                                                            : static_cast<int32_t>(acc);
                }
            }
            audioconv::mixFrames(c, rig.block, n);
            ASSERT_EQ(rig.fresh(audioconv::kMaxChannels), want);
            rig.expectOldFrameKept();
        }
    }
}

}  // namespace
