// SPDX-License-Identifier: BSD-2-Clause
// Errors of the tool and the exit codes they end the process with.
#pragma once

#include <stdexcept>
#include <string>

namespace tool {

// Exit codes, documented in docs/audioconv.md; scripts may rely on them.
enum ExitCode : int {
    kExitOk = 0,
    kExitInternal = 1,      // an unexpected failure inside the tool
    kExitUsage = 2,         // the command line is wrong (unknown option, bad value, bad pattern)
    kExitInput = 3,         // an input cannot be opened, read or recognised
    kExitSettings = 4,      // the conversion asked for is refused (library validation included)
    kExitBadData = 5,       // the input's content is broken (partial frame, bad AES3 header)
    kExitOutput = 6,        // an output cannot be created, written or renamed into place
    kExitConversion = 7,    // a data call of the library failed for another reason
    kExitInterrupted = 130  // SIGINT or SIGTERM; outputs are removed
};

// Thrown anywhere in the tool (never through the library's frames) and caught in main, which
// prints "audioconv: <message>" and exits with the code.
class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

}  // namespace tool
