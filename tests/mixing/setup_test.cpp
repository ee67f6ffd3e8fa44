// SPDX-License-Identifier: BSD-2-Clause
// Channel set-up: position tables from masks, the permutation of a position matrix into channel
// order, and the mode and matrix an instance gets at creation.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "api/converter.h"
#include "audio_converter.h"
#include "mixing/mixing.h"
#include "recording_host.h"

namespace {

using Table = std::array<uint8_t, 8>;

// Set bits among the low eight are numbered in ascending order from 1, and a position whose bit is
// clear holds 0. Mask 0x33 has bits 0, 1, 4 and 5, so positions 4 and 5 get channels 3 and 4.
TEST(Positions, FromMask) {
    const struct {
        uint32_t mask;
        Table table;
    } rows[] = {
        {0x01, {1, 0, 0, 0, 0, 0, 0, 0}}, {0x03, {1, 2, 0, 0, 0, 0, 0, 0}},
        {0x07, {1, 2, 3, 0, 0, 0, 0, 0}}, {0x33, {1, 2, 0, 0, 3, 4, 0, 0}},
        {0x37, {1, 2, 3, 0, 4, 5, 0, 0}}, {0x3F, {1, 2, 3, 4, 5, 6, 0, 0}},
        {0xF7, {1, 2, 3, 0, 4, 5, 6, 7}}, {0xFF, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x0C, {0, 0, 1, 2, 0, 0, 0, 0}}, {0x80, {0, 0, 0, 0, 0, 0, 0, 1}},
        {0xFFFFFF03, {1, 2, 0, 0, 0, 0, 0, 0}},  // bits above 7 name no position
    };
    for (const auto& row : rows) {
        Table table;
        // The filler equals no expected entry, so a position left unwritten shows as a mismatch;
        // absent positions must be written as 0.
        table.fill(0xEE);
        audioconv::positionsFromMask(row.mask, table.data());
        EXPECT_EQ(table, row.table) << std::hex << row.mask;
    }
}

// The matrix is rewritten in place: indexed by input and output position before the call, by input
// and output channel (counted from 0) after it.
TEST(Positions, PermuteMovesValuesToChannelsAndDropsAbsentPositions) {
    double m[8][8];
    // Every cell gets a distinct nonzero value, so a result tells which cell it came from, and 0
    // can only mean cleared.
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) m[a][b] = 10 * a + b + 1;
    // Input: position 0 on channel 2, position 5 on channel 1; output: position 7 on channel 1,
    // position 1 on channel 2. 0xFF and 0x80 are negative as signed bytes, hence absent.
    const Table in = {2, 0xFF, 0, 0x80, 0, 1, 0, 0};
    const Table out = {0, 2, 0x80, 0, 0, 0, 0xFF, 1};
    audioconv::permuteMatrix(m, in.data(), out.data());
    // Two input and two output positions are present, so four cells survive; the other sixty must
    // be cleared of their old position values.
    double want[8][8] = {};
    // Input position 0 is on channel 2, hence row 1; output position 7 is on channel 1, hence
    // column 0. The cell takes the old [0][7], which is 8.
    want[1][0] = 10 * 0 + 7 + 1;  // [0][7]
    want[1][1] = 10 * 0 + 1 + 1;  // [0][1]
    want[0][0] = 10 * 5 + 7 + 1;  // [5][7]
    want[0][1] = 10 * 5 + 1 + 1;  // [5][1]
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) EXPECT_EQ(m[i][j], want[i][j]) << i << "," << j;
}

// Validation keeps every entry within the channel count; one above eight could only come from a
// direct caller, and is dropped instead of being written outside the matrix.
TEST(Positions, PermuteDropsEntriesBeyondEightChannels) {
    double m[8][8];
    // With ones everywhere, an entry kept by mistake shows up wherever it lands inside the matrix.
    for (auto& row : m)
        for (double& v : row) v = 1.0;
    // 9 and 0x7F are positive even as signed bytes, so a sign check alone would let them through;
    // 9 would mean row 8, one past the end. Only input position 1 and output position 0 are valid,
    // both on channel 1, so just [0][0] stays 1.
    const Table in = {9, 1, 0x7F, 0, 0, 0, 0, 0};
    const Table out = {1, 9, 0, 0, 0, 0, 0, 0};
    audioconv::permuteMatrix(m, in.data(), out.data());
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) EXPECT_EQ(m[i][j], (i == 0 && j == 0) ? 1.0 : 0.0);
}

// In SetupCase::custom the same pair holds an input and an output position instead of channels.
struct Entry {
    int i, j;  // channels
    double value;
};

struct SetupCase {
    const char* name;
    uint8_t in_channels, out_channels;
    uint32_t in_mask, out_mask;
    const uint8_t* custom_in;   // null: derived from the mask
    const uint8_t* custom_out;  // null: derived from the mask
    std::vector<Entry> custom;  // position matrix values; empty: no custom matrix
    // The expected mode flags; both 0 means pass-through.
    uint8_t mix, reorder;
    Table in_order, out_order;  // as the instance holds them afterwards
    std::vector<Entry> matrix;  // the channel matrix; the rest is 0
};

