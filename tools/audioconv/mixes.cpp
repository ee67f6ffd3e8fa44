// SPDX-License-Identifier: BSD-2-Clause
#include "mixes.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "tool_error.h"

namespace tool {
namespace {

constexpr double kHalfPower = 0.7071067811865476;  // -3 dB, the square root of one half
// Twice kHalfPower, or +3 dB.
constexpr double kSqrtTwo = 1.4142135623730951;

// The shift binds tighter than the &, so this reads (mask >> position) & 1.
bool has(uint32_t mask, unsigned position) { return (mask >> position & 1u) != 0; }
// The groups used below are 0x07 for the three fronts, 0x30 for the back pair, 0xC0 for the side
// pair and 0xFF for all eight positions.
unsigned countOf(uint32_t mask, uint32_t group) { return std::popcount(mask & group); }
// Returns a reference so that rules can assign through it. Rows are inputs and columns outputs,
// and both indexes must be below 8.
double& at(Matrix& m, unsigned from, unsigned to) { return m[8 * from + to]; }

// Largest sum of absolute gains reaching one output position.
double largestColumnSum(const Matrix& m) {
    double largest = 0.0;
    for (unsigned b = 0; b < 8; ++b) {
        double sum = 0.0;
        // Absolute values, because inputs of opposite sign can make negative gains add up as well.
        // The sum is the highest level the output can reach when every input is at full scale.
        for (unsigned a = 0; a < 8; ++a) sum = sum + std::fabs(m[8 * a + b]);
        largest = std::fmax(largest, sum);
    }
    return largest;
}

void scale(Matrix& m, double factor) {
    for (double& v : m) v = v * factor;
}

// One pair (positions p and p + 1) of the library's general rules, by its counts in and out.
void pairRule(Matrix& m, unsigned p, unsigned count_in, unsigned count_out) {
    // Only these four combinations write anything. With equal counts in and out the diagonal set
    // by the caller stands.
    if (count_in == 2 && count_out == 0) {
        at(m, p, 0) = 1.0;
        at(m, p + 1, 1) = 1.0;
    } else if (count_in == 2 && count_out == 1) {
        // Overwrites the 1.0 that the diagonal may already hold at (p, p), so the caller must fill
        // the diagonal first.
        at(m, p, p) = kHalfPower;
        at(m, p + 1, p) = kHalfPower;
    } else if (count_in == 1 && count_out == 0) {
        at(m, p, 0) = kHalfPower;
        at(m, p, 1) = kHalfPower;
    } else if (count_in == 1 && count_out == 2) {
        // Half the power goes to each output: 0.7071 squared, twice, is 1.
        at(m, p, p) = kHalfPower;
        at(m, p, p + 1) = kHalfPower;
    }
}

std::string gainText(double gain) {
    char text[32];
    // A factor of 0.5 prints as "-6.02 dB" and 1.0 as "+0.00 dB". The gain must be above zero for
    // the logarithm to be finite.
    std::snprintf(text, sizeof text, "%+.2f dB", 20.0 * std::log10(gain));
    return text;
}

}  // namespace

MixFamily parseMixFamily(const std::string& name) {
    if (name == "standard") return MixFamily::kStandard;
    if (name == "library") return MixFamily::kLibrary;
    throw ToolError(kExitUsage, "unknown mix '" + name + "' (standard, library)");
}

// Builds the matrix in layers: the diagonal, then rules chosen by the output layout, then the
// low-frequency position, then a common scaling. Later layers overwrite cells of earlier ones, so
// their order is part of the result.
Matrix libraryMatrix(uint32_t in_mask, uint32_t out_mask, unsigned in_channels) {
    Matrix m{};
    const uint32_t in = in_mask & 0xFFu;
    const uint32_t out = out_mask & 0xFFu;
    for (unsigned k = 0; k < 8; ++k) {
        if (has(in, k) && has(out, k)) at(m, k, k) = 1.0;
    }
    const unsigned f_in = countOf(in, 0x07), f_out = countOf(out, 0x07);
    const unsigned a_in = countOf(in, 0x30), a_out = countOf(out, 0x30);
    const unsigned b_in = countOf(in, 0xC0), b_out = countOf(out, 0xC0);
    // The low-frequency bit is ignored when choosing the case, so 2.1 (0x0B) follows the stereo
    // rules like 0x03.
    const uint32_t case_mask = out & ~0x08u;
    if (case_mask == 0x03) {  // stereo: surrounds enter the left with negative sign
        if (f_in != 2) at(m, 2, 0) = at(m, 2, 1) = kHalfPower;
        // Runs once for the back pair and once for the side pair. A count of 1 fills only the row
        // of the pair's first position.
        for (const auto& [p, count] : {std::pair{4u, a_in}, std::pair{6u, b_in}}) {
            if (count >= 1) {
                at(m, p, 0) = -kHalfPower;
                at(m, p, 1) = kHalfPower;
            }
            if (count == 2) {
                at(m, p + 1, 0) = -kHalfPower;
                at(m, p + 1, 1) = kHalfPower;
            }
        }
    } else if (case_mask == 0x04) {  // centre only
        if (f_in != 1) {
            at(m, 0, 2) = at(m, 1, 2) = kHalfPower;
            // Replaces the diagonal's 1.0. For 3.0 to centre the column is 0.7071 + 0.7071 +
            // 1.4142 = 2.8284, which the final scaling turns into 0.25, 0.25 and 0.5.
            if (f_in == 3) at(m, 2, 2) = kSqrtTwo;
        }
        for (const auto& [p, count] : {std::pair{4u, a_in}, std::pair{6u, b_in}}) {
            if (count >= 1) at(m, p, 2) = kHalfPower;
            if (count == 2) at(m, p + 1, 2) = kHalfPower;
        }
    } else {
        if (f_out == 2 && f_in == 3) at(m, 2, 0) = at(m, 2, 1) = 1.0;
        if (f_out == 2 && f_in == 1) at(m, 2, 0) = at(m, 2, 1) = kHalfPower;
        pairRule(m, 4, a_in, a_out);
        pairRule(m, 6, b_in, b_out);
    }
    if (has(in, 3) && !has(out, 3)) {  // the low-frequency position spread over the others
        const unsigned others[] = {0, 1, 4, 5, 6, 7};
        unsigned n = 0;
        for (unsigned b : others) n += has(out, b) ? 1 : 0;
        if (n > 0) {
            // Keeps the total power at 1 however many outputs share the signal: four outputs get
            // 0.5 each, and 4 * 0.25 = 1.
            const double g = 1.0 / std::sqrt(static_cast<double>(n));
            for (unsigned b : others) {
                if (has(out, b)) at(m, 3, b) = g;
            }
        }
        // The list above leaves out position 2, so the centre gets its share here. For 5.1 to
        // centre alone n is 0 and this is the only path of the low-frequency channel.
        if (has(in, 2) && f_out == 1) at(m, 3, 2) = 1.0;
    }
    // Divides by the largest sum even when it is below 1, so the loudest output always ends at a
    // sum of 1. For 5.1 to quad, FL receives 1 + 1 + 0.5 = 2.5, giving 0.4 from FL, 0.4 from FC
    // and 0.2 from LFE.
    const double largest = largestColumnSum(m);
    if (largest > 0.0) {
        scale(m, 1.0 / largest);
    } else {
        // No rule produced a gain, for example FL to FR alone. Each input then feeds each output
        // equally, which requires in_channels to be at least 1.
        const double g = 1.0 / static_cast<double>(in_channels);
        for (unsigned a = 0; a < 8; ++a) {
            for (unsigned b = 0; b < 8; ++b) {
                if (has(in, a) && has(out, b)) at(m, a, b) = g;
            }
        }
    }
    return m;
}

// Tries the rules from top to bottom and returns at the first that fits, writing *name only then.
// Nothing is returned when no rule fits, and chooseMix then falls back to the library's mix.
std::optional<Matrix> standardMatrix(uint32_t in_mask, uint32_t out_mask, std::string* name) {
    if (in_mask > 0xFF || out_mask > 0xFF || in_mask == out_mask) return std::nullopt;
    const unsigned in_count = countOf(in_mask, 0xFF), out_count = countOf(out_mask, 0xFF);
    Matrix m{};
    if (in_count == 1) {  // mono: the same signal at 0 dB on the front pair (or the centre)
        const unsigned p = static_cast<unsigned>(std::countr_zero(in_mask));
        // The front pair is preferred to the centre, so mono into 5.1 sounds from FL and FR and
        // leaves FC silent.
        if (has(out_mask, 0) && has(out_mask, 1)) {
            at(m, p, 0) = at(m, p, 1) = 1.0;
            *name = "standard (mono into FL and FR at 0 dB)";
            return m;
        }
        if (has(out_mask, 2)) {
            at(m, p, 2) = 1.0;
            *name = "standard (mono into FC at 0 dB)";
            return m;
        }
        return std::nullopt;
    }
    if (in_count == 2 && out_count == 1) {  // the average of the pair
        const unsigned o = static_cast<unsigned>(std::countr_zero(out_mask));
        for (unsigned a = 0; a < 8; ++a) {
            if (has(in_mask, a)) at(m, a, o) = 0.5;
        }
        *name = "standard (average of both channels)";
        return m;
    }
    if (out_count == 1 && in_count > 2 && (in_mask & 0x03) == 0x03 && (out_mask & 0x05) != 0) {
        // The average of the Lo/Ro pair, as ffmpeg mixes down to mono: centre -3 dB against the
        // fronts, surrounds -3 dB more, LFE left out, scaled so that full scale cannot clip.
        std::string stereo;
        // Goes one level deep only: an output of 0x03 has two positions, so the inner call passes
        // this rule by and ends in the Lo/Ro rule below.
        const std::optional<Matrix> lo_ro = standardMatrix(in_mask, 0x03, &stereo);
        if (!lo_ro) return std::nullopt;
        const unsigned o = static_cast<unsigned>(std::countr_zero(out_mask));
        for (unsigned a = 0; a < 8; ++a) {
            // For 5.1 this gives 0.2071 for each front, 0.2929 for the centre and 0.1464 for each
            // surround, which add up to 1.
            at(m, a, o) = 0.5 * ((*lo_ro)[8 * a] + (*lo_ro)[8 * a + 1]);
        }
        *name = "standard (the average of Lo/Ro: FL and FR " + gainText(at(m, 0, o)) +
                (has(in_mask, 2) ? ", FC " + gainText(at(m, 2, o)) : std::string()) +
                ", LFE left out)";
        return m;
    }
    if (out_mask == 0x03 && (in_mask & 0x03) == 0x03) {
        // ITU-R BS.775 Lo/Ro: centre and surrounds at -3 dB, the low-frequency channel left out,
        // then scaled down so that full-scale input cannot clip.
        at(m, 0, 0) = at(m, 1, 1) = 1.0;
        if (has(in_mask, 2)) at(m, 2, 0) = at(m, 2, 1) = kHalfPower;
        for (unsigned p : {4u, 6u}) {
            if (has(in_mask, p)) at(m, p, 0) = kHalfPower;
            if (has(in_mask, p + 1)) at(m, p + 1, 1) = kHalfPower;
        }
        const double largest = largestColumnSum(m);
        // Scales only downwards. 5.1 has a column sum of 2.4142 and is lowered by 7.66 dB, while
        // 2.1 has a sum of 1 and stays as it is.
        if (largest > 1.0) scale(m, 1.0 / largest);
        *name = "standard (ITU-R BS.775 Lo/Ro: centre and surrounds -3 dB, LFE left out, " +
                (largest > 1.0 ? "all " + gainText(1.0 / largest) : std::string("no scaling")) +
                ")";
        return m;
    }
    // Apart from the centre and LFE, every input position must exist in the output, and the output
    // may add none of its own; otherwise a channel would be lost or left silent.
    if ((in_mask & 0x07) == 0x07 && (out_mask & 0x07) == 0x03 &&
        (in_mask & ~0x0Cu & ~out_mask) == 0 && (out_mask & ~in_mask) == 0) {
        // Centre into the front pair at -3 dB, the rest in place, LFE left out where the output
        // has none (5.1 to quad), scaled so that full scale cannot clip, as ffmpeg mixes.
        for (unsigned k = 0; k < 8; ++k) {
            if (has(out_mask, k)) at(m, k, k) = 1.0;
        }
        at(m, 2, 0) = at(m, 2, 1) = kHalfPower;
        // FL and the centre always meet in column 0, so the sum is 1.7071 and the factor 0.5858
        // (-4.65 dB). No test against 1 is needed here.
        const double largest = largestColumnSum(m);
        scale(m, 1.0 / largest);
        *name = "standard (centre into FL and FR at -3 dB" +
                std::string(has(out_mask, 3) ? "" : ", LFE left out") + ", all " +
                gainText(1.0 / largest) + ")";
        return m;
    }
    if ((in_mask & 0xF0) == 0xF0 && (out_mask & 0xF0) == 0x30 && (out_mask & ~in_mask) == 0) {
        // 7.x to 5.x: each side folded into the back of its side at -3 dB.
        for (unsigned k = 0; k < 6; ++k) {
            if (has(out_mask, k)) at(m, k, k) = 1.0;
        }
        at(m, 6, 4) = at(m, 7, 5) = kHalfPower;
        *name = "standard (sides folded into the backs at -3 dB)";
        return m;
    }
    const uint32_t in_pairs = in_mask & 0xF0, out_pairs = out_mask & 0xF0;
    if ((in_mask & 0x0F) == (out_mask & 0x0F) &&
        ((in_pairs == 0xC0 && out_pairs == 0x30) || (in_pairs == 0x30 && out_pairs == 0xC0))) {
        // 5.1 with side speakers (what ffmpeg calls 5.1(side)) and 5.1 are the same layout to
        // most users: the surround pair is relabelled at 0 dB, as ffmpeg's channelmap does.
        for (unsigned k = 0; k < 4; ++k) {
            if (has(in_mask, k)) at(m, k, k) = 1.0;
        }
        const unsigned from = in_pairs == 0xC0 ? 6 : 4, to = out_pairs == 0xC0 ? 6 : 4;
        at(m, from, to) = at(m, from + 1, to + 1) = 1.0;
        *name = from == 6 ? "standard (the side pair as the back pair, 0 dB)"
                          : "standard (the back pair as the side pair, 0 dB)";
        return m;
    }
    return std::nullopt;
}

// A custom matrix comes first, then equal layouts, then the chosen family. A result without a
// matrix means that no explicit one is needed and the name tells which mix applies.
MixChoice chooseMix(uint32_t in_mask, uint32_t out_mask, unsigned in_channels, MixFamily family,
                    const std::optional<Matrix>& custom, double gain) {
    MixChoice mix;
    const bool gained = gain != 1.0;
    const std::string gain_note = gained ? ", gain " + gainText(gain) : "";
    if (custom) {
        mix.matrix = custom;
        mix.name = "custom matrix" + gain_note;
    } else if (in_mask == out_mask) {
        if (!gained) {
            mix.name = "none (same layout)";
            return mix;
        }
        // Equal layouts need no mixing, but the gain is carried by a matrix, so a diagonal over
        // the positions present is made for it.
        Matrix m{};
        for (unsigned k = 0; k < 8; ++k) {
            if (has(in_mask, k)) at(m, k, k) = 1.0;
        }
        scale(m, gain);
        mix.matrix = m;
        mix.name = "gain " + gainText(gain);
        return mix;
    } else if (family == MixFamily::kStandard) {
        std::string name;
        mix.matrix = standardMatrix(in_mask, out_mask, &name);
        mix.name = mix.matrix ? name + gain_note : "library built-in" + gain_note;
    } else {
        mix.name = "library built-in" + gain_note;
    }
    // The built-in mix has no matrix here that a gain could multiply, so an equivalent is computed
    // first. Without a gain the matrix stays empty.
    if (!mix.matrix && gained) mix.matrix = libraryMatrix(in_mask, out_mask, in_channels);
    if (mix.matrix && gained) scale(*mix.matrix, gain);
    return mix;
}

std::string matrixTable(const MixChoice& mix, uint32_t in_mask, uint32_t out_mask,
                        unsigned in_channels) {
    Matrix m{};
    if (mix.matrix) {
        m = *mix.matrix;
    } else if (in_mask == out_mask) {
        // Filling all eight is enough, since the loops below print only positions found in the
        // masks.
        for (unsigned k = 0; k < 8; ++k) at(m, k, k) = 1.0;
    } else {
        m = libraryMatrix(in_mask, out_mask, in_channels);
    }
    static const char* const kNames[8] = {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"};
    std::string text = "mix: " + mix.name + "\n";
    char cell[32];
    text += "from\\to";
    for (unsigned b = 0; b < 8; ++b) {
        if (!has(out_mask, b)) continue;
        // Ten characters, the same width as the "%10.6f" of the gains, and the row names take
        // seven like "from\to", so the columns line up.
        std::snprintf(cell, sizeof cell, " %10s", kNames[b]);
        text += cell;
    }
    text += '\n';
    for (unsigned a = 0; a < 8; ++a) {
        if (!has(in_mask, a)) continue;
        std::snprintf(cell, sizeof cell, "%-7s", kNames[a]);
        text += cell;
        for (unsigned b = 0; b < 8; ++b) {
            if (!has(out_mask, b)) continue;
            std::snprintf(cell, sizeof cell, " %10.6f", m[8 * a + b]);
            text += cell;
        }
        text += '\n';
    }
    return text;
}

// Probes standardMatrix with fixed targets and joins the names of the rules that fit. The matrices
// themselves are discarded.
std::string standardMixSummary(uint32_t mask) {
    std::string to_stereo, to_mono, to_51;
    if (mask > 0xFF) return "";
    const unsigned count = countOf(mask, 0xFF);
    std::string name;
    if (count == 1 && standardMatrix(mask, 0x03, &name)) to_stereo = name;
    // The target is FL alone (0x01). Two channels take the plain average, more take the average of
    // Lo/Ro if both fronts are present.
    if (count >= 2 && standardMatrix(mask, 0x01, &name)) to_mono = name;
    if (count > 2 && mask != 0x03 && standardMatrix(mask, 0x03, &name)) to_stereo = name;
    const uint32_t surrounds = mask & 0xF0;  // both pairs (7.x), or the side pair alone
    // Against 0x3F, a layout with both pairs can match the folding rule, and one with only the
    // side pair the relabelling rule.
    if ((surrounds == 0xF0 || surrounds == 0xC0) && standardMatrix(mask, 0x3F, &name)) {
        to_51 = name;
    }
    std::string text;
    if (!to_stereo.empty()) text += "to stereo " + to_stereo;
    // The separator is added only when an earlier part exists, so the text never begins with "; ".
    if (!to_mono.empty()) text += std::string(text.empty() ? "" : "; ") + "to mono " + to_mono;
    if (!to_51.empty()) text += std::string(text.empty() ? "" : "; ") + "to 5.1 " + to_51;
    return text;
}

}  // namespace tool
