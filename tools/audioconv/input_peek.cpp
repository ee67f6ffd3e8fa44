// SPDX-License-Identifier: BSD-2-Clause
#include "input_peek.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signals.h"
#include "tool_error.h"

namespace tool {
namespace {

// The bytes waiting in the pipe fd, at most count: tee(2) copies them into a pipe of our own,
// from which they are read, and leaves them where they were. Blocks until there are some;
// -1 with errno set on failure.
ssize_t peekPipeOnce(int fd, uint8_t* dst, size_t count) {
    int copy[2];
    if (::pipe2(copy, O_CLOEXEC) != 0) return -1;
    ssize_t n = ::tee(fd, copy[1], count, 0);
    if (n > 0) n = ::read(copy[0], dst, static_cast<size_t>(n));
    const int saved = errno;
    ::close(copy[0]);
    ::close(copy[1]);
    errno = saved;
    return n;
}

ssize_t peekOnce(InputKind kind, int fd, uint8_t* dst, size_t count) {
    if (kind == InputKind::kPipe) return peekPipeOnce(fd, dst, count);
    return ::recv(fd, dst, count, MSG_PEEK);
}

// Whoever writes into the pipe or socket fd has finished: what is in it now is all there is.
bool writerHasFinished(int fd) {
    pollfd p = {fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

[[noreturn]] void failToRead(int error) {
    throw ToolError(kExitInput, std::string("cannot read standard input: ") + std::strerror(error));
}

std::vector<uint8_t> peekFile(int fd, size_t count) {
    std::vector<uint8_t> bytes(count);
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got,
                                  start + static_cast<off_t>(got));
        if (n == 0) break;
        if (n < 0 && errno != EINTR) failToRead(errno);
        if (n < 0 && interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        if (n > 0) got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// A pipe or socket fills as its writer goes on; the bytes are looked at again until there are
// enough or the writer has finished.
std::vector<uint8_t> peekStream(InputKind kind, int fd, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (;;) {
        const bool finished = writerHasFinished(fd);  // before the look, so that none is missed
        const ssize_t n = peekOnce(kind, fd, bytes.data(), count);
        if (n < 0 && errno != EINTR) failToRead(errno);
        if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        if (n >= 0 && (static_cast<size_t>(n) == count || n == 0 || finished)) {
            bytes.resize(static_cast<size_t>(n));
            return bytes;
        }
        const timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

InputKind inputKind(int fd) {
    struct stat st = {};
    if (::fstat(fd, &st) != 0) return InputKind::kOther;
    if (S_ISFIFO(st.st_mode)) return InputKind::kPipe;
    if (S_ISSOCK(st.st_mode)) return InputKind::kSocket;
    if (::lseek(fd, 0, SEEK_CUR) >= 0) return InputKind::kSeekable;
    return InputKind::kOther;
}

std::string describeOtherInput(int fd) {
    if (::isatty(fd)) return "a terminal";
    return "neither a file, a pipe nor a socket";
}

std::vector<uint8_t> peekInput(int fd, size_t count) {
    const InputKind kind = inputKind(fd);
    switch (kind) {
        case InputKind::kSeekable:
            return peekFile(fd, count);
        case InputKind::kPipe:
        case InputKind::kSocket:
            return peekStream(kind, fd, count);
        case InputKind::kOther:
            break;
    }
    return {};
}

}  // namespace tool
