// SPDX-License-Identifier: BSD-2-Clause
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "signals.h"
#include "tool_error.h"

namespace tool {
namespace {

// The mode of a new file under the process's umask, read without changing it (umask() would,
// for a moment, for every thread of a batch).
mode_t fileModeForNewFiles() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
        }
    }
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Follows the symbolic links from `path` to the name they finally point at, which need not
// exist yet; a relative link text is taken from the link's own folder.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st = {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char text[4096];
        const ssize_t n = ::readlink(current.c_str(), text, sizeof text);
        if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
            throw ToolError(kExitOutput, "cannot follow the link '" + current +
                                             "': " + std::strerror(n < 0 ? errno : ENAMETOOLONG));
        }
        std::string target(text, static_cast<size_t>(n));
        const size_t slash = current.find_last_of('/');
        if (target.front() != '/' && slash != std::string::npos) {
            target = current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    throw ToolError(kExitOutput, "cannot write '" + path + "': " + std::strerror(ELOOP));
}

// Whether the mode lets the file's owner, group or others write, whichever class the process
// falls in; checked on the bits, as rm does, so that root too is asked for --force.
bool modeAllowsWriting(const struct stat& st) {
    if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

std::string hiddenName(const std::string& dir, const std::string& base) {
    static thread_local std::mt19937 random(std::random_device{}());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = dir + "." + base + ".audioconv-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

std::string exists(const std::string& path) {
    return "'" + path + "' exists and --no-clobber forbids replacing it";
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const OutputPolicy& policy)
    : path_(path), policy_(policy) {
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        in_place_ = true;
        return;
    }
    struct stat st = {};
    bool replacing = false;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            throw ToolError(kExitOutput, "cannot write '" + path + "': it is a directory");
        }
        if (!S_ISREG(st.st_mode)) {
            openInPlace();
            return;
        }
        if (policy.no_clobber) throw ToolError(kExitOutput, exists(path));
        if (!policy.force && !modeAllowsWriting(st)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            throw ToolError(kExitOutput, "'" + path + "' is write-protected (mode " + mode +
                                             "); give --force to replace it");
        }
        replacing = true;
    } else if (errno != ENOENT) {
        const std::string why = std::strerror(errno);
        throw ToolError(kExitOutput, "cannot write '" + path + "': " + why);
    }
    target_ = followLinks(path);  // also a link to a file not made yet: create the file
    const size_t slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    createBeside(dir, base, replacing ? (st.st_mode & 07777) : fileModeForNewFiles());
    if (replacing) {
        ::fchmod(fd_, st.st_mode & 07777);  // the mode given at creation passed the umask
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Not allowed to give the file away: it stays the process's own.
        }
    }
}

void OutputFile::createBeside(const std::string& dir, const std::string& base, mode_t mode) {
    // An unnamed file is linked into place through /proc/self/fd: without /proc, a named one.
    static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
    fd_ = can_link ? ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode)
                   : -1;
    if (fd_ >= 0) {
        unnamed_ = true;
        return;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = hiddenName(dir, base);
        fd_ = ::open(temp_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const std::string why = std::strerror(errno);
        temp_.clear();
        throw ToolError(kExitOutput, "cannot create '" + path_ + "' (in " +
                                         (dir.empty() ? "." : dir) + "): " + why);
    }
}

// Gives the unnamed file its name. With --no-clobber it is linked straight to the target, which
// fails if a file has appeared there meanwhile; otherwise to a hidden name that is then renamed
// over the target, since a link never replaces a file.
void OutputFile::placeUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    auto link = [&](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    };
    if (policy_.no_clobber) {
        if (link(target_) != 0) {
            if (errno == EEXIST) throw ToolError(kExitOutput, exists(path_));
            const std::string why = std::strerror(errno);
            throw ToolError(kExitOutput,
                            "cannot put the output in place as '" + target_ + "': " + why);
        }
        return;
    }
    const size_t slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = hiddenName(dir, base);
        if (link(temp_) == 0) return placeNamed();
        if (errno != EEXIST) break;
    }
    const std::string why = std::strerror(errno);
    temp_.clear();
    throw ToolError(kExitOutput, "cannot put the output in place as '" + target_ + "': " + why);
}

void OutputFile::placeNamed() {
    const int result = policy_.no_clobber ? ::link(temp_.c_str(), target_.c_str())
                                          : ::rename(temp_.c_str(), target_.c_str());
    const int error = errno;
    if (result != 0 || policy_.no_clobber) ::unlink(temp_.c_str());
    temp_.clear();
    if (result != 0) {
        if (error == EEXIST) throw ToolError(kExitOutput, exists(path_));
        throw ToolError(kExitOutput, "cannot move the output into place as '" + target_ +
                                         "': " + std::strerror(error));
    }
}

void OutputFile::commit() {
    if (in_place_) {
        if (fd_ == STDOUT_FILENO || fd_ < 0) return;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            const std::string why = std::strerror(errno);
            throw ToolError(kExitOutput, "cannot write '" + path_ + "': " + why);
        }
        return;
    }
    if (fd_ < 0) return;
    if (unnamed_) {
        placeUnnamed();  // before closing: the descriptor is the file's only handle
        unnamed_ = false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
        throw ToolError(kExitOutput, "cannot write '" + path_ + "': " + why);
    }
    if (!temp_.empty()) placeNamed();
    placed_ = true;
}

void OutputFile::discard() noexcept {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
    fd_ = -1;
    unnamed_ = false;  // an unnamed file vanishes with its descriptor
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

void OutputFile::withdraw() noexcept {
    if (placed_) ::unlink(target_.c_str());
    placed_ = false;
}

void OutputFile::openInPlace() {
    in_place_ = true;
    for (;;) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0) return;
        const int error = errno;
        if (error != EINTR) {
            throw ToolError(kExitOutput, "cannot write '" + path_ + "': " + std::strerror(error));
        }
        if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
    }
}

}  // namespace tool
