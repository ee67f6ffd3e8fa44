// SPDX-License-Identifier: BSD-2-Clause
// SIGINT and SIGTERM end a conversion cleanly: the loop notices, removes its temporary outputs and
// exits with kExitInterrupted.
#pragma once

namespace tool {

void installInterruptHandlers();
bool interrupted();

}  // namespace tool
