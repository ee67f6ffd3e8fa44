// SPDX-License-Identifier: BSD-2-Clause
#include "layout.h"

#include <sndfile.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tool_error.h"

namespace tool {
namespace {

// Translates between the ways a speaker layout is written: text from the user, libsndfile channel
// maps, and the tool's own mask, order and mix matrix. One index ties them together: position k is
// bit k of a mask, element k of an Order and entry k of this table. An Order element holds a
// channel number counted from 1, or 0 for a position without a channel. The parsers throw
// ToolError on bad text, while orderProblem and layoutFromChannelMap hand back a description and
// leave the reaction to the caller.
const char* const kPositionNames[8] = {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"};

struct NamedMask {
    const char* name;
    uint32_t mask;
};
// maskName takes the first match, so the order counts where masks repeat: 0x33 is reported as
// "quad", though "4.0" is understood too.
const NamedMask kNamedMasks[] = {
    {"mono", 0x01}, {"stereo", 0x03}, {"2.1", 0x0B}, {"3.0", 0x07}, {"quad", 0x33},
    {"4.0", 0x33},  {"5.0", 0x37},    {"5.1", 0x3F}, {"7.0", 0xF7}, {"7.1", 0xFF},
};

std::string lower(std::string s) {
    // The cast matters because tolower is undefined for negative values, which a plain char may
    // hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Accepts a whole string as one number up to max, leaving *out alone on failure. Base 0 means that
// 63, 0x3F and 077 all give 63.
bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long* out) {
    // strtoull would take a minus sign and wrap the value round, so signs are turned away first.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

// Each entry has as many bits set as its index, so the mask fits the channel count: 5 gives 0x37,
// five positions without LFE. Zero or more than eight channels give 0, no layout.
uint32_t defaultMask(unsigned channels) {
    static const uint32_t kDefaults[9] = {0, 0x01, 0x03, 0x07, 0x33, 0x37, 0x3F, 0xF7, 0xFF};
    return channels <= 8 ? kDefaults[channels] : 0;
}

// Bits above the eight positions do not count: 0x103 gives 2.
unsigned countPositions(uint32_t mask) { return std::popcount(mask & 0xFFu); }

std::string describeMask(uint32_t mask) {
    std::string text;
    for (unsigned k = 0; k < 8; ++k) {
        if ((mask >> k & 1u) == 0) continue;
        if (!text.empty()) text += ' ';
        text += kPositionNames[k];
    }
    return text;
}

std::string maskName(uint32_t mask) {
    for (const NamedMask& n : kNamedMasks) {
        if (n.mask == mask) return n.name;
    }
    return "";
}

// Tries the layout names, then a number, then a list of positions; case and outer blanks are
// ignored. "fl+fr+lfe" sets bits 0, 1 and 3, giving 0x0B. A number may have bits beyond the eight
// positions, which are passed through unchecked.
uint32_t parseMask(const std::string& given) {
    const std::string text = lower(trim(given));
    for (const NamedMask& n : kNamedMasks) {
        if (text == n.name) return n.mask;
    }
    unsigned long long number = 0;
    if (parseUnsigned(text, 0xFFFFFFFFull, &number)) return static_cast<uint32_t>(number);
    // FL+FR+LFE
    uint32_t mask = 0;
    std::stringstream parts(text);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, '+')) {
        bool found = false;
        for (unsigned k = 0; k < 8; ++k) {
            if (lower(kPositionNames[k]) == trim(part)) {
                // Or-ing makes a repeated position harmless.
                mask |= 1u << k;
                found = true;
            }
        }
        if (!found) {
            throw ToolError(kExitUsage, "unknown channel mask '" + given +
                                            "' (use a number such as 0x3F, a name such as 5.1, "
                                            "or positions such as FL+FR+LFE)");
        }
        any = true;
    }
    if (!any) throw ToolError(kExitUsage, "empty channel mask");
    return mask;
}

// Reads the channel for position 0, then position 1 and so on; positions not given stay 0. "2,1"
// puts channel 2 at FL and channel 1 at FR. Only the range is checked here; orderProblem compares
// the result with a mask and a channel count.
Order parseOrder(const std::string& text) {
    Order order{};
    std::stringstream parts(text);
    std::string part;
    unsigned k = 0;
    while (std::getline(parts, part, ',')) {
        unsigned long long v = 0;
        // Testing k first stops a ninth entry before it is written past the array.
        if (k == 8 || !parseUnsigned(trim(part), 8, &v)) {
            throw ToolError(kExitUsage, "bad channel order '" + text +
                                            "': give up to eight channel numbers 0 to 8, "
                                            "one per speaker position, such as 2,1");
        }
        order[k++] = static_cast<uint8_t>(v);
    }
    if (k == 0) throw ToolError(kExitUsage, "empty channel order");
    return order;
}

// Numbers the channels in ascending bit order: 0x33 gives 1, 2, 0, 0, 3, 4, 0, 0.
Order orderFromMask(uint32_t mask) {
    Order order{};
    uint8_t next = 1;
    for (unsigned k = 0; k < 8; ++k) {
        if (mask >> k & 1u) order[k] = next++;
    }
    return order;
}

// Reports the first conflict found, going up the positions, or nothing when the order fits. A
// channel that no position uses is not a conflict: mask 0x03 with order 1,2 passes for three
// channels.
std::optional<std::string> orderProblem(const Order& order, uint32_t mask, unsigned channels) {
    for (unsigned k = 0; k < 8; ++k) {
        const unsigned p = order[k];
        const bool present = (mask >> k & 1u) != 0;
        const std::string where = "position " + std::to_string(k) + " (" + kPositionNames[k] + ")";
        if (present && p == 0) return where + " is in the mask but has no channel";
        if (!present && p != 0)
            return where + " is not in the mask but has channel " + std::to_string(p);
        if (p > channels) {
            return where + " has channel " + std::to_string(p) + ", but there are only " +
                   std::to_string(channels) + " channels";
        }
        for (unsigned j = 0; j < k; ++j) {
            // Absent positions all hold 0, which must not count as a duplicate.
            if (p != 0 && order[j] == p) {
                return "channel " + std::to_string(p) + " is given to two positions";
            }
        }
    }
    return std::nullopt;
}

// Fills the matrix row by row, with gain c of row r at 8 * r + c; rows not given stay zero. The
// two-row example in the error message below sets elements 0 and 9 to 1.
Matrix parseMatrix(const std::string& text) {
    Matrix matrix{};
    std::string cleaned;
    // Strip comments line by line, then treat ';' and new lines alike as row ends.
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        // Cutting the comment before rows are split keeps a ';' inside it from starting a row.
        if (hash != std::string::npos) line.erase(hash);
        cleaned += line + ';';
    }
    std::stringstream rows(cleaned);
    std::string row;
    unsigned r = 0;
    while (std::getline(rows, row, ';')) {
        for (char& c : row) {
            if (c == ',' || c == '\t') c = ' ';
        }
        // Blank rows are not counted, so row numbers in messages refer to rows with gains.
        if (trim(row).empty()) continue;
        if (r == 8) throw ToolError(kExitUsage, "a matrix has at most eight rows");
        std::stringstream gains(row);
        std::string gain;
        unsigned c = 0;
        while (gains >> gain) {
            char* end = nullptr;
            errno = 0;
            const double v = std::strtod(gain.c_str(), &end);
            // strtod also reads "inf" and "nan", hence the finite test; errno catches values out
            // of range.
            if (errno != 0 || *end != '\0' || !std::isfinite(v)) {
                throw ToolError(kExitUsage,
                                "bad gain '" + gain + "' in matrix row " + std::to_string(r + 1));
            }
            // Without the bound, a ninth gain would land in the next row, or past the end in the
            // last one.
            if (c < 8) matrix[8 * r + c] = v;
            ++c;  // gains past the eighth are counted, so the row is refused below
        }
        if (c != 8) {
            throw ToolError(kExitUsage, "matrix row " + std::to_string(r + 1) + " has " +
                                            std::to_string(c) +
                                            " gains; a row holds exactly eight (one per output "
                                            "position)");
        }
        ++r;
    }
    if (r == 0) {
        throw ToolError(kExitUsage,
                        "empty matrix: give up to eight rows of eight gains, such as "
                        "'1 0 0 0 0 0 0 0; 0 1 0 0 0 0 0 0'");
    }
    return matrix;
}

// An unreadable file fails as an input error, bad contents as a usage error from parseMatrix. An
// empty file ends there as an empty matrix.
Matrix loadMatrixFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw ToolError(kExitInput, "cannot read matrix file '" + path + "'");
    std::stringstream text;
    text << file.rdbuf();
    return parseMatrix(text.str());
}

