// SPDX-License-Identifier: BSD-2-Clause
// Names of the one-file-per-channel inputs and outputs.
#pragma once

#include <string>

namespace tool {

// A pattern holds exactly one "%d", which becomes the channel number (1-based, as in --order);
// "%%" stands for one '%'. Any other '%' is refused, so user text is never a format string.
class SplitPattern {
public:
    // Throws ToolError(kExitUsage) when the pattern is not of that form.
    explicit SplitPattern(const std::string& pattern);
    std::string nameFor(unsigned channel_number) const;

private:
    std::string before_;
    std::string after_;
};

}  // namespace tool
