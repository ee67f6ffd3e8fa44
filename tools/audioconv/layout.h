// SPDX-License-Identifier: BSD-2-Clause
// Channel layouts on the command line and in files: masks of the library's eight speaker
// positions, custom orders, matrices, and the mapping to and from file channel maps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

using Order = std::array<uint8_t, 8>;   // entry k: 1-based channel of position k, 0 absent
using Matrix = std::array<double, 64>;  // [8a + b]: gain from input position a to output b

// The library's default mask for a channel count (1 to 8).
uint32_t defaultMask(unsigned channels);
unsigned countPositions(uint32_t mask);  // set bits among bits 0 to 7
// "FL FR FC" style list of the positions of a mask.
std::string describeMask(uint32_t mask);
// "stereo", "5.1" ... when the mask has a common name, else empty.
std::string maskName(uint32_t mask);

// A mask given as a name (mono, stereo, 2.1, 3.0, quad, 5.0, 5.1, 7.0, 7.1), as a list of
// position names joined by '+' (FL+FR+LFE) or as a number (0x3F, 63). Throws on anything else.
uint32_t parseMask(const std::string& text);

// "2,1" -> {2, 1, 0, 0, 0, 0, 0, 0}. Up to eight entries, each 0 to 8.
Order parseOrder(const std::string& text);
// The positions in ascending order carried by channels 1, 2, ... (the library's own rule).
Order orderFromMask(uint32_t mask);
// Why a custom order cannot go with a mask and channel count, or nothing when it can. The library
// refuses such an order without a message; the tool explains it.
std::optional<std::string> orderProblem(const Order& order, uint32_t mask, unsigned channels);

// Rows of eight gains; rows separated by ';' or new lines, gains by ',' or blanks; '#' starts a
// comment. At most eight rows; missing rows are zero.
Matrix parseMatrix(const std::string& text);
Matrix loadMatrixFile(const std::string& path);

// Channel maps of libsndfile (SF_CHANNEL_MAP_* per channel) <-> positions. Positions 0 to 5 are
// WAVE's first six speakers; 6 and 7 are the side pair, or the front left/right of centre pair
// when a file has no side pair.
struct FileLayout {
    uint32_t mask = 0;
    Order order{};
    bool custom_order = false;  // the file's channels are not in ascending position order
};
// True when every entry is one of libsndfile's SF_CHANNEL_MAP_* values. A map with other values
// (a reader that filled it from nothing) describes no layout at all.
bool channelMapNamesSpeakers(const std::vector<int>& map);
// The layout of a map of SF_CHANNEL_MAP_* values, or nothing, with *problem saying why, when the
// map names a speaker that has no position or gives two channels the same position.
std::optional<FileLayout> layoutFromChannelMap(const std::vector<int>& map, std::string* problem);
std::vector<int> channelMapFromLayout(uint32_t mask, const Order& order, unsigned channels);

}  // namespace tool