namespace {

// Returns the position for a libsndfile speaker, or -1 if it has none. The pair beside the centre
// borrows the side positions 6 and 7, but only in a file without side speakers of its own.
int positionOfSpeaker(int speaker, bool has_side_pair) {
    switch (speaker) {
        case SF_CHANNEL_MAP_MONO:  // the library's single channel sits at position 0
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
            return 0;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
            return 1;
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
            return 2;
        case SF_CHANNEL_MAP_LFE:
            return 3;
        case SF_CHANNEL_MAP_REAR_LEFT:
            return 4;
        case SF_CHANNEL_MAP_REAR_RIGHT:
            return 5;
        case SF_CHANNEL_MAP_SIDE_LEFT:
            return 6;
        case SF_CHANNEL_MAP_SIDE_RIGHT:
            return 7;
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
            return has_side_pair ? -1 : 6;
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
            return has_side_pair ? -1 : 7;
        default:
            return -1;
    }
}

// Called for speakers that positionOfSpeaker turned down, so the ones with a position need no name
// here.
const char* speakerName(int speaker) {
    switch (speaker) {
        case SF_CHANNEL_MAP_REAR_CENTER:
            return "back centre";
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
            return "front left of centre";
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
            return "front right of centre";
        case SF_CHANNEL_MAP_TOP_CENTER:
            return "top centre";
        case SF_CHANNEL_MAP_INVALID:
            return "an unnamed speaker";
        default:
            return "a top or ambisonic speaker";
    }
}

}  // namespace

