// SPDX-License-Identifier: BSD-2-Clause
// The library driven through its public calls as a host drives it: one interleaved output stream
// that lends a reusable area and throws the bytes away, an allocator that counts what the
// library holds, and the input fed in fixed calls.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct Format {
    uint8_t channels, bits, format;
    uint32_t rate;
    uint32_t mask = 0;  // 0: the default mask of the channel count
};

struct LibraryRun {
    double seconds = 0;       // creation to free
    uint64_t out_bytes = 0;   // committed to the stream
    uint64_t peak_bytes = 0;  // held through the allocator at most
    bool ok = false;
};

// Feeds `total_bytes` of input in calls of `call_bytes`, taking `bytes` over and over from its
// start when it is shorter (so that a short `bytes` stays in the caches), then ends the stream.
// `turn_bytes` is the output frame size, the most bytes one turn of the stream takes.
LibraryRun runLibrary(const Format& in,
                      const Format& out,
                      const std::vector<uint8_t>& bytes,
                      uint64_t total_bytes,
                      uint32_t call_bytes,
                      uint32_t turn_bytes = 1u << 20);

}  // namespace bench
