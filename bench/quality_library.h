// SPDX-License-Identifier: BSD-2-Clause
// The library under measurement, through its public calls as a host drives it: little-endian
// 32-bit PCM in, PCM of the asked depth out, one stream ended by audioConverterDone.
#pragma once

#include <cstdint>
#include <vector>

namespace quality {

// Converts interleaved little-endian 32-bit PCM of `channels` channels into PCM of `out_bits`
// bits, in data calls of 4096 frames. The output goes to `keep` when it is not null (else it is
// only counted). Returns the output frames, or 0 when a call failed.
uint64_t convertWithLibrary(const std::vector<uint8_t>& pcm32,
                            uint32_t channels,
                            uint32_t in_rate,
                            uint32_t out_rate,
                            unsigned out_bits,
                            std::vector<uint8_t>* keep);

// A quality::Resampler: `input` at full scale +-1.0 (rounded to 32-bit samples), the output of
// `out_bits` bits (16, 24 or 32) as +-1.0 again. Empty when a call failed.
std::vector<double> resampleWithLibrary(const std::vector<double>& input,
                                        uint32_t in_rate,
                                        uint32_t out_rate,
                                        unsigned out_bits);

}  // namespace quality
