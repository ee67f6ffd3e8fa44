// Placeholder until the resampler lands.
#include "resample/resampler.h"

namespace audioconv {
// Copies both sample rates and the output channel count from the settings into the converter, then
// hands the work block back unconverted on each run and flush; all three functions return 0.
int initResampler(AudioConverter& converter) {
    converter.rs_history = 20;
    converter.rs_in_rate = converter.settings.in_sample_rate;
    converter.rs_out_rate = converter.settings.out_sample_rate;
    converter.rs_channels = converter.settings.out_channels;
    return 0;
}
int runResampler(AudioConverter& converter, SampleBlock** block) {
    *block = &converter.work_block;
    return 0;
}
int flushResampler(AudioConverter& converter, SampleBlock** block, int32_t) {
    *block = &converter.work_block;
    return 0;
}
}  // namespace audioconv
