// SPDX-License-Identifier: BSD-2-Clause
// The converter instance behind audioconverter.Converter and convert(): creation with the
// message sink installed, the pieces of input, the output stream over one growing buffer.
#include "converter_core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace audioconverter_python {
namespace {

// Input goes to the library in pieces of this many frames: memory for gathered input stays
// bounded, and each call's output is a small share of the whole.
constexpr std::uint32_t kPieceFrames = 16384;

// Longer messages than the library's own 512-byte buffer are cut.
constexpr std::size_t kMessageBytes = 512;

#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 2, 3)))
#endif
void keepMessage(void* context, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    static_cast<ConverterCore*>(context)->keep(format, args);
    va_end(args);
}

// A message that the settings check gives, kept the same way without an instance.
struct CheckMessages {
    std::string text;
    // Kept apart from `text`, so that an empty message still counts as one and refuse() can tell
    // it from silence.
    bool reported = false;
};

#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 2, 3)))
#endif
void keepCheckMessage(void* context, const char* format, ...) {
    char text[kMessageBytes];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    auto* messages = static_cast<CheckMessages*>(context);
    // vsnprintf returns the length the whole message would have had, without the terminator: 600
    // is cut to the 511 characters that fit, and a negative result, an encoding error, gives an
    // empty text.
    messages->text.assign(text, n < 0 ? 0 : std::min<std::size_t>(n, sizeof text - 1));
    messages->reported = true;
}

// "V16" for "V16:Invalid channel mask ...".
std::string messageCode(const std::string& text) {
    // The length test comes first and guards the index reads. "V16:Invalid" gives "V16"; text
    // without two digits and a colon in these places gives an empty code.
    const bool coded = text.size() >= 4 && text[0] == 'V' && text[3] == ':' &&
                       text[1] >= '0' && text[1] <= '9' && text[2] >= '0' && text[2] <= '9';
    return coded ? text.substr(0, 3) : std::string();
}

// Raises the library's verdict on a record that gave no instance.
[[noreturn]] void refuse(const AudioConverterSettings& record) {
    // The failed creation left only a null pointer, so the record goes through the settings check
    // with a sink of its own. A rejection becomes a SettingsFailure, with a code if the message
    // has one; a record that passes the check failed for another reason and becomes a
    // ConversionFailure.
    CheckMessages messages;
    AudioConverterCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.context = &messages;
    callbacks.report_error = keepCheckMessage;
    if (audioConverterCheckSettings(&callbacks, &record) != 0) {
        if (messages.reported) throw SettingsFailure(messages.text, messageCode(messages.text));
        // The library refuses a custom channel order that breaks its rules without a message.
        throw SettingsFailure(
            "Invalid channel order: each speaker position of the channel mask needs its own "
            "channel, from 1 to the channel count, and absent positions need 0.",
            "");
    }
    throw ConversionFailure(
        "Cannot create converter: out of memory, or the sample rates reduce to a ratio too fine "
        "for the resampler.");
}

// Claims the core for one data call and refuses a second caller instead of making it wait.
// exchange() tests and sets the flag in one step, so of two threads arriving together just one
// sees false. When the constructor throws, no destructor follows, so the flag stays set for the
// call that holds it.
struct BusyGuard {
    explicit BusyGuard(std::atomic<bool>& flag) : flag_(flag) {
        if (flag_.exchange(true))
            throw std::runtime_error("this Converter is already in use by another thread");
    }
    ~BusyGuard() { flag_ = false; }
    std::atomic<bool>& flag_;
};

// In this helper and the next two, a zero output field means the same value as the input.
std::uint8_t outChannels(const AudioConverterSettings& s) {
    return s.out_channels != 0 ? s.out_channels : s.in_channels;
}
std::uint8_t outBits(const AudioConverterSettings& s) {
    return s.out_bits != 0 ? s.out_bits : s.in_bits;
}
std::uint8_t outFormat(const AudioConverterSettings& s) {
    return s.out_format != 0 ? s.out_format : s.in_format;
}

}  // namespace

