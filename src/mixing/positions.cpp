// SPDX-License-Identifier: BSD-2-Clause
// Position tables from masks, and position matrices turned into channel matrices.
#include <cstring>

#include "mixing/mixing.h"

namespace audioconv {

void positionsFromMask(uint32_t mask, uint8_t table[kMaxChannels]) {
    uint8_t below = 0;  // set bits below position k
    for (unsigned k = 0; k < kMaxChannels; ++k) {
        if ((mask >> k) & 1u) {
            ++below;
            table[k] = below;
        } else {
            table[k] = 0;
        }
    }
}

namespace {
// An order entry as a 0-based channel, or -1 when the position is absent. Entries are signed
// bytes; one beyond the eight channels is treated as absent too, so nothing is written outside.
int channelOf(uint8_t entry) {
    const int p = static_cast<int8_t>(entry);
    return (p >= 1 && p <= static_cast<int>(kMaxChannels)) ? p - 1 : -1;
}
}  // namespace

void permuteMatrix(double matrix[kMaxChannels][kMaxChannels],
                   const uint8_t in_order[kMaxChannels],
                   const uint8_t out_order[kMaxChannels]) {
    double result[kMaxChannels][kMaxChannels] = {};
    for (unsigned a = 0; a < kMaxChannels; ++a) {
        const int i = channelOf(in_order[a]);
        if (i < 0) continue;
        for (unsigned b = 0; b < kMaxChannels; ++b) {
            const int j = channelOf(out_order[b]);
            if (j >= 0) result[i][j] = matrix[a][b];
        }
    }
    std::memcpy(matrix, result, sizeof result);
}

}  // namespace audioconv
