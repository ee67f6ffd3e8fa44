// SPDX-License-Identifier: BSD-2-Clause
// Where an output goes. A new or regular file (also one reached through symbolic links) is written
// as an unnamed file in its folder (O_TMPFILE; where the file system has none, under a hidden
// temporary name) and linked into place only when the conversion has succeeded, so the links stay,
// a failed or killed run leaves the old file as it was and no temporary file behind. A replaced
// file keeps its permission bits (and owner and group where the process may set them). Anything
// else that exists - a device, a FIFO - and standard output are written in place: never replaced
// by a file, renamed or removed.
#pragma once

#include <sys/types.h>

#include <string>

namespace tool {

struct OutputPolicy {
    bool no_clobber = false;  // an existing file is never replaced (exit 6)
    bool force = false;       // replace a file whose mode forbids writing
};

class OutputFile {
public:
    OutputFile(const std::string& path, const OutputPolicy& policy);
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }
    // Written in place (standard output, a device, a FIFO): what went out cannot be taken back.
    bool inPlace() const { return in_place_; }
    // Completes the file and puts it in place. Throws ToolError(kExitOutput).
    void commit();
    // Drops whatever was written to a file (an output written in place is only closed).
    void discard() noexcept;
    // Removes a file already put in place, when a later output of the same run failed.
    void withdraw() noexcept;

private:
    void openInPlace();
    void createBeside(const std::string& dir, const std::string& base, mode_t mode);
    void placeUnnamed();
    void placeNamed();

    std::string path_;
    std::string target_;  // the file the output becomes (links followed)
    std::string temp_;    // the hidden temporary name, when the file system has no O_TMPFILE
    OutputPolicy policy_;
    int fd_ = -1;
    bool unnamed_ = false;  // an O_TMPFILE file not linked yet
    bool in_place_ = false;
    bool placed_ = false;
};

}  // namespace tool
