// SPDX-License-Identifier: BSD-2-Clause
// One conversion: builds the library's settings from the sources and the command line, streams
// the input through the library block by block and writes what it delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dither.h"
#include "layout.h"
#include "mixes.h"
#include "output_file.h"
#include "progress.h"
#include "sources.h"

namespace tool {

struct ConversionOptions {
    // Input overrides (files carry their own layout; raw streams get the default mask).
    std::optional<uint32_t> in_mask;
    std::optional<Order> in_order;
    // Output side; absent values follow the input.
    std::optional<int> out_format;
    std::optional<unsigned> out_bits;
    std::optional<unsigned> out_channels;
    std::optional<uint32_t> out_mask;
    std::optional<uint32_t> out_rate;
    std::optional<Order> out_order;
    std::optional<Matrix> matrix;
    MixFamily mix = MixFamily::kStandard;  // --mix
    double gain = 1.0;                     // --gain, as a factor
    bool print_matrix = false;             // show the mix and convert nothing
    DitherMode dither = DitherMode::kNone;  // --dither
    std::optional<uint32_t> frame_size;
    bool discard_tail = false;
    bool ignore_partial = false;
    bool strict = false;  // a damaged input (warnings) fails the run instead

    OutputPolicy policy;                       // --no-clobber, --force
    std::string output;                        // path or "-"
    std::optional<std::string> output_type;    // --type
    std::optional<std::string> split_pattern;  // --split-channels

    uint32_t max_filter_mb = 256;  // --max-filter-mb: the resampler's filter may not be larger
    size_t block_bytes = 64 * 1024;
    ProgressMode progress = ProgressMode::kAuto;
    double progress_delay = 0.5;
    bool quiet = false;
    std::string verb = "converted";  // first word of the summary line
    bool summary = true;             // print the summary line (unless quiet)
    // Batch mode: told the fraction done (negative when unknown) after every block, and given
    // the figures of the finished conversion.
    std::function<void(double)> on_progress;
    struct Result {
        uint64_t frames_in = 0, frames_out = 0;
        double audio_seconds = 0.0, elapsed_seconds = 0.0;
    };
    Result* result = nullptr;
};

// Runs the conversion; throws ToolError on any failure, after removing every output.
// With separate_input, sources holds one mono source per input channel, in channel order.
void runConversion(std::vector<std::unique_ptr<Source>>& sources, bool separate_input,
                   const ConversionOptions& options);

}  // namespace tool
