// SPDX-License-Identifier: BSD-2-Clause
// The mixes the tool asks the library for: the conventional ("standard") downmixes and upmixes
// that users of sox and ffmpeg expect, the library's own built-in matrices, and a gain on top of
// either. Every mix reaches the library as a position matrix, so the mixing stays exact.
#pragma once

#include <optional>
#include <string>

#include "layout.h"

namespace tool {

enum class MixFamily { kStandard, kLibrary };
MixFamily parseMixFamily(const std::string& name);  // throws ToolError(kExitUsage)

// The library's built-in position matrix for two masks, computed by its own rules (it is used
// only where the tool must change it: a gain, or --print-matrix).
Matrix libraryMatrix(uint32_t in_mask, uint32_t out_mask, unsigned in_channels);

// A conventional matrix for the pair of masks, or nothing when the pair has none (then the
// library's built-in one applies). *name tells which it is.
std::optional<Matrix> standardMatrix(uint32_t in_mask, uint32_t out_mask, std::string* name);

// What the library is to mix with, and how to call it in messages.
struct MixChoice {
    std::optional<Matrix> matrix;  // absent: the library's own choice, bit-exact
    std::string name;              // "pass-through", "library built-in", "standard: ..." ...
};
// The mix for the masks: a custom matrix wins; then the family's; a gain (a factor, 1.0 for
// none) scales whichever matrix results, the identity when the masks are equal.
MixChoice chooseMix(uint32_t in_mask, uint32_t out_mask, unsigned in_channels, MixFamily family,
                    const std::optional<Matrix>& custom, double gain);

// The matrix as a table of the present positions, gains and dB, one line per input position.
std::string matrixTable(const MixChoice& mix, uint32_t in_mask, uint32_t out_mask,
                        unsigned in_channels);

// One line naming the standard mixes of a layout to stereo and mono (or from mono), for `info`.
std::string standardMixSummary(uint32_t mask);

}  // namespace tool
