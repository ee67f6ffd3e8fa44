// SPDX-License-Identifier: BSD-2-Clause
// FLAC through pipes. libsndfile hands FLAC to libFLAC, which expects to seek: reading, it wants
// the stream again from its first byte after libsndfile has sniffed the format; finishing a
// written stream, it goes back to fill in the length, frame sizes and checksum of the STREAMINFO
// block. On a pipe the first loses sync and the second appends those bytes to the end of the
// stream. These opens put libsndfile's virtual I/O in between: a reader that keeps the start of
// the stream so that it can be read again, and a writer that passes the stream straight on and
// drops the late rewrite, so that STREAMINFO keeps the values that mean "unknown".
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>

namespace tool {

// A FLAC stream on the pipe or socket `fd` (it starts with "fLaC"), opened through the keeping
// reader; null, with nothing read, when fd does not carry FLAC or is a file that seeks (which
// libsndfile reads itself). Throws ToolError(kExitInput) when fd is neither (a terminal), or
// carries FLAC that libsndfile cannot read.
SNDFILE* openFlacPipeForReading(int fd, SF_INFO* info);

// A FLAC stream into `fd`, through the passing writer when fd cannot seek (a pipe, standard
// output on one) or a WAVE mask is to go into its WAVEFORMATEXTENSIBLE_CHANNEL_MASK tag, else as
// sf_open_fd does; null when libsndfile refuses (sf_strerror(nullptr) then says why).
SNDFILE* openFlacForWriting(int fd, SF_INFO* info,
                            std::optional<uint32_t> wave_mask = std::nullopt);

// The errno of the write that failed into a stream opened by openFlacForWriting through its
// writer, or 0 (no failed write, or another kind of open).
int virtualWriteError(SNDFILE* file);

// Closes a file opened by libsndfile in any way, these two included, and frees what the virtual
// I/O kept for it. Returns sf_close's result.
int closeSndfile(SNDFILE* file);

}  // namespace tool
