// The mixing stage: the n frames the decoder wrote behind the work block's count are brought into
// the output layout in place, then counted. Samples below the entry count are never touched.
#include "mixing/mixing.h"
#include "mixing/saturate.h"

namespace audioconv {
namespace {

// Equal masks, different orders: each present position moves from its input channel to its
// output channel. The frame is read whole first, since the moves overlap.
void reorderFrames(AudioConverter& converter, uint32_t n) {
    const AudioConverterSettings& s = converter.settings;
    const unsigned channels = s.in_channels;  // equal to out_channels in this mode
    int32_t* const* data = converter.work_block.data;
    const uint32_t start = converter.work_block.count;
    for (uint32_t f = start; f < start + n; ++f) {
        int32_t frame[kMaxChannels];
        for (unsigned ch = 0; ch < channels; ++ch) frame[ch] = data[ch][f];
        for (unsigned p = 0; p < kMaxChannels; ++p) {
            const unsigned from = s.in_order[p];
            const unsigned to = s.out_order[p];
            // Complete tables make every present position pass; the bounds keep a broken one
            // from reaching outside the frame.
            if (from >= 1 && from <= channels && to >= 1 && to <= channels)
                data[to - 1][f] = frame[from - 1];
        }
    }
}

// Output channel o = sum over input channels i, ascending, of sample[i] * mix_matrix[i][o], in
// double precision with each product rounded before the add. All sums of a frame are formed
// before any is written, so channels may feed each other.
void mixFrames(AudioConverter& converter, uint32_t n) {
    const unsigned in_channels = converter.settings.in_channels;
    const unsigned out_channels = converter.settings.out_channels;
    int32_t* const* data = converter.work_block.data;
    const uint32_t start = converter.work_block.count;
    for (uint32_t f = start; f < start + n; ++f) {
        double sums[kMaxChannels];
        for (unsigned o = 0; o < out_channels; ++o) {
            double acc = 0.0;
            for (unsigned i = 0; i < in_channels; ++i) {
                const double product = static_cast<double>(data[i][f]) * converter.mix_matrix[i][o];
                acc = acc + product;
            }
            sums[o] = acc;
        }
        for (unsigned o = 0; o < out_channels; ++o) data[o][f] = saturateToInt32(sums[o]);
    }
}

}  // namespace

int mixWorkBlock(AudioConverter& converter, uint32_t n) {
    if (n == 0) return 0;
    if (converter.mix_enabled != 0) {
        mixFrames(converter, n);
    } else if (converter.reorder_enabled != 0) {
        reorderFrames(converter, n);
    }
    converter.work_block.count += n;
    return 0;
}

}  // namespace audioconv
