// SPDX-License-Identifier: BSD-2-Clause
// Byte-level helpers shared by the codecs: loads and stores in either byte order, and the bit
// reversal of one byte that the AES3 subframes need.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace audioconv {

// `bytes` bytes, least significant first, as an unsigned number.
inline uint32_t loadLittle(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = bytes; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// `bytes` bytes, most significant first, as an unsigned number.
inline uint32_t loadBig(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// The low `bytes` bytes of v, least significant first.
inline void storeLittle(uint8_t* p, uint32_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The low `bytes` bytes of v, most significant first.
inline void storeBig(uint8_t* p, uint32_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// loadLittle and storeLittle with the width fixed at compile time: on a little-endian host a
// 2- or 4-byte number is read and written as it stands in memory, which compiles to single loads
// and stores; otherwise byte by byte.
template <unsigned kBytes>
[[gnu::always_inline]] inline uint32_t loadLittleFixed(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little && kBytes == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (std::endian::native == std::endian::little && kBytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return loadLittle(p, kBytes);
    }
}

template <unsigned kBytes>
[[gnu::always_inline]] inline void storeLittleFixed(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little && kBytes == 4) {
        std::memcpy(p, &v, 4);
    } else if constexpr (std::endian::native == std::endian::little && kBytes == 2) {
        const auto half = static_cast<uint16_t>(v);
        std::memcpy(p, &half, 2);
    } else {
        storeLittle(p, v, kBytes);
    }
}

// The unsigned bit pattern placed in the top bits of a sample (modular conversion in C++20).
inline int32_t leftJustify(uint32_t v, unsigned bits) {
    return static_cast<int32_t>(v << (32 - bits));
}

// The top `bits` bits of a sample, as an unsigned bit pattern.
inline uint32_t topBits(int32_t x, unsigned bits) {
    return static_cast<uint32_t>(x) >> (32 - bits);
}

// Reverses the bit order of a byte without a table: the multiplication spreads five copies of
// the byte so that the mask picks each bit once at its mirrored place, and the second
// multiplication gathers them into bits 39..32. `b` must be below 256; the result is too. The
// 64-bit form lets the compiler reverse the bytes of several words side by side.
inline uint64_t reverseByteBits(uint64_t b) {
    const uint64_t spread = (b * 0x80200802u) & 0x884422110u;
    return ((spread * 0x101010101u) >> 32) & 0xFFu;
}

inline uint8_t reverseBits(uint8_t b) { return static_cast<uint8_t>(reverseByteBits(b)); }

}  // namespace audioconv