// Checks only that the values lie in libsndfile's range. SF_CHANNEL_MAP_INVALID passes, as does an
// empty map; layoutFromChannelMap refuses the former with a message.
bool channelMapNamesSpeakers(const std::vector<int>& map) {
    for (int s : map) {
        if (s < SF_CHANNEL_MAP_INVALID || s >= SF_CHANNEL_MAP_MAX) return false;
    }
    return true;
}

// Builds mask and order from the speaker of each channel; *problem is written only when nothing is
// returned. Speakers FL, FR, BL, BR, FC, LFE give mask 0x3F and order 1, 2, 5, 6, 3, 4, 0, 0.
std::optional<FileLayout> layoutFromChannelMap(const std::vector<int>& map, std::string* problem) {
    bool has_side_pair = false;
    // Needs a pass of its own, because a side speaker may come after the channels whose position
    // depends on it.
    for (int s : map) {
        if (s == SF_CHANNEL_MAP_SIDE_LEFT || s == SF_CHANNEL_MAP_SIDE_RIGHT) has_side_pair = true;
    }
    FileLayout layout;
    int last = -1;
    for (size_t ch = 0; ch < map.size(); ++ch) {
        const int position = positionOfSpeaker(map[ch], has_side_pair);
        if (position < 0) {
            *problem = std::string("channel ") + std::to_string(ch + 1) + " is for " +
                       speakerName(map[ch]) +
                       ", which has no place among the eight positions; give the layout with "
                       "--in-mask";
            return std::nullopt;
        }
        // Different speakers can share a position, such as MONO and FRONT_LEFT, and an order has
        // room for one channel in each.
        if (layout.mask >> position & 1u) {
            *problem = "two channels of the file map to position " +
                       std::string(kPositionNames[position]) + "; give the layout with --in-mask";
            return std::nullopt;
        }
        layout.mask |= 1u << position;
        layout.order[static_cast<size_t>(position)] = static_cast<uint8_t>(ch + 1);
        // A step back to a lower position means the channels are not in mask order; in the example
        // above, FC (2) follows BR (5).
        if (position < last) layout.custom_order = true;
        last = position;
    }
    return layout;
}

// Goes the other way, from positions to a speaker per channel: mask 0x03 with order 2,1 gives
// RIGHT, LEFT. Channels that no position claims stay SF_CHANNEL_MAP_INVALID.
std::vector<int> channelMapFromLayout(uint32_t mask, const Order& order, unsigned channels) {
    // libsndfile names WAVE's first three speakers LEFT, RIGHT and CENTER (not FRONT_...) when it
    // turns a channel map into a WAVE channel mask.
    static const int kSpeakers[8] = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,
                                     SF_CHANNEL_MAP_CENTER,    SF_CHANNEL_MAP_LFE,
                                     SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
                                     SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    std::vector<int> map(channels, SF_CHANNEL_MAP_INVALID);
    for (unsigned k = 0; k < 8; ++k) {
        // The range test keeps the index below inside the map, as 0 or a number above channels
        // would fall outside it.
        if ((mask >> k & 1u) && order[k] >= 1 && order[k] <= channels) {
            map[order[k] - 1u] = kSpeakers[k];
        }
    }
    return map;
}

}  // namespace tool
