// SPDX-License-Identifier: BSD-2-Clause
// The subcommands behind the command line: convert, info, generate, version.
#pragma once

#include <optional>
#include <string>

#include "engine.h"
#include "sources.h"

namespace tool {

struct ConvertCommand {
    std::string input;
    bool input_split = false;  // input is a pattern with one %d, one file per channel
    RawInputOptions raw;
    ConversionOptions options;
};
int runConvert(const ConvertCommand& command);

struct InfoCommand {
    std::string input;
    RawInputOptions raw;
    size_t block_bytes = 64 * 1024;
};
int runInfo(const InfoCommand& command);

struct GenerateCommand {
    SignalSpec signal;
    std::optional<double> duration_seconds;
    std::optional<uint64_t> frames;
    std::optional<uint32_t> mask;
    ConversionOptions options;  // output, format, bits, type, progress, quiet
};
int runGenerate(GenerateCommand command);

int runVersion();
int runFormats();  // the output types, raw formats and their extensions

}  // namespace tool
