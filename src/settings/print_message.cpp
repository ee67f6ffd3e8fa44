// SPDX-License-Identifier: BSD-2-Clause
#include <cstdarg>
#include <cstdio>

#include "settings/settings.h"

namespace audioconv {

// Formats into a fixed stack buffer, so text beyond 511 characters is cut off before it goes to
// standard output.
void printMessage(void* /*context*/, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

}  // namespace audioconv
