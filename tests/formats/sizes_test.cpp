// SPDX-License-Identifier: BSD-2-Clause
// The exported size arithmetic: unsigned 32-bit throughout, wrapping included, division by zero
// giving 0. Hosts rely on these exact numbers.
#include <cstdint>

#include <gtest/gtest.h>

#include "audio_converter.h"

namespace {

struct SizeCase {
    uint32_t count;
    uint8_t format, channels, bits;
    uint32_t expected;
};

TEST(Sizes, BytesToSamples) {
    const SizeCase cases[] = {
        {4096, 1, 2, 16, 1024},
        {7, 1, 2, 16, 1},  // the trailing 3 bytes make no frame
        {12, 3, 2, 20, 2},
        {6, 3, 2, 20, 0},  // one 20-bit PCM_BE frame alone is not counted
        {13, 3, 2, 20, 2},
        {18, 3, 2, 20, 2},
        {10, 2, 2, 20, 2},
        {9, 2, 2, 20, 0},
        {23, 2, 2, 24, 2},
        {24, 2, 2, 24, 4},
        {8, 3, 2, 16, 2},
        {7, 3, 2, 16, 0},
        {9, 4, 2, 16, 1},  // headers are not counted
        {5, 4, 2, 16, 1},
        {4, 4, 2, 16, 0},
        {280, 4, 8, 24, 10},
        {17, 4, 4, 20, 1},
        {403, 1, 2, 16, 100},
        {3, 1, 1, 8, 3},
        {7, 1, 1, 24, 2},
        {9, 1, 2, 32, 1},
        {16, 5, 2, 32, 2},
        {8, 9, 2, 16, 2},  // codes outside 1 ... 5 count as PCM
        {8, 0, 2, 16, 2},
        // Zero channels or bits: 0, in every format.
        {100, 1, 0, 16, 0},
        {100, 1, 2, 0, 0},
        {100, 2, 0, 16, 0},
        {100, 2, 2, 0, 0},
        {100, 3, 0, 20, 0},
        {100, 3, 2, 0, 0},
        {100, 4, 0, 16, 0},
        {100, 4, 2, 0, 0},
        {100, 5, 0, 32, 0},
        {100, 7, 2, 0, 0},
        // bytes * 8 wraps from 2^29 bytes on.
        {0x20000000u, 1, 1, 8, 0},
        {0x20000001u, 1, 1, 8, 1},
        {0x20000010u, 2, 1, 16, 8},
        {0x2000000Eu, 4, 2, 24, 2},
        {0xFFFFFFFFu, 1, 1, 8, 0x1FFFFFFFu},
        // 20-bit PCM_BE divides the bytes by 3 without the multiplication.
        {0xFFFFFFFFu, 3, 1, 20, 1431655764u},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(audioConverterBytesToSamples(c.count, c.format, c.channels, c.bits), c.expected)
            << c.count << " bytes, format " << int{c.format} << ", " << int{c.channels} << " ch, "
            << int{c.bits} << " bits";
    }
}

TEST(Sizes, SamplesToBytes) {
    const SizeCase cases[] = {
        {2, 3, 2, 20, 12},  // 3 bytes a sample
        {1, 3, 1, 20, 3},
        {2, 2, 2, 20, 10},
        {2, 2, 2, 24, 12},
        {2, 3, 2, 24, 12},
        {1, 4, 2, 16, 9},  // one packet: payload and header
        {10, 4, 8, 24, 284},
        {3, 4, 2, 20, 22},
        {0, 4, 2, 16, 4},
        {100, 1, 2, 16, 400},
        {5, 1, 1, 8, 5},
        {1, 1, 1, 20, 2},  // rounds down
        {3, 5, 2, 32, 24},
        {2, 0, 2, 16, 8},  // codes outside 1 ... 5 count as PCM
        {2, 9, 2, 16, 8},
        {7, 1, 0, 16, 0},
        {7, 1, 2, 0, 0},
        // Wrapping products.
        {0x40000000u, 1, 1, 16, 0},
        {0x10000001u, 1, 1, 32, 4},
        {0x80000000u, 1, 2, 16, 0},
        {0x60000000u, 3, 1, 20, 0x20000000u},
        {0x40000000u, 4, 2, 20, 4},
        {0x10000001u, 4, 2, 28, 12},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(audioConverterSamplesToBytes(c.count, c.format, c.channels, c.bits), c.expected)
            << c.count << " frames, format " << int{c.format} << ", " << int{c.channels}
            << " ch, " << int{c.bits} << " bits";
    }
}

}  // namespace
