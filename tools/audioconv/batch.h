// SPDX-License-Identifier: BSD-2-Clause
// Batch mode: one conversion per input file into an output folder, on several threads (one
// library instance per file), with one combined progress bar and a summary table. A file that
// fails is reported and the others go on; the exit status is the worst of all.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace tool {

struct BatchCommand {
    ConvertCommand convert;  // the options every file gets; input and output are set per file
    std::vector<std::string> inputs;
    std::string output_dir;
    unsigned jobs = 0;  // 0: the number of CPUs
};
int runBatch(const BatchCommand& command);

// OUTDIR/NAME.EXT for an input: the input's name with the extension of the output type (--type,
// or aes3 for --format aes3), or the input's own extension when neither is given.
std::string batchOutputName(const std::string& input, const std::string& output_dir,
                            const ConversionOptions& options);

}  // namespace tool
