// SPDX-License-Identifier: BSD-2-Clause
// Growing a sample block: exact, no headroom, never shrinks.
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

// Makes room for n more samples behind the count in channels 0 .. channels - 1. Nothing happens
// when the capacity suffices; otherwise each channel gets a new array of count + n samples, the
// held samples copied. A failed allocation returns 1 at once: channels already replaced stay
// replaced and the capacity is unchanged.
[[nodiscard]] int growSampleBlock(const AudioConverter& converter,
                                  SampleBlock& block,
                                  uint32_t n,
                                  uint32_t channels);

}  // namespace audioconv