// Creates the instance, then the AES3 packer, then the streams. The packer has to be in place
// before attach() hands the callbacks to the library, because reserve() and commit() choose their
// path by it.
ConverterCore::ConverterCore(const AudioConverterSettings& record,
                             std::uint32_t aes3_packet_frames)
    : settings_(record), out_channels_(outChannels(record)) {
    AudioConverterCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.context = this;
    callbacks.report_error = keepMessage;
    instance_ = audioConverterNew(&callbacks, &settings_);
    if (instance_ == nullptr) refuse(settings_);
    if (outFormat(settings_) == AUDIO_CONVERTER_AES3) {
        if (settings_.separate_output != 0) {
            // The destructor does not run when the constructor throws, so the instance is freed by
            // hand.
            close();
            throw std::invalid_argument(
                "AES3 streams carry channel pairs and cannot be split into one stream per "
                "channel");
        }
        // Each sample takes 4 bits beyond its own: 2 channels of 16 bits give 2 * 20 / 8 = 5
        // bytes, of 24 bits 7. The product is formed before the division; 20 / 8 alone would be
        // cut to 2.
        const std::uint32_t frame_bytes = out_channels_ * (outBits(settings_) + 4u) / 8u;
        packer_.emplace(frame_bytes, aes3_packet_frames);
    }
    attach();
}

// One stream for interleaved output, else one per output channel.
void ConverterCore::attach() {
    stream_count_ = settings_.separate_output != 0 ? out_channels_ : 1;
    // Allocated once and never resized, because the library is given the address of each record.
    streams_ = std::make_unique<Stream[]>(stream_count_);
    for (unsigned i = 0; i < stream_count_; ++i) {
        Stream& stream = streams_[i];
        std::memset(&stream.record, 0, sizeof stream.record);
        stream.core = this;
        stream.record.available_bytes = [](AudioConverterBufstream* r) { return streamOf(r).lent; };
        stream.record.reserve_bytes = [](AudioConverterBufstream* r, std::uint32_t size) {
            Stream& s = streamOf(r);
            return s.core->reserve(s, size);
        };
        stream.record.commit_bytes = [](AudioConverterBufstream* r, std::uint32_t written) {
            Stream& s = streamOf(r);
            s.core->commit(s, written);
            return 0;
        };
        stream.record.send_info = [](AudioConverterBufstream*, std::uint32_t, std::uint32_t,
                                     void*, std::uint32_t) { return 0; };
        // Cleared before the library call, so that a message from an earlier step is not raised as
        // the reason for this one.
        reported_ = false;
        const int attached =
            settings_.separate_output != 0
                ? audioConverterInitChannel(instance_, &stream.record, static_cast<std::int32_t>(i))
                : audioConverterInit(instance_, &stream.record);
        if (attached != 0) {
            close();
            throw ConversionFailure(reported_ ? message_ : "Cannot initialize converter");
        }
    }
}

ConverterCore::~ConverterCore() { close(); }

// The pointer is cleared after the free, so close() may be followed by another close() or by the
// destructor; later data calls see null and throw.
void ConverterCore::close() {
    if (instance_ != nullptr) audioConverterFree(instance_);
    instance_ = nullptr;
}

ConverterCore::Stream& ConverterCore::streamOf(AudioConverterBufstream* record) {
    // Valid because `record` is the first member of Stream; a member placed before it would shift
    // the address.
    return *reinterpret_cast<Stream*>(record);
}

void ConverterCore::keep(const char* format, std::va_list args) {
    char text[kMessageBytes];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    message_.assign(text, n < 0 ? 0 : std::min<std::size_t>(n, sizeof text - 1));
    reported_ = true;
}

