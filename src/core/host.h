// SPDX-License-Identifier: BSD-2-Clause
// The ground floor of the library, which every stage may use and which uses nothing above it.
// The host: its callbacks as completed at creation (the allocator pair always set, an empty
// message slot replaced by one that drops the text). All memory of an instance goes through it.
#pragma once

#include <cstdint>

#include "audio_converter.h"

namespace audioconv {

using Host = AudioConverterCallbacks;

[[nodiscard]] inline void* allocateBytes(const Host& host, uint64_t size) {
    return host.allocate(host.context, size);
}

inline void releaseBytes(const Host& host, void* pointer) { host.release(host.context, pointer); }

// The data calls' messages: a fixed text, no arguments.
inline void reportMessage(const Host& host, const char* text) {
    host.report_error(host.context, text);
}

}  // namespace audioconv
