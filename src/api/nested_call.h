// SPDX-License-Identifier: BSD-2-Clause
// A data call made from inside one of the converter's own stream callbacks would change the
// blocks and positions that the delivery in progress still walks: it is refused and changes
// nothing. A callback may still read its own state, or call another converter.
#pragma once

#include "api/converter.h"

namespace audioconv {

[[nodiscard]] inline bool refusedAsNested(const AudioConverter& converter) {
    if (converter.delivery.in_progress == 0) return false;
    reportMessage(converter.callbacks, "Cannot convert data: called from inside an output stream");
    return true;
}

}  // namespace audioconv