// `size` is everything the stream still has to take in this call. Plain output is encoded in
// place at the end of the stream's buffer; an AES3 packet goes to an area of its own first and is
// cut anew at commit. A per-channel stream is offered its share of what it reports available,
// so it lends room for all channels.
std::uint8_t* ConverterCore::reserve(Stream& stream, std::uint32_t size) {
    // The caller is the library, so running out of memory is turned into a null pointer here
    // rather than thrown through its frames.
    try {
        if (packer_) {
            stream.lent = std::min(size, settings_.out_frame_size);
            if (packet_.size() < stream.lent) packet_.resize(stream.lent);
            return packet_.data();
        }
        // Formed in 64 bits and then capped: 4096 bytes asked with 2 streams lend 8192, while a
        // product past 32 bits lends UINT32_MAX instead of wrapping to a small number.
        const std::uint64_t lent = std::uint64_t{size} * stream_count_;
        stream.lent = static_cast<std::uint32_t>(std::min<std::uint64_t>(lent, UINT32_MAX));
        return stream.bytes.grow(stream.lent);
    } catch (const std::bad_alloc&) {
        stream.lent = 0;
        return nullptr;  // the data call fails, and says so below
    }
}

void ConverterCore::commit(Stream& stream, std::uint32_t written) {
    // Bytes beyond the lent room were not reserved, so the count is capped before it moves the end
    // of the buffer or reaches the packer.
    written = std::min(written, stream.lent);
    if (packer_)
        packer_->add(stream.bytes, packet_.data(), written);
    else
        stream.bytes.added(written);
    stream.lent = 0;
}

// Expects reported_ to have been cleared before the library call whose result comes in. The
// library's own message wins over `what`, the text for a failure that came without one.
void ConverterCore::call(int result, const char* what) {
    if (result == 0) return;
    throw ConversionFailure(reported_ ? message_ : std::string(what));
}

std::vector<TakenBytes> ConverterCore::push(const InputView& input) {
    BusyGuard busy(busy_);
    feedAll(input, -1);
    return take(false);
}

// Calls end() rather than finish(): finish() would claim busy_ a second time and throw.
std::vector<TakenBytes> ConverterCore::convert(const InputView& input, bool discard) {
    BusyGuard busy(busy_);
    feedAll(input, -1);
    end(discard);
    return take(true);
}

std::vector<TakenBytes> ConverterCore::pushChannel(std::uint8_t position, const InputView& input) {
    BusyGuard busy(busy_);
    feedAll(input, position);
    return take(false);
}

std::vector<TakenBytes> ConverterCore::endChannel(std::uint8_t position) {
    BusyGuard busy(busy_);
    if (instance_ == nullptr) throw std::runtime_error("the converter is closed");
    reported_ = false;
    call(audioConverterNoMoreDataInChannel(instance_, position),
         "Cannot finish converting data for a channel: no such speaker position");
    return take(false);
}

// Room for about the output that `input_bytes` give, so that the buffers rarely grow.
void ConverterCore::expectOutput(std::size_t input_bytes, std::size_t channels_in_input) {
    const std::uint32_t frame_bytes = audioConverterSamplesToBytes(
        2, settings_.in_format, static_cast<std::uint8_t>(channels_in_input), settings_.in_bits) / 2;
    const double rate_out =
        settings_.out_sample_rate != 0 ? settings_.out_sample_rate : settings_.in_sample_rate;
    const double frames = static_cast<double>(input_bytes) / std::max<std::uint32_t>(frame_bytes, 1);
    const std::uint8_t stream_channels = stream_count_ > 1 ? 1 : out_channels_;
    const double out_frame_bytes = audioConverterSamplesToBytes(1024, outFormat(settings_),
                                                                stream_channels, outBits(settings_)) /
                                   1024.0;
    // 48000 frames from 48000 to 44100 Hz give 44100, plus 256 spare frames 44356; at 4 bytes a
    // frame that is 177424 bytes. This is only an estimate: reserve() grows the buffer further if
    // the output exceeds it.
    const double expected = (frames * rate_out / settings_.in_sample_rate + 256) * out_frame_bytes;
    for (unsigned i = 0; i < stream_count_; ++i)
        streams_[i].bytes.grow(static_cast<std::size_t>(expected));
}

