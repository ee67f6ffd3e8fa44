// SPDX-License-Identifier: BSD-2-Clause
// The benchmark's input: sines plus noise, and the byte layouts the library reads.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// `frames` interleaved frames of `channels` channels: a different sine in every channel at about
// -6 dBFS with white noise at about -40 dBFS (uniform), as left-justified 32-bit samples.
std::vector<int32_t> makeSignal(uint32_t rate, uint32_t channels, uint64_t frames);

// The same samples as little-endian PCM of `bits` bits (16, 24 or 32).
std::vector<uint8_t> toPcm(const std::vector<int32_t>& samples, unsigned bits);

}  // namespace bench