// Builds an instance from the input half of a row; the expected half is not read. The caller
// checks for null and releases the result with audioConverterFree.
AudioConverter* create(const SetupCase& c) {
    AudioConverterSettings s = testing_host::makeSettings(c.in_channels, 16, AUDIO_CONVERTER_PCM,
                                                          48000);
    s.out_channels = c.out_channels;
    s.in_channel_mask = c.in_mask;
    s.out_channel_mask = c.out_mask;
    // The flag must go with the table, and all 8 bytes are copied, so a custom table needs eight
    // entries.
    if (c.custom_in != nullptr) {
        s.use_custom_in_order = 1;
        std::memcpy(s.in_order, c.custom_in, 8);
    }
    if (c.custom_out != nullptr) {
        s.use_custom_out_order = 1;
        std::memcpy(s.out_order, c.custom_out, 8);
    }
    if (!c.custom.empty()) {
        s.use_custom_matrix = 1;
        // The settings hold the matrix flat, by input position and then output position: {5, 1}
        // goes to index 41.
        for (const Entry& e : c.custom) s.custom_matrix[8 * e.i + e.j] = e.value;
    }
    return audioConverterNew(nullptr, &s);
}

// The rows show how the mode is chosen: a custom matrix or differing masks mix, equal masks with
// differing tables reorder, and equal masks with equal tables pass through. The matrix stays all
// zero unless mixing is on.
TEST(Setup, ModeTablesAndMatrixAtCreation) {
    // Entries not listed are 0, so positions 2 to 7 are absent here.
    static const uint8_t k21[8] = {2, 1};
    static const uint8_t kQuad[8] = {1, 2, 0, 0, 3, 4};
    static const uint8_t kQuadBacksSwapped[8] = {1, 2, 0, 0, 4, 3};
    static const uint8_t kFrontsSwapped[8] = {2, 1, 0, 0, 3, 4};
    // It covers all eight positions, yet the stereo rows using it expect two entries, because
    // those of absent positions are dropped.
    const std::vector<Entry> identity = {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0},
                                         {4, 4, 1.0}, {5, 5, 1.0}, {6, 6, 1.0}, {7, 7, 1.0}};
    const Table t12 = {1, 2}, t21 = {2, 1};
    // With swapped input, position 0 sits on channel 2, so the identity's [0][0] lands in [1][0].
    // With mask 0x30, position 4 is channel 1, so {4, 0} becomes [0][0], while {0, 0, 9.0} is
    // dropped. Masks 0x103 and 0x003 give equal tables but still mix, since the whole masks count.
    const SetupCase rows[] = {
        {"equal masks: pass-through", 2, 2, 0x03, 0x03, nullptr, nullptr, {}, 0, 0, t12, t12, {}},
        {"custom output order: reorder", 2, 2, 0x03, 0x03, nullptr, k21, {}, 0, 1, t12, t21, {}},
        {"quad backs swapped: reorder", 4, 4, 0x33, 0x33, kQuad, kQuadBacksSwapped, {}, 0, 1,
         {1, 2, 0, 0, 3, 4}, {1, 2, 0, 0, 4, 3}, {}},
        {"quad fronts swapped on input: reorder", 4, 4, 0x33, 0x33, kFrontsSwapped, nullptr, {},
         0, 1, {2, 1, 0, 0, 3, 4}, {1, 2, 0, 0, 3, 4}, {}},
        {"custom table equal to the derived one: pass-through", 4, 4, 0x33, 0x33, kQuad,
         nullptr, {}, 0, 0, {1, 2, 0, 0, 3, 4}, {1, 2, 0, 0, 3, 4}, {}},
        {"positions 2 and 3", 2, 2, 0x0C, 0x0C, nullptr, nullptr, {}, 0, 0, {0, 0, 1, 2},
         {0, 0, 1, 2}, {}},
        {"custom identity still mixes", 2, 2, 0x03, 0x03, nullptr, nullptr, identity, 1, 0, t12,
         t12, {{0, 0, 1.0}, {1, 1, 1.0}}},
        {"custom identity over swapped input swaps", 2, 2, 0x03, 0x03, k21, nullptr, identity, 1,
         0, t21, t12, {{1, 0, 1.0}, {0, 1, 1.0}}},
        {"custom value of an absent input position is dropped", 2, 2, 0x03, 0x03, nullptr,
         nullptr, {{0, 0, 0.5}, {1, 1, 0.25}, {7, 0, 3.0}, {0, 7, 3.0}}, 1, 0, t12, t12,
         {{0, 0, 0.5}, {1, 1, 0.25}}},
        {"custom matrix replaces the built-in one", 6, 2, 0x3F, 0x03, nullptr, nullptr,
         {{0, 0, 1.0}, {5, 1, 0.25}, {3, 0, -2.0}}, 1, 0, {1, 2, 3, 4, 5, 6}, t12,
         {{0, 0, 1.0}, {5, 1, 0.25}, {3, 0, -2.0}}},
        {"custom matrix on positions 4 and 5", 2, 2, 0x30, 0x03, nullptr, nullptr,
         {{4, 0, 0.5}, {5, 1, 0.75}, {4, 1, 0.125}, {0, 0, 9.0}}, 1, 0, {0, 0, 0, 0, 1, 2}, t12,
         {{0, 0, 0.5}, {1, 1, 0.75}, {0, 1, 0.125}}},
        {"masks differing above bit 7 mix", 2, 2, 0x103, 0x003, nullptr, nullptr, {}, 1, 0, t12,
         t12, {{0, 0, 1.0}, {1, 1, 1.0}}},
    };
    for (const SetupCase& c : rows) {
        SCOPED_TRACE(c.name);
        AudioConverter* conv = create(c);
        ASSERT_NE(conv, nullptr);
        EXPECT_EQ(conv->mixing.mix_enabled, c.mix);
        EXPECT_EQ(conv->mixing.reorder_enabled, c.reorder);
        Table in_order, out_order;
        std::memcpy(in_order.data(), conv->settings.in_order, 8);
        std::memcpy(out_order.data(), conv->settings.out_order, 8);
        EXPECT_EQ(in_order, c.in_order);
        EXPECT_EQ(out_order, c.out_order);
        // All 64 cells are compared, so rows and columns beyond the channel counts must be 0.
        // Custom values must arrive exactly as given, with no scaling.
        double want[8][8] = {};
        for (const Entry& e : c.matrix) want[e.i][e.j] = e.value;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                EXPECT_EQ(conv->mixing.mix_matrix[i][j], want[i][j]) << i << "," << j;
        audioConverterFree(conv);
    }
}

