// SPDX-License-Identifier: BSD-2-Clause
// All memory of an instance goes through the allocator pair chosen at creation.
#pragma once

#include <cstdint>

#include "api/converter.h"

namespace audioconv {

[[nodiscard]] inline void* allocateBytes(const AudioConverter& converter, uint64_t size) {
    return converter.callbacks.allocate(converter.callbacks.context, size);
}

inline void releaseBytes(const AudioConverter& converter, void* pointer) {
    converter.callbacks.release(converter.callbacks.context, pointer);
}

// The data calls' messages: a fixed text, no arguments.
inline void reportMessage(const AudioConverter& converter, const char* text) {
    converter.callbacks.report_error(converter.callbacks.context, text);
}

}  // namespace audioconv
