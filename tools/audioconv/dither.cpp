// SPDX-License-Identifier: BSD-2-Clause
#include "dither.h"

#include <cstring>

#include "tool_error.h"

namespace tool {

// The names are matched exactly, upper and lower case included; an empty name is refused too.
DitherMode parseDitherMode(const std::string& name) {
    if (name == "none") return DitherMode::kNone;
    if (name == "tpdf") return DitherMode::kTpdf;
    throw ToolError(kExitUsage, "unknown dither '" + name + "' (none, tpdf)");
}

// shift_ is the number of low bits that rounding clears: 16 for 16-bit output, so one step is
// 65536.
TpdfDither::TpdfDither(unsigned bits) : shift_(32 - bits) {}

// The state must never be 0, or every later value would be 0 too; from a nonzero seed these shifts
// cannot reach it.
uint64_t TpdfDither::next() {  // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
}

void TpdfDither::apply(int32_t* samples, size_t count) {
    const int64_t step = int64_t{1} << shift_;
    const uint64_t mask = static_cast<uint64_t>(step - 1);
    // For 16 bits this is 2147418112, or 0x7FFF0000.
    const int64_t top = INT32_MAX - (step - 1);  // the largest value of the output depth
    for (size_t i = 0; i < count; ++i) {
        // Two uniform values of [0, step) give a triangular one of (-step, step) around 0.
        const uint64_t r = next();
        const int64_t noise = static_cast<int64_t>(r & mask) +
                              static_cast<int64_t>((r >> 32) & mask) - (step - 1);
        // 64-bit arithmetic keeps a sample near full scale from overflowing once noise and half a
        // step are added.
        const int64_t y = samples[i] + noise + step / 2;
        // With a step of 65536 and no noise, 100000 becomes 132768, which shifts to 2 and gives
        // 131072.
        int64_t rounded = (y >> shift_) * step;  // to the nearest step below y + step / 2
        if (rounded > top) rounded = top;
        if (rounded < INT32_MIN) rounded = INT32_MIN;
        samples[i] = static_cast<int32_t>(rounded);
    }
}

// The samples are copied since the incoming bytes are const. An exception thrown here is caught by
// the StreamAdapter that called.
void DitherSink::write(const uint8_t* bytes, size_t size) {
    samples_.resize(size / 4);
    std::memcpy(samples_.data(), bytes, samples_.size() * 4);
    dither_.apply(samples_.data(), samples_.size());
    if (audioConverterPutBytes(encoder_, reinterpret_cast<const uint8_t*>(samples_.data()),
                               static_cast<uint32_t>(samples_.size() * 4)) != 0) {
        throw ToolError(kExitConversion, "encoding the dithered samples failed");
    }
}

}  // namespace tool
