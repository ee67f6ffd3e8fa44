// SPDX-License-Identifier: BSD-2-Clause
// MPEG transport stream input: the first SMPTE 302M stream of a transport stream, from a file or
// standard input, demuxed by libavformat. Each of its PES packets carries one AES3 packet,
// header included; the source hands them on as a raw AES3 stream, which the library decodes.
#pragma once

#include <memory>
#include <string>

#include "sources.h"

namespace tool {

bool isMpegTsName(const std::string& path);  // .ts, .m2ts, .mts
// A transport stream name, or "-" when standard input starts with transport packets (looked at
// without taking them).
bool isMpegTsInput(const std::string& path);

// `path` is a file or "-". Several 302M streams are named in info().note. Throws
// ToolError(kExitInput) when the input cannot be read as a transport stream or carries no
// 302M stream, ToolError(kExitBadData) when its first packet has no valid AES3 header.
std::unique_ptr<Source> openMpegTsSource(const std::string& path);

}  // namespace tool
