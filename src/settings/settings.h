// SPDX-License-Identifier: BSD-2-Clause
// Settings: the default rules for zero fields, and the fallback message printer. The folder uses
// only the public header.
#pragma once

#include "audio_converter.h"

namespace audioconv {

// Fills the zero fields of `completed` by the six default rules, in order. Each test reads
// `given` (the caller's record); each value is taken from `completed` as filled so far. The two
// may be the same record only when `completed` starts as a copy of `given`.
void applyDefaultRules(AudioConverterSettings& completed, const AudioConverterSettings& given);

// The default channel mask of a channel count (1 .. 8); 0 for any other count.
uint32_t defaultChannelMask(unsigned channels);

// Formats like printf into 512 bytes, appends a line feed and writes it to standard output.
void printMessage(void* context, const char* format, ...);

}  // namespace audioconv
