// SPDX-License-Identifier: BSD-2-Clause
#include "signals.h"

#include <signal.h>

#include <csignal>

namespace tool {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;  // the only state a signal handler may touch

void onSignal(int) { g_interrupted = 1; }

}  // namespace

void installInterruptHandlers() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking read of a pipe returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as a write error instead of killing us
}

bool interrupted() { return g_interrupted != 0; }

}  // namespace tool
