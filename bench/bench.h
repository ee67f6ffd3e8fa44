// SPDX-License-Identifier: BSD-2-Clause
// What the parts of the benchmark share: the options of the run and the conversions measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peers.h"

namespace bench {

struct Options {
    int reps = 5;
    double seconds = 60.0;
    uint32_t chunk = 4096;  // input frames per call, for the library and every peer
    bool peers = true;
    bool key_peers = false;  // only the peers the targets name
    std::string only;        // one part: kernel, resampling, calls, turns, formats, memory,
                             // limits, codecs
};

struct Conversion {
    uint32_t in_rate, out_rate;
};

// The usual ratios, then the clock-drift ratios whose reduced L is 48000 and 44101.
inline const Conversion kConversions[] = {{44100, 48000}, {48000, 44100}, {48000, 96000},
                                          {96000, 48000}, {47999, 48000}, {48000, 44101}};
inline const uint32_t kChannels[] = {2, 6};

std::string rateName(uint32_t rate);

// The peer settings every table compares with, the same in all of them.
std::vector<PeerSetting> comparedPeers(const Options& o);

void benchKernels(const Options& o);
void benchResampling(const Options& o);
void benchShortCalls(const Options& o);
void benchTurns(const Options& o);
void benchFormats(const Options& o);
void benchMemory(const Options& o);
void benchLimits(const Options& o);
void benchCodecs(const Options& o);

}  // namespace bench
