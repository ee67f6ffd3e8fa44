// SPDX-License-Identifier: BSD-2-Clause
// The per-frame loops fix the channel count at compile time so that the work of a frame unrolls.
// This turns the count known at run time into that constant, once per call, for every loop.
#pragma once

#include <type_traits>

#include "core/vector_paths.h"

namespace audioconv {

template <unsigned kChannels>
using ChannelCount = std::integral_constant<unsigned, kChannels>;

// Calls body(ChannelCount<C>{}) for C = channels from 1 to 8; any other count runs as 8. Both
// this and the body are inlined, so that a body used in an AVX2 function is compiled as AVX2.
template <typename Body>
AUDIOCONV_LOOP_BODY void withChannelCount(unsigned channels, Body&& body) {
    switch (channels) {
        case 1: body(ChannelCount<1>{}); break;
        case 2: body(ChannelCount<2>{}); break;
        case 3: body(ChannelCount<3>{}); break;
        case 4: body(ChannelCount<4>{}); break;
        case 5: body(ChannelCount<5>{}); break;
        case 6: body(ChannelCount<6>{}); break;
        case 7: body(ChannelCount<7>{}); break;
        default: body(ChannelCount<8>{}); break;
    }
}

}  // namespace audioconv
