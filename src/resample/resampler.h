// SPDX-License-Identifier: BSD-2-Clause
// Sample-rate conversion: the filter designed at creation, the run of every data call and the
// flush at the end of a stream. The resampler owns its record and its filter; the blocks it works
// on belong to the caller. It uses only core/.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/host.h"
#include "core/sample_block.h"
#include "resample/filter_view.h"

namespace audioconv {

// Writes `count` outputs of each of `channels` channels (1 to 8) from the inputs with `filter`.
using ResampleKernel = void (*)(const FilterView& filter,
                                const int32_t* const* inputs,
                                int32_t* const* outputs,
                                uint32_t channels,
                                uint32_t count);

struct Resampler {
    uint32_t rs_channels;
    uint32_t rs_in_rate;
    uint32_t rs_out_rate;
    uint32_t rs_up;
    uint32_t rs_down;
    uint32_t rs_taps;
    uint32_t rs_history;
    double* rs_filter;
    ResampleKernel kernel;  // chosen once, at creation, for this CPU
};

[[nodiscard]] inline FilterView filterView(const Resampler& rs) {
    return {rs.rs_filter, rs.rs_up, rs.rs_down, rs.rs_taps};
}

// Sets the resampler fields and chooses the kernel; when the rates differ, designs the filter and
// primes the work block with rs_history zero samples in all eight arrays. Returns 1 when the
// ratio cannot be built or memory runs out (the caller then frees the instance).
[[nodiscard]] int initResampler(Resampler& rs,
                                const Host& host,
                                const CpuFeatures& cpu,
                                uint32_t in_rate,
                                uint32_t out_rate,
                                uint32_t channels,
                                SampleBlock& work);

// Gives the filter back.
void releaseResampler(Resampler& rs, const Host& host);

// An output sum as a sample: saturated first (converting an out-of-range double to int32_t is
// undefined), then truncated toward zero.
inline int32_t clampToSample(double acc) {
    if (acc > 2147483647.0) acc = 2147483647.0;
    if (acc < -2147483648.0) acc = -2147483648.0;
    return static_cast<int32_t>(acc);
}

// Computes `count` output samples of one channel from `input` with one polyphase branch each:
// the straightforward reference every faster kernel matches bit for bit (the benchmark's scalar
// column).
void resampleChannel(const int32_t* input,
                     int32_t* output,
                     uint32_t count,
                     uint32_t up,
                     uint32_t down,
                     uint32_t taps,
                     const double* filter);

inline void resampleChannel(const FilterView& filter, const int32_t* input, int32_t* output,
                            uint32_t count) {
    resampleChannel(input, output, count, filter.up, filter.down, filter.taps,
                    filter.coefficients);
}

// The run of two different rates (runResampler below).
[[nodiscard]] int runConversion(const Resampler& rs,
                                const Host& host,
                                SampleBlock& work,
                                SampleBlock& resampled,
                                SampleBlock** block);

// Converts what the filter fully covers of `work` into `resampled` and consumes it from `work`.
// Sets *block to the block to deliver (not written on failure). Returns 1 when memory runs out.
// Inline, so that equal rates pass their work block on without a call.
[[nodiscard]] inline int runResampler(const Resampler& rs,
                                      const Host& host,
                                      SampleBlock& work,
                                      SampleBlock& resampled,
                                      SampleBlock** block) {
    if (rs.rs_in_rate == rs.rs_out_rate) {
        *block = &work;
        return 0;
    }
    return runConversion(rs, host, work, resampled, block);
}

// The flush in pieces. beginFlush sets *block (first, also on failure), pads the held-back input
// with zeros and sizes the pieces: all outputs at once when they are at most `most`, else whole
// periods of L outputs (at least one). With equal rates, with discard, or with too few samples
// there is nothing to produce (cursor->total 0) and the work block is left or emptied as the
// flush leaves it. Each flushPiece then appends the next piece to the resampled block; the
// work block is empty after the last. Both return 1 when memory runs out: beginFlush with the
// counts unchanged, flushPiece with the outputs not yet made given up.
struct FlushCursor {
    uint64_t total;  // outputs the flush owes
    uint64_t done;   // outputs made so far, a multiple of L until the last piece
    uint32_t piece;  // outputs per piece
};

[[nodiscard]] int beginFlush(const Resampler& rs,
                             const Host& host,
                             SampleBlock& work,
                             SampleBlock& resampled,
                             SampleBlock** block,
                             int32_t discard,
                             uint32_t most,
                             FlushCursor* cursor);

[[nodiscard]] int flushPiece(const Resampler& rs,
                             const Host& host,
                             SampleBlock& work,
                             SampleBlock& resampled,
                             FlushCursor& cursor);

// The whole flush into the resampled block, in one piece where a block can count it. *block is
// set first, also on failure.
[[nodiscard]] int flushResampler(const Resampler& rs,
                                 const Host& host,
                                 SampleBlock& work,
                                 SampleBlock& resampled,
                                 SampleBlock** block,
                                 int32_t discard);

}  // namespace audioconv
