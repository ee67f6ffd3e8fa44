// SPDX-License-Identifier: BSD-2-Clause
// Shell pipelines for the end-to-end tests that pair audioconv with other programs (flac, sox,
// ffmpeg): the script runs under bash with pipefail in the test's folder, where $AUDIOCONV names
// the tool, so a failure anywhere in a pipe fails the whole.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tool_test_support.h"

namespace tooltest {

inline RunResult runPipeline(const std::filesystem::path& dir, const std::string& script) {
    const std::string body =
        "set -o pipefail; AUDIOCONV=" + quote(AUDIOCONV_BINARY) + "; " + script;
    const std::string command = "cd " + quote(dir.string()) + " && bash -c " + quote(body) + " >" +
                                quote((dir / "stdout.txt").string()) + " 2>" +
                                quote((dir / "stderr.txt").string());
    const int status = std::system(command.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(dir / "stdout.txt");
    r.err = readFile(dir / "stderr.txt");
    return r;
}

}  // namespace tooltest
