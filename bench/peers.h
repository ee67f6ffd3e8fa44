// SPDX-License-Identifier: BSD-2-Clause
// The peer resamplers, each driven through its own public calls in the way a host converting
// interleaved 32-bit integer samples would: the same chunks as the library gets, conversions to
// and from float included where the peer works in float, and the peer's flush at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct PeerSetting {
    std::string name;  // as printed in the table
    int library;       // kSoxr, kSamplerate, kSpeex, kSwresample
    int quality;       // the peer's own quality code, or the filter size for libswresample
};

enum { kSoxr, kSamplerate, kSpeex, kSwresample };

// Every listed setting, in the order of the table.
std::vector<PeerSetting> peerSettings();

// Converts `input` (interleaved) from in_rate to out_rate in chunks of `chunk_frames` frames.
// Returns the output frames, or 0 when the peer failed.
uint64_t runPeer(const PeerSetting& peer,
                 const std::vector<int32_t>& input,
                 uint32_t channels,
                 uint32_t in_rate,
                 uint32_t out_rate,
                 uint32_t chunk_frames);

}  // namespace bench