// Differing masks without a custom matrix: the built-in position matrix, moved into channel
// order. in_positions[i] is the position that input channel i carries, likewise for the output.
TEST(Setup, BuiltInMatrixInChannelOrder) {
    static const uint8_t k21[8] = {2, 1};
    // Position 0 is on channel 6 and position 5 on channel 1, hence the descending in_positions of
    // its row.
    static const uint8_t kReversed51[8] = {6, 5, 4, 3, 2, 1};
    const struct {
        const char* name;
        uint8_t in_channels, out_channels;
        uint32_t in_mask, out_mask;
        const uint8_t* custom_in;
        const uint8_t* custom_out;
        // Positions count from 0, and each list needs one entry per channel, as it is indexed
        // without a check below.
        std::vector<int> in_positions, out_positions;
    } rows[] = {
        {"5.1 to stereo", 6, 2, 0x3F, 0x03, nullptr, nullptr, {0, 1, 2, 3, 4, 5}, {0, 1}},
        {"5.0 to quad", 5, 4, 0x37, 0x33, nullptr, nullptr, {0, 1, 2, 4, 5}, {0, 1, 4, 5}},
        {"7.0 to 5.1", 7, 6, 0xF7, 0x3F, nullptr, nullptr, {0, 1, 2, 4, 5, 6, 7},
         {0, 1, 2, 3, 4, 5}},
        {"reversed 5.1 to swapped stereo", 6, 2, 0x3F, 0x03, kReversed51, k21,
         {5, 4, 3, 2, 1, 0}, {1, 0}},
        {"mono to stereo", 1, 2, 0x01, 0x03, nullptr, nullptr, {0}, {0, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The empty custom list is what selects the built-in matrix. The fields after it only fill
        // the struct; this test states its expectations itself.
        SetupCase c{row.name, row.in_channels, row.out_channels, row.in_mask, row.out_mask,
                    row.custom_in, row.custom_out, {}, 1, 0, {}, {}, {}};
        AudioConverter* conv = create(c);
        ASSERT_NE(conv, nullptr);
        EXPECT_EQ(conv->mixing.mix_enabled, 1);
        EXPECT_EQ(conv->mixing.reorder_enabled, 0);
        double built[8][8];
        // The reference comes from the same builder, so this test checks where the gains end up,
        // not their values.
        audioconv::buildDefaultMatrix(built, conv->settings);
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                const bool present = i < row.in_channels && j < row.out_channels;
                // For 5.0 to quad, cell [3][2] is input position 4 to output position 4, so it
                // must equal built[4][4]. Testing present first keeps the position lists from
                // being indexed past their ends.
                const double want = present ? built[row.in_positions[i]][row.out_positions[j]]
                                            : 0.0;
                EXPECT_EQ(conv->mixing.mix_matrix[i][j], want) << i << "," << j;
            }
        }
        // The EXPECT checks above do not leave the loop, so the instance is released even after a
        // mismatch.
        audioConverterFree(conv);
    }
}

}  // namespace
