// Placeholder until the mixing subsystem lands.
#include "mixing/mixing.h"

namespace audioconv {
int setupChannels(AudioConverter&) { return 0; }
int mixWorkBlock(AudioConverter& converter, uint32_t n) {
    converter.work_block.count += n;
    return 0;
}
}  // namespace audioconv
