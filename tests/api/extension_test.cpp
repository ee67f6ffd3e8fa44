// SPDX-License-Identifier: BSD-2-Clause
// The extension query and its information items.
#include <cstring>

#include <gtest/gtest.h>

#include "audio_converter.h"

namespace {

// Gets the information function through the extension query and checks its return values and the
// exact bytes it writes. Buffers are prefilled with 0xFF, so a byte left alone can be told from a
// zero that was written.
AudioConverterGetInfoFn getInfo() {
    return reinterpret_cast<AudioConverterGetInfoFn>(audioConverterGetAPIExt(1));
}

TEST(Extension, OnlyIdOneIsKnown) {
    EXPECT_EQ(audioConverterGetAPIExt(0), nullptr);
    EXPECT_EQ(audioConverterGetAPIExt(2), nullptr);
    EXPECT_EQ(audioConverterGetAPIExt(-1), nullptr);
    ASSERT_NE(audioConverterGetAPIExt(1), nullptr);
    EXPECT_EQ(audioConverterGetAPIExt(1), audioConverterGetAPIExt(1));
}

TEST(Extension, ItemsAreWrittenWithoutTerminator) {
    struct Item {
        int32_t id;
        const char* bytes;
        size_t size;
    };
#if defined(__x86_64__)
    const char* platform = "VQPLATFORM_X64";
#elif defined(__aarch64__)
    const char* platform = "VQPLATFORM_ARM";
#else
    const char* platform = "VQPLATFORM_OTH";
#endif
    // Sizes are given explicitly because the bytes of item 3 contain zeros, at which a string
    // length would stop.
    const Item items[] = {{3, "\x01\x00\x00\x00", 4}, {4, "11.4.0.3740", 11}, {5, platform, 14}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.id);
        unsigned char buffer[32];
        std::memset(buffer, 0xFF, sizeof buffer);
        EXPECT_EQ(getInfo()(item.id, buffer), 0);
        EXPECT_EQ(std::memcmp(buffer, item.bytes, item.size), 0);
        // The first byte past the item must still hold the fill: a terminating zero would show
        // here. The longest item has 14 bytes, so this index stays inside the buffer.
        EXPECT_EQ(buffer[item.size], 0xFF);
    }
}

TEST(Extension, UnknownItemsAndNullBufferWriteNothing) {
    for (int32_t id : {1, 2, 6, -3}) {
        unsigned char buffer[16];
        std::memset(buffer, 0xFF, sizeof buffer);
        EXPECT_EQ(getInfo()(id, buffer), 1);
        for (unsigned char b : buffer) EXPECT_EQ(b, 0xFF);
    }
    EXPECT_EQ(getInfo()(4, nullptr), 1);
}

}  // namespace
