// SPDX-License-Identifier: BSD-2-Clause
// Interleaved input bytes carried to the next call: the start of a frame not yet complete.
#pragma once

#include <cstdint>

namespace audioconv {

struct ByteCarry {
    uint8_t* data;
    uint32_t capacity;
    uint32_t count;
};

}  // namespace audioconv
