// SPDX-License-Identifier: BSD-2-Clause
// A minimal C++ host: the conversion of c_host, from standard input to standard output, through
// the header-only layer audio_converter.hpp.
//
//   cpp_host [IN_FORMAT IN_BITS IN_CHANNELS IN_RATE OUT_FORMAT OUT_BITS OUT_CHANNELS OUT_RATE]
//
// Formats: 1 PCM, 2 PCM_SPLIT, 3 PCM_BE, 4 AES3, 5 FLOAT; an output value of 0 takes the input's.
// Without arguments: 16-bit PCM stereo at 48000 Hz to 32-bit FLOAT at 44100 Hz.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "audio_converter.hpp"

namespace ac = audio_converter;

namespace {

int fail(const ac::Error& error) {
    const std::string_view text = error.message().empty() ? "conversion failed" : error.message();
    std::fprintf(stderr, "cpp_host: %.*s\n", static_cast<int>(text.size()), text.data());
    return error.code() == ac::Errc::invalid_settings ? 2 : 1;
}

ac::StreamFormat side(char** argv, int first) {
    const auto arg = [&](int i) { return std::strtoul(argv[first + i], nullptr, 10); };
    return {.format = static_cast<ac::Format>(arg(0)),
            .bits = static_cast<std::uint8_t>(arg(1)),
            .channels = static_cast<std::uint8_t>(arg(2)),
            .sample_rate = static_cast<std::uint32_t>(arg(3))};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 9) {
        std::fprintf(stderr,
                     "usage: %s [IN_FORMAT IN_BITS IN_CHANNELS IN_RATE OUT_FORMAT OUT_BITS "
                     "OUT_CHANNELS OUT_RATE]\n",
                     argv[0]);
        return 64;
    }
    ac::Config config{
        .input = {.format = ac::Format::pcm, .bits = 16, .channels = 2, .sample_rate = 48000},
        .output = {.format = ac::Format::float32, .bits = 32, .sample_rate = 44100},
        .frame_size = 4096};
    if (argc == 9) {
        config.input = side(argv, 1);
        config.output = side(argv, 5);
    }

    // The stream is declared first so that it outlives the converter that points to it. A
    // callback that returns false (standard output failed) makes the next data call fail.
    ac::CallbackStream out{[](std::span<const std::uint8_t> chunk) {
        return std::fwrite(chunk.data(), 1, chunk.size(), stdout) == chunk.size();
    }};
    auto made = ac::Converter::create(config);
    if (!made) return fail(made.error());
    ac::Converter converter = std::move(*made);
    if (auto attached = converter.attach(out); !attached) return fail(attached.error());

    // Blocks of 1000 bytes, unlike c_host's 4096: partial frames are carried between calls, so
    // the output does not depend on how the input is cut.
    std::vector<std::uint8_t> block(1000);
    for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), stdin)) > 0;) {
        if (auto put = converter.put(std::span(block.data(), n)); !put) return fail(put.error());
    }
    if (auto done = converter.done(); !done) return fail(done.error());
    return 0;  // the converter frees its instance here, then the stream goes
}
