// Placeholder until the output stage lands.
#include "output/output.h"

namespace audioconv {
int deliverSamples(AudioConverter&, SampleBlock&) { return 1; }
}  // namespace audioconv
