// SPDX-License-Identifier: BSD-2-Clause
// TPDF dither between two library instances. The first converts to 32-bit pcm (layout and rate
// already those of the output); this stage adds triangular noise of one step of the output depth
// to each sample and rounds it to that depth; the second instance, at equal rates and layouts,
// only encodes the now exact samples into the output format, so every format (AES3 included) is
// dithered the same way.
#pragma once

#include <audio_converter.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sinks.h"

namespace tool {

enum class DitherMode { kNone, kTpdf };
DitherMode parseDitherMode(const std::string& name);  // throws ToolError(kExitUsage)

// Rounds left-justified 32-bit samples to `bits` with TPDF dither, in place. The noise comes from
// a fixed-seed generator, so a conversion gives the same bytes every time.
class TpdfDither {
public:
    explicit TpdfDither(unsigned bits);
    void apply(int32_t* samples, size_t count);

private:
    uint64_t next();
    unsigned shift_;
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// The first instance's output: dithers each chunk and feeds it to the encoding instance.
class DitherSink : public Sink {
public:
    DitherSink(AudioConverter* encoder, unsigned bits) : encoder_(encoder), dither_(bits) {
        name_ = "the dither stage";
    }
    void write(const uint8_t* bytes, size_t size) override;
    void finish() override {}
    void abort() noexcept override {}
    void withdraw() noexcept override {}
    bool inPlace() const override { return false; }
    std::string delivered() const override { return ""; }

private:
    AudioConverter* encoder_;
    TpdfDither dither_;
    std::vector<int32_t> samples_;
};

}  // namespace tool
