// SPDX-License-Identifier: BSD-2-Clause
// Speed at matched quality: the library against the peer settings whose measured passband and
// aliasing are nearest its own, and against each peer's lowest setting that is at least as good
// on both, timed as bench/bench.cpp times them (the same signal, 32-bit integers in 4096-frame
// calls, turns inside each repetition, medians).
#pragma once

#include <cstdio>
#include <vector>

#include "peers.h"
#include "quality_measure.h"

namespace quality {

struct MatchedPeer {
    bench::PeerSetting setting;
    const char* why;  // "nearest" or "as good"
};

// `figures[0]` are the library's key figures, `figures[i + 1]` those of `peers[i]`.
std::vector<MatchedPeer> matchQuality(const std::vector<bench::PeerSetting>& peers,
                                      const std::vector<std::vector<Figure>>& figures);

// Prints a Markdown table and writes the same figures as rows of `csv` (conversion, resampler,
// match, M frames/s, ratio to the library).
void timeMatched(const std::vector<MatchedPeer>& matched, int reps, double seconds, std::FILE* csv);

}  // namespace quality
