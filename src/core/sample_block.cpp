// SPDX-License-Identifier: BSD-2-Clause
#include "core/sample_block.h"

#include <cstring>

namespace audioconv {

// Replaces the channel arrays one by one, releasing each old array only after its copy is made, so
// a failed allocation loses no held samples.
int growSampleBlockArrays(const Host& host, SampleBlock& block, uint32_t n, uint32_t channels) {
    // Summed in 64 bits: 4294967290 + 10 gives 4294967300 instead of wrapping to 4.
    const uint64_t needed = uint64_t{block.count} + n;
    if (block.capacity >= needed) return 0;
    if (needed > UINT32_MAX) return 1;  // a count must stay a 32-bit number
    for (uint32_t ch = 0; ch < channels; ++ch) {
        auto* array = static_cast<int32_t*>(allocateBytes(host, needed * sizeof(int32_t)));
        if (array == nullptr) return 1;
        if (block.data[ch] != nullptr) {
            if (block.count != 0) std::memcpy(array, block.data[ch], block.count * sizeof(int32_t));
            releaseBytes(host, block.data[ch]);
        }
        block.data[ch] = array;
    }
    // Raised only after the last channel has grown; until then the old value fits replaced and
    // unreplaced arrays alike.
    block.capacity = static_cast<uint32_t>(needed);
    return 0;
}

}  // namespace audioconv
