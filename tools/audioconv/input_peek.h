// SPDX-License-Identifier: BSD-2-Clause
// The first bytes of an input, looked at without taking them, so that whichever reader they
// choose still starts at the first byte. Standard input carries FLAC and MPEG transport streams,
// which need readers of their own, as well as the formats libsndfile reads there itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// How an input can be looked into: a file that seeks (pread), a pipe (tee(2)), a socket
// (MSG_PEEK), or none of these (a terminal, a device that cannot seek).
enum class InputKind { kSeekable, kPipe, kSocket, kOther };
InputKind inputKind(int fd);

// What fd is, for a message about an input of kind kOther: "a terminal", ...
std::string describeOtherInput(int fd);

// Up to `count` bytes from where fd is read next, left in place. Waits until they are there or
// the input ends, so fewer come back only at its end; none for kOther. Throws
// ToolError(kExitInterrupted) on SIGINT or SIGTERM, ToolError(kExitInput) when fd cannot be read.
std::vector<uint8_t> peekInput(int fd, size_t count);

}  // namespace tool
