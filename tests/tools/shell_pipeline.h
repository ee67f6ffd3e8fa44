// SPDX-License-Identifier: BSD-2-Clause
// Shell pipelines for the end-to-end tests that pair audioconv with other programs (flac, sox,
// ffmpeg): the script runs under bash with pipefail in the test's folder, where $AUDIOCONV names
// the tool, so a failure anywhere in a pipe fails the whole. The script's standard input may also
// be a socket or a terminal, which no shell redirection gives.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tool_test_support.h"

namespace tooltest {

inline std::string pipelineCommand(const std::filesystem::path& dir, const std::string& script) {
    const std::string body =
        "set -o pipefail; AUDIOCONV=" + quote(AUDIOCONV_BINARY) + "; " + script;
    return "cd " + quote(dir.string()) + " && bash -c " + quote(body) + " >" +
           quote((dir / "stdout.txt").string()) + " 2>" + quote((dir / "stderr.txt").string());
}

inline RunResult pipelineResult(const std::filesystem::path& dir, int status) {
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(dir / "stdout.txt");
    r.err = readFile(dir / "stderr.txt");
    return r;
}

inline RunResult runPipeline(const std::filesystem::path& dir, const std::string& script) {
    return pipelineResult(dir, std::system(pipelineCommand(dir, script).c_str()));
}

// The script with `input` as its standard input, while `bytes` are sent into `feed` (the other
// end of a socket), which is then shut down for writing; feed is -1 when nothing is sent.
inline RunResult runPipelineOn(const std::filesystem::path& dir, const std::string& script,
                               int input, int feed, const std::string& bytes) {
    const std::string command = pipelineCommand(dir, script);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input, STDIN_FILENO);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (size_t at = 0; feed >= 0 && at < bytes.size();) {
        const ssize_t n = ::send(feed, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;  // the reader has gone
        at += static_cast<size_t>(n);
    }
    if (feed >= 0) ::shutdown(feed, SHUT_WR);
    int status = -1;
    if (child > 0) ::waitpid(child, &status, 0);
    return pipelineResult(dir, status);
}

// Standard input on a local socket that carries the file `input_name` of the folder.
inline RunResult runPipelineOnSocket(const std::filesystem::path& dir, const std::string& script,
                                     const std::string& input_name) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    const RunResult r = runPipelineOn(dir, script, ends[1], ends[0], readFile(dir / input_name));
    ::close(ends[0]);
    ::close(ends[1]);
    return r;
}

// Standard input on a terminal (a pseudo-terminal nobody types into).
inline RunResult runPipelineOnTerminal(const std::filesystem::path& dir,
                                       const std::string& script) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const RunResult r = runPipelineOn(dir, script, terminal, -1, "");
    ::close(terminal);
    ::close(master);
    return r;
}

}  // namespace tooltest
