// SPDX-License-Identifier: BSD-2-Clause
// The peer resamplers as quality::Resamplers, each through its own calls in its most precise
// sample format (double for libsoxr and libswresample, float for libsamplerate and speexdsp):
// the whole signal in one call, then the peer's own flush, as a host converting a file would.
// No delay is taken away: what a peer holds back shows in its impulse response. Depths below
// 32 bits are the peer's output rounded to nearest, without dither.
#pragma once

#include <vector>

#include "peers.h"
#include "quality_measure.h"

namespace quality {

// The settings measured: libsoxr QQ/MQ/HQ/VHQ, libsamplerate SINC_FASTEST/MEDIUM/BEST, speexdsp
// 3/5/8/10, libswresample default and filter_size 40.
std::vector<bench::PeerSetting> qualityPeerSettings();

Resampler peerResampler(const bench::PeerSetting& peer);

}  // namespace quality
