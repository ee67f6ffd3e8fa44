// SPDX-License-Identifier: BSD-2-Clause
#include "quality_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio_converter.h"

namespace quality {
namespace {

constexpr double kFullScale = 2147483648.0;  // 2^31: +-1.0 is the 32-bit range
constexpr uint32_t kCallFrames = 4096;       // input frames per data call

// An output stream that lends one area per turn and keeps or only counts what is written.
struct Collector {
    // Must stay the first member: the callbacks get only this record's address, and collectorOf
    // turns it back into the Collector around it.
    AudioConverterBufstream record{};
    std::vector<uint8_t> area;
    uint32_t reserved = 0;  // the size of this turn's area
    std::vector<uint8_t>* keep = nullptr;
    uint64_t bytes = 0;
};

Collector& collectorOf(AudioConverterBufstream* s) { return *reinterpret_cast<Collector*>(s); }

uint32_t collectorAvailable(AudioConverterBufstream* s) { return collectorOf(s).reserved; }
// The area only grows, so later turns reuse it. A larger request may move it, which makes the
// pointer from an earlier turn stale.
uint8_t* collectorReserve(AudioConverterBufstream* s, uint32_t size) {
    Collector& c = collectorOf(s);
    if (c.area.size() < size) c.area.resize(size);
    c.reserved = size;
    return c.area.data();
}
// Each commit is read from the start of the area, so `written` may not exceed what was reserved.
// Bytes are counted whether or not they are kept.
int collectorCommit(AudioConverterBufstream* s, uint32_t written) {
    Collector& c = collectorOf(s);
    if (c.keep != nullptr) c.keep->insert(c.keep->end(), c.area.begin(), c.area.begin() + written);
    c.bytes += written;
    return 0;
}
int collectorInfo(AudioConverterBufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

std::vector<uint8_t> toPcm32(const std::vector<double>& input) {
    std::vector<uint8_t> bytes(input.size() * 4);
    for (size_t i = 0; i < input.size(); ++i) {
        // +1.0 scales to 2147483648, one more than int32_t holds, and is clamped to 2147483647;
        // -1.0 fits exactly.
        const double v = std::clamp(std::round(input[i] * kFullScale), -kFullScale, kFullScale - 1);
        // Goes through int32_t because converting a negative double straight to an unsigned type
        // is undefined.
        const auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
        for (unsigned b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(u >> (8 * b));
    }
    return bytes;
}

std::vector<double> fromPcm(const std::vector<uint8_t>& bytes, unsigned bits) {
    const unsigned width = bits / 8;
    std::vector<double> samples(bytes.size() / width);
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t u = 0;
        for (unsigned b = 0; b < width; ++b) u |= uint32_t{bytes[width * i + b]} << (8 * b);
        // Moves the sample's sign bit up to bit 31, so one divisor serves every depth: 16-bit
        // 0xC000 becomes 0xC0000000, which reads as -0.5.
        samples[i] = static_cast<int32_t>(u << (32 - bits)) / kFullScale;
    }
    return samples;
}

}  // namespace

uint64_t convertWithLibrary(const std::vector<uint8_t>& pcm32,
                            uint32_t channels,
                            uint32_t in_rate,
                            uint32_t out_rate,
                            unsigned out_bits,
                            std::vector<uint8_t>* keep) {
    AudioConverterSettings s;
    std::memset(&s, 0, sizeof s);
    s.in_channels = static_cast<uint8_t>(channels);
    s.in_bits = 32;
    s.in_format = AUDIO_CONVERTER_PCM;
    s.in_sample_rate = in_rate;
    s.out_bits = static_cast<uint8_t>(out_bits);
    s.out_sample_rate = out_rate;
    s.out_frame_size = 1u << 20;
    Collector out;
    out.record.available_bytes = collectorAvailable;
    out.record.reserve_bytes = collectorReserve;
    out.record.commit_bytes = collectorCommit;
    out.record.send_info = collectorInfo;
    out.keep = keep;

    AudioConverter* c = audioConverterNew(nullptr, &s);
    // A failure here or in a later call clears `ok`, which skips the remaining calls but still
    // reaches the free below.
    bool ok = c != nullptr && audioConverterInit(c, &out.record) == 0;
    // A whole number of frames, so no call splits one. For stereo this is 32768 bytes; 10000
    // frames (80000 bytes) go in as 32768, 32768 and 14464.
    const size_t call_bytes = size_t{kCallFrames} * 4 * channels;
    for (size_t at = 0; ok && at < pcm32.size(); at += call_bytes) {
        const auto n = static_cast<uint32_t>(std::min(call_bytes, pcm32.size() - at));
        ok = audioConverterPutBytes(c, pcm32.data() + at, n) == 0;
    }
    ok = ok && audioConverterDone(c, 0) == 0;
    audioConverterFree(c);
    // Counted only after the stream has ended, so output committed during that last call is
    // included. Stereo at 24 bits divides by 6.
    return ok ? out.bytes / (channels * (out_bits / 8)) : 0;
}

std::vector<double> resampleWithLibrary(const std::vector<double>& input,
                                        uint32_t in_rate,
                                        uint32_t out_rate,
                                        unsigned out_bits) {
    std::vector<uint8_t> bytes;
    // On failure `bytes` may already hold part of the output; it is dropped. A conversion that
    // yields no frames also ends here.
    if (convertWithLibrary(toPcm32(input), 1, in_rate, out_rate, out_bits, &bytes) == 0) return {};
    return fromPcm(bytes, out_bits);
}

}  // namespace quality
