// SPDX-License-Identifier: BSD-2-Clause
// libavformat's error codes as text, for the messages of the MPEG-TS sink and source.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace tool {

inline std::string libavErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace tool
