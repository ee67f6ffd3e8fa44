// SPDX-License-Identifier: BSD-2-Clause
#include "wav_stream.h"

#include <audio_converter.h>

#include <string>

namespace tool {
namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

// Appends the low byte first, as RIFF requires, whatever the host's byte order. Bits above the low
// 16 are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 44100 (0xAC44) goes out as 44 AC 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Copies exactly four characters without a terminator, so shorter names need padding, as in "fmt
// ".
void putTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// Positions 0 to 5 are WAVE's first six speakers; 6 and 7 the side pair, WAVE bits 9 and 10.
uint32_t waveChannelMask(uint32_t mask) { return (mask & 0x3F) | (mask & 0xC0) << 3; }

bool isFloat(const SinkFormat& f) { return f.lib_format == AUDIO_CONVERTER_FLOAT; }

// Puts the header into the wrapped sink during construction, so it precedes any samples; after
// that, each call is passed straight on.
class StreamedWavSink : public Sink {
public:
    StreamedWavSink(std::unique_ptr<Sink> raw, const SinkFormat& format, bool extensible)
        : raw_(std::move(raw)) {
        // Read through raw_, because the parameter has been moved from and is null by now.
        name_ = raw_->name();
        description = "WAV " + (isFloat(format) ? std::string("float")
                                                : std::to_string(format.bits) + "-bit");
        if (format.order != orderFromMask(format.mask)) {
            notes.push_back("a WAVE channel mask cannot describe this channel order; the stream "
                            "carries no mask");
        }
        const std::vector<uint8_t> header = streamedWavHeader(format, extensible);
        raw_->write(header.data(), header.size());
    }
    void write(const uint8_t* bytes, size_t size) override { raw_->write(bytes, size); }
    // No sizes are patched here: the header already declares them unknown.
    void finish() override { raw_->finish(); }
    void abort() noexcept override { raw_->abort(); }
    void withdraw() noexcept override { raw_->withdraw(); }
    bool inPlace() const override { return raw_->inPlace(); }
    std::string delivered() const override { return raw_->delivered(); }

private:
    std::unique_ptr<Sink> raw_;
};

}  // namespace

std::vector<uint8_t> streamedWavHeader(const SinkFormat& f, bool extensible) {
    // Float samples take 4 bytes and ignore `bits`; 24-bit PCM gives 3, and thus a block of 6
    // bytes in stereo.
    const uint32_t sample_bytes = isFloat(f) ? 4 : f.bits / 8;
    const uint32_t block_align = sample_bytes * f.channels;
    const uint32_t tag = isFloat(f) ? 3 : 1;  // WAVE_FORMAT_IEEE_FLOAT, WAVE_FORMAT_PCM
    std::vector<uint8_t> b;
    putTag(b, "RIFF");
    put32(b, kUnknownSize);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    // 40 is the basic 16, a 2-byte extension size and the 22-byte extension.
    put32(b, extensible ? 40 : 16);
    put16(b, extensible ? 0xFFFE : tag);
    put16(b, f.channels);
    put32(b, f.rate);
    put32(b, f.rate * block_align);
    put16(b, block_align);
    put16(b, sample_bytes * 8);
    if (extensible) {
        // Valid bits (2), channel mask (4) and GUID (16).
        put16(b, 22);  // the size of the extension
        put16(b, sample_bytes * 8);  // valid bits
        // With order and mask in agreement, 0xC3 becomes 0x603: the front pair stays and the side
        // pair moves up three bits.
        put32(b, f.order == orderFromMask(f.mask) ? waveChannelMask(f.mask) : 0);
        // The sub-format GUID: the format tag, then 0000-0010-8000-00AA00389B71.
        put32(b, tag);
        // These 12 bytes complete the 16-byte GUID begun by the 4-byte tag.
        for (uint8_t byte : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
            b.push_back(byte);
        }
    }
    putTag(b, "data");
    put32(b, kUnknownSize);
    return b;
}

// Takes ownership of `raw`, which must already accept bytes, since the header is written before
// this returns.
std::unique_ptr<Sink> makeStreamedWavSink(std::unique_ptr<Sink> raw, const SinkFormat& format,
                                          bool extensible) {
    return std::make_unique<StreamedWavSink>(std::move(raw), format, extensible);
}

}  // namespace tool
