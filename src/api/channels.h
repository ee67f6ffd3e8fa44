// Separate-channel input: the per-channel buffers owned by the instance.
#pragma once

#include "api/converter.h"

namespace audioconv {

// Releases every channel buffer exactly once (also one that is lent to the work block) and
// clears the pointers; run while the instance is destroyed.
void releaseChannelBuffers(AudioConverter& converter);

}  // namespace audioconv
