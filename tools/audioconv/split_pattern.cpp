// SPDX-License-Identifier: BSD-2-Clause
#include "split_pattern.h"

#include "tool_error.h"

namespace tool {

// Cuts a pattern once at its %d into the text before and after it, so that building a name is
// plain concatenation. The scan appends through a pointer that starts at the first string and
// moves to the second when %d is met. A pattern that throws leaves no object behind, so nameFor
// can rely on exactly one number having been found.
SplitPattern::SplitPattern(const std::string& pattern) {
    bool seen_number = false;
    std::string* part = &before_;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%') {
            part->push_back(c);
            continue;
        }
        // A '%' that ends the pattern gets '\0' here and so falls through to the refusal.
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (next == '%') {
            part->push_back('%');
        } else if (next == 'd' && !seen_number) {
            seen_number = true;
            part = &after_;
        } else if (next == 'd') {
            throw ToolError(kExitUsage, "pattern '" + pattern + "' has more than one %d");
        } else {
            throw ToolError(kExitUsage, "pattern '" + pattern +
                                            "' may hold only one %d and %% (no other % forms)");
        }
        // Steps over the second character too: in "a%%d" the 'd' is then plain text, and the
        // pattern is refused for having no number.
        ++i;
    }
    if (!seen_number) {
        throw ToolError(kExitUsage,
                        "pattern '" + pattern + "' needs one %d for the channel number");
    }
}

std::string SplitPattern::nameFor(unsigned channel_number) const {
    return before_ + std::to_string(channel_number) + after_;
}

}  // namespace tool
