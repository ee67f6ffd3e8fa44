// SPDX-License-Identifier: BSD-2-Clause
// MPEG transport stream output: the AES3 stream as SMPTE 302M audio, muxed by libavformat. The
// transport stream has a PAT, a PMT naming the one stream with stream type 0x06 (private data)
// and the registration descriptor "BSSD", and one PES packet per AES3 packet, whose PTS counts
// the frames before it at 48 kHz.
#pragma once

#include <memory>

#include "sinks.h"

namespace tool {

bool isMpegTs(FileType type);  // ts or m2ts

// Throws ToolError(kExitSettings) unless the format is what SMPTE 302M carries: aes3 at 48000 Hz
// (2, 4, 6 or 8 channels at 16, 20 or 24 bits, which the library's validation has checked).
void checkMpegTsFormat(FileType type, const SinkFormat& format);

// Takes the AES3 stream in whole packets of at most format.packet_frames frames, in any pieces,
// and writes the transport stream into `file` (a raw sink). m2ts writes 192-byte packets with
// their 4-byte arrival time stamps, as Blu-ray discs hold them.
std::unique_ptr<Sink> makeMpegTsSink(std::unique_ptr<Sink> file, FileType type,
                                     const SinkFormat& format);

}  // namespace tool
