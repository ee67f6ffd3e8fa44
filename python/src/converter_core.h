// SPDX-License-Identifier: BSD-2-Clause
// One converter instance of the library as the Python module drives it: input fed in pieces of
// about 16 Ki frames with the GIL released, output collected in one buffer that becomes a numpy
// array, and the library's messages kept (never printed) to be raised as exceptions.
#ifndef AUDIOCONVERTER_PYTHON_CONVERTER_CORE_H
#define AUDIOCONVERTER_PYTHON_CONVERTER_CORE_H

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_converter.h"
#include "output_buffer.h"

namespace audioconverter_python {

// The library refused the settings. `code` is its message code ("V16"), empty when the library
// refused without a message.
struct SettingsFailure : std::runtime_error {
    SettingsFailure(const std::string& text, std::string message_code)
        : std::runtime_error(text), code(std::move(message_code)) {}
    std::string code;
};

// A data call failed, or no instance could be made from valid settings.
struct ConversionFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Samples or bytes to feed: `rows` runs of `row_bytes` bytes, `row_stride` bytes apart, whose
// items of `item_bytes` lie `item_stride` bytes apart within a run. Contiguous input is one run
// per frame with both strides dense.
struct InputView {
    const std::uint8_t* data = nullptr;
    std::size_t rows = 0;
    std::size_t row_bytes = 0;
    std::ptrdiff_t row_stride = 0;
    std::size_t item_bytes = 1;
    std::ptrdiff_t item_stride = 1;

    bool contiguous() const {
        return (rows <= 1 || row_stride == static_cast<std::ptrdiff_t>(row_bytes)) &&
               (row_bytes <= item_bytes || item_stride == static_cast<std::ptrdiff_t>(item_bytes));
    }
};

// Output bytes handed over: `data` comes from malloc and belongs to the receiver.
struct TakenBytes {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

class ConverterCore {
   public:
    // `record` is a whole settings record with every output field filled in. AES3 output is cut
    // into packets of `aes3_packet_frames` frames. With separate_output set in the record, every
    // output channel gets a stream of its own, and each call hands over one buffer per channel.
    ConverterCore(const AudioConverterSettings& record, std::uint32_t aes3_packet_frames);
    ConverterCore(const ConverterCore&) = delete;
    ConverterCore& operator=(const ConverterCore&) = delete;
    ~ConverterCore();

    // These run without the GIL; the caller keeps `input` alive and unchanged meanwhile.
    std::vector<TakenBytes> push(const InputView& input);
    std::vector<TakenBytes> finish(bool discard);
    // A whole stream in one call: push and finish into one buffer.
    std::vector<TakenBytes> convert(const InputView& input, bool discard);
    // Separate input: the samples of one speaker position, and the end of its input.
    std::vector<TakenBytes> pushChannel(std::uint8_t position, const InputView& input);
    std::vector<TakenBytes> endChannel(std::uint8_t position);
    void close();
    bool closed() const { return instance_ == nullptr; }
    bool separateOutput() const { return settings_.separate_output != 0; }

    // The library's message sink: formats into the core's message, prints nothing.
    void keep(const char* format, std::va_list args);

   private:
    // One output stream: the library's record first, so that the record's address is the
    // stream's.
    struct Stream {
        AudioConverterBufstream record;
        ConverterCore* core = nullptr;
        ByteBuffer bytes;
        std::uint32_t lent = 0;
    };
    static Stream& streamOf(AudioConverterBufstream* record);
    std::uint8_t* reserve(Stream& stream, std::uint32_t size);
    void commit(Stream& stream, std::uint32_t written);
    void attach();
    void call(int result, const char* what);
    void feedAll(const InputView& input, int position);
    void end(bool discard);
    void expectOutput(std::size_t input_bytes, std::size_t channels_in_input);
    std::vector<TakenBytes> take(bool last);

    AudioConverterSettings settings_;
    AudioConverter* instance_ = nullptr;
    std::uint8_t out_channels_ = 0;
    std::unique_ptr<Stream[]> streams_;  // one, or one per output channel
    unsigned stream_count_ = 0;
    std::optional<Aes3Packer> packer_;
    std::vector<std::uint8_t> packet_;  // AES3: the area lent for one packet of the library
    std::vector<std::uint8_t> gather_;  // strided input made contiguous, one piece at a time
    std::string message_;
    bool reported_ = false;
    std::atomic<bool> busy_{false};
};

// The library's version text, read through its information extension.
std::string libraryVersion();

}  // namespace audioconverter_python

#endif