// All of `input` in pieces of kPieceFrames frames: interleaved (position -1), or the samples of
// one speaker position.
void ConverterCore::feedAll(const InputView& input, int position) {
    if (instance_ == nullptr) throw std::runtime_error("the converter is closed");
    const std::uint8_t channels = position < 0 ? settings_.in_channels : 1;
    const std::size_t total = input.rows * input.row_bytes;
    const std::uint32_t frame_bytes =
        audioConverterSamplesToBytes(2, settings_.in_format, channels, settings_.in_bits) / 2;
    // With 4-byte frames a piece is 16384 * 4 = 65536 bytes. A frame size of 0 counts as 1, so the
    // piece is never empty and the loops advance.
    const std::size_t piece = std::size_t{kPieceFrames} * std::max<std::uint32_t>(frame_bytes, 1);
    expectOutput(total, channels);

    auto feed = [&](const std::uint8_t* bytes, std::size_t length) {
        reported_ = false;
        const auto n = static_cast<std::uint32_t>(length);
        call(position < 0 ? audioConverterPutBytes(instance_, bytes, n)
                          : audioConverterPutBytesOneChannel(instance_, bytes, n,
                                                             static_cast<std::uint8_t>(position)),
             position < 0 ? "Cannot convert data: the library's data call failed (out of memory?)"
                          : "Cannot convert data of this speaker position: it is not in the input "
                            "layout, its input has ended, or memory ran out");
    };
    // Dense input is fed straight from the caller's memory. 100000 frames make six full pieces and
    // a last one of 1696; empty input makes no data call.
    if (input.contiguous()) {
        for (std::size_t at = 0; at < total; at += piece)
            feed(input.data + at, std::min(piece, total - at));
        return;
    }
    // Whole rows of the piece, each gathered item by item.
    const std::size_t rows_per_piece = std::max<std::size_t>(piece / input.row_bytes, 1);
    const std::size_t items = input.row_bytes / input.item_bytes;
    for (std::size_t row = 0; row < input.rows; row += rows_per_piece) {
        const std::size_t rows = std::min(rows_per_piece, input.rows - row);
        gather_.resize(rows * input.row_bytes);
        std::uint8_t* to = gather_.data();
        for (std::size_t r = 0; r < rows; ++r) {
            // The offset is computed in signed arithmetic, so a negative stride, as in a reversed
            // array, steps backwards from `data`.
            const std::uint8_t* from =
                input.data + static_cast<std::ptrdiff_t>(row + r) * input.row_stride;
            for (std::size_t i = 0; i < items; ++i, to += input.item_bytes)
                std::memcpy(to, from + static_cast<std::ptrdiff_t>(i) * input.item_stride,
                            input.item_bytes);
        }
        feed(gather_.data(), gather_.size());
    }
}

std::vector<TakenBytes> ConverterCore::finish(bool discard) {
    BusyGuard busy(busy_);
    end(discard);
    return take(true);
}

// The caller must hold busy_, as finish() and convert() do; claiming it here would make them fail.
void ConverterCore::end(bool discard) {
    if (instance_ == nullptr) throw std::runtime_error("the converter is closed");
    reported_ = false;
    call(audioConverterDone(instance_, discard ? 1 : 0),
         "Cannot finish converting data: the library's data call failed (out of memory?)");
}

std::vector<TakenBytes> ConverterCore::take(bool last) {
    std::vector<TakenBytes> taken;
    taken.reserve(stream_count_);
    for (unsigned i = 0; i < stream_count_; ++i) {
        ByteBuffer& bytes = streams_[i].bytes;
        // Plain output goes out whole. For AES3 the packet still being filled stays behind unless
        // `last` closes it: with 192-frame packets of 5-byte frames, 500 frames give two packets
        // of 4 + 960 bytes, so 1928 bytes go out and 116 frames wait.
        const std::size_t complete = packer_ ? packer_->complete(bytes, last) : bytes.size();
        const auto [data, size] = bytes.take(complete);
        taken.push_back({data, size});
    }
    // bytes.take() moved the open packet to offset 0; without this its header would later be
    // written at the old offset.
    if (packer_) packer_->moved_to_front();
    return taken;
}

std::string libraryVersion() {
    // The extension is looked up at run time; if it is missing or its call fails, the version is
    // an empty string.
    const auto get = reinterpret_cast<AudioConverterGetInfoFn>(
        audioConverterGetAPIExt(AUDIO_CONVERTER_EXT_GET_INFO));
    char text[12] = {};
    if (get == nullptr || get(4, text) != 0) return {};
    return std::string(text, 11);
}

}  // namespace audioconverter_python
