// SPDX-License-Identifier: BSD-2-Clause
// libaudioconverter for C++20 hosts: a header-only layer over the C functions of
// audio_converter.h. It adds no conversion behaviour: every operation is one of the library's
// twelve functions, called in the documented order.
//
//   namespace ac = audio_converter;
//   // The stream first: the converter points to it until its last call.
//   ac::CallbackStream out{[&](std::span<const std::uint8_t> bytes) { write(bytes); }};
//   auto made = ac::Converter::create({
//       .input = {.format = ac::Format::pcm, .bits = 16, .channels = 2, .sample_rate = 48000},
//       .output = {.format = ac::Format::float32, .bits = 32, .sample_rate = 44100}});
//   if (!made) return report(made.error().message());  // e.g. "V10:Invalid output bits ..."
//   ac::Converter converter = std::move(*made);
//   ac::Result<void> r = converter.attach(out);
//   if (r) r = converter.put(input_bytes);   // any length, any number of times
//   if (r) r = converter.done();             // drains the resampler
//   // ~Converter frees the instance exactly once.
//
// No exceptions are thrown or needed (it builds with -fno-exceptions): failures come back as
// Result values holding an Error with the library's own message text. One Converter must not be
// used by two threads at once; separate Converters share nothing. A stream's callable must not
// call put, put_channel, end_channel or done of the Converter it is attached to: the library
// refuses such a nested call ("Cannot convert data: called from inside an output stream").
//
// Memory: the library holds the frames of one put call as eight arrays of 32-bit samples,
// whatever the channel count (32 bytes a frame: a 16 MiB call of 8-bit mono takes 512 MiB).
// Pass blocks of a few thousand frames.
//
// Built-in mixing (masks that differ, no matrix in the Config): 5.1 to stereo keeps the fronts
// at -11.7 dB and mixes centre, LFE and surrounds into both sides at -14.7 dB, the surrounds in
// opposite phase (left -, right +); mono to stereo feeds the left side only (at -4.6 dB). For
// the usual mixes give matrices::lo_ro, matrices::mono_to_stereo or matrices::stereo_to_mono.
#ifndef AUDIO_CONVERTER_HPP
#define AUDIO_CONVERTER_HPP

#if __cplusplus < 202002L
#error "audio_converter.hpp needs C++20; C hosts include audio_converter.h"
#endif

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio_converter.h"

namespace audio_converter {

// Sample format codes of the settings record.
enum class Format : std::uint8_t {
    same_as_input = 0,  // output side only: take the input's format
    pcm = AUDIO_CONVERTER_PCM,
    pcm_split = AUDIO_CONVERTER_PCM_SPLIT,
    pcm_be = AUDIO_CONVERTER_PCM_BE,
    aes3 = AUDIO_CONVERTER_AES3,
    float32 = AUDIO_CONVERTER_FLOAT,
};

enum class Errc : std::uint8_t {
    invalid_settings = 1,  // the library refused the settings; message() tells why (if it says)
    creation_failed,       // valid settings, yet no instance: memory ran out, or the reduced rate
                           // ratio L/M is too fine to build a filter for (L above 53687091)
    call_failed,           // a data call returned 1; message() holds the library's text, if any
    no_converter,          // the Converter is empty (moved from); nothing was called
    too_large,             // one call's input does not fit the library's 32-bit byte count
};

// A failure with the library's message, formatted as its printf-style text prescribes.
class Error {
   public:
    Error() = default;
    explicit Error(Errc code, std::string_view text = {}) : code_(code) { set(text); }
    Errc code() const { return code_; }
    std::string_view message() const { return {text_.data(), length_}; }  // zero-terminated
    void set(std::string_view text) {
        length_ = text.size() < text_.size() ? text.size() : text_.size() - 1;
        if (length_ != 0) std::memcpy(text_.data(), text.data(), length_);
        text_[length_] = '\0';
    }
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 0)))
#endif
    void setFormatted(const char* format, std::va_list args) {
        const int n = std::vsnprintf(text_.data(), text_.size(), format, args);
        const std::size_t written = n < 0 ? 0 : static_cast<std::size_t>(n);
        length_ = written < text_.size() ? written : text_.size() - 1;
    }

   private:
    Errc code_ = Errc::call_failed;
    std::array<char, 512> text_{};  // as large as the library's own message buffer
    std::size_t length_ = 0;
};

// A value or an Error, with the names of std::expected (which C++20 lacks). Reading the value of
// an error result, or the error of a value result, is a precondition violation.
template <class T>
class [[nodiscard]] Result {
   public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(error) {}
    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return has_value(); }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& value() const& { return *value_; }
    T& operator*() & { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const Error& error() const { return error_; }

   private:
    std::optional<T> value_;
    Error error_;
};

template <>
class [[nodiscard]] Result<void> {
   public:
    Result() = default;
    Result(Error error) : failed_(true), error_(error) {}
    bool has_value() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    const Error& error() const { return error_; }

   private:
    bool failed_ = false;
    Error error_;
};

// Gains from input speaker position (row) to output speaker position (column).
using Matrix = std::array<std::array<double, 8>, 8>;
// Entry k: the 1-based channel that carries speaker position k, 0 when the position is absent.
using ChannelOrder = std::array<std::uint8_t, 8>;

// One side of a conversion. On the output side every zero field takes the input's value; on
// the input side a zero channel_mask is the default mask of the channel count.
struct StreamFormat {
    Format format = Format::same_as_input;
    std::uint8_t bits = 0;
    std::uint8_t channels = 0;
    std::uint32_t channel_mask = 0;  // bit k: speaker position k present
    std::uint32_t sample_rate = 0;
    std::optional<ChannelOrder> order{};  // none: positions in ascending order of their bits
};

// The settings record with named fields. record() builds the library's 4096-byte record.
struct Config {
    StreamFormat input{};
    StreamFormat output{};
    // out_frame_size: upper bound in bytes of one output turn (shared by the channel streams of
    // separate output). None: default_frame_size(), so that leaving it out is never refused.
    std::optional<std::uint32_t> frame_size{};
    std::optional<Matrix> matrix{};  // none: the built-in matrix when the masks differ
    bool separate_input = false;     // input through put_channel / end_channel
    bool separate_output = false;    // output streams attached with attach_channel

    // The output side as the library completes it: zero fields take the input's value.
    Format output_format() const {
        return output.format == Format::same_as_input ? input.format : output.format;
    }
    std::uint8_t output_channels() const {
        return output.channels == 0 ? input.channels : output.channels;
    }
    std::uint8_t output_bits() const { return output.bits == 0 ? input.bits : output.bits; }

    // AES3: the bytes of one packet of 1920 frames, header included (40 ms at 48 kHz, one frame
    // of 25 fps video, as broadcast SMPTE 302M streams carry it; audioconv's default too). Every
    // other format: 64 KiB.
    std::uint32_t default_frame_size() const {
        if (output_format() != Format::aes3) return 65536;
        return audioConverterSamplesToBytes(1920, AUDIO_CONVERTER_AES3, output_channels(),
                                            output_bits());
    }

    AudioConverterSettings record() const {
        AudioConverterSettings s;
        std::memset(&s, 0, sizeof s);
        s.in_channels = input.channels;
        s.in_bits = input.bits;
        s.in_format = static_cast<std::uint8_t>(input.format);
        s.in_channel_mask = input.channel_mask;
        s.in_sample_rate = input.sample_rate;
        s.out_channels = output.channels;
        s.out_bits = output.bits;
        s.out_format = static_cast<std::uint8_t>(output.format);
        s.out_channel_mask = output.channel_mask;
        s.out_sample_rate = output.sample_rate;
        s.out_frame_size = frame_size ? *frame_size : default_frame_size();
        if (matrix) {
            s.use_custom_matrix = 1;
            for (std::size_t a = 0; a < 8; ++a)
                for (std::size_t b = 0; b < 8; ++b) s.custom_matrix[8 * a + b] = (*matrix)[a][b];
        }
        if (input.order) {
            s.use_custom_in_order = 1;
            std::memcpy(s.in_order, input.order->data(), 8);
        }
        if (output.order) {
            s.use_custom_out_order = 1;
            std::memcpy(s.out_order, output.order->data(), 8);
        }
        s.separate_input = separate_input ? 1 : 0;
        s.separate_output = separate_output ? 1 : 0;
        return s;
    }
};

// The host's memory, used as a pair (both or neither): every allocation of the instance.
struct Allocator {
    void* context = nullptr;
    void* (*allocate)(void* context, std::uint64_t size) = nullptr;  // nullptr: out of memory
    void (*release)(void* context, void* pointer) = nullptr;
};

namespace detail {

// What the library's callbacks record points to. It lives on the heap so that its address, which
// the instance keeps, survives every move of the Converter that owns it.
struct HostState {
    Allocator allocator;
    Error last;  // the last message the library reported
    bool reported = false;
};

inline void* allocateThrough(void* context, std::uint64_t size) {
    const Allocator& a = static_cast<HostState*>(context)->allocator;
    return a.allocate(a.context, size);
}
inline void releaseThrough(void* context, void* pointer) {
    const Allocator& a = static_cast<HostState*>(context)->allocator;
    a.release(a.context, pointer);
}
#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 2, 3)))
#endif
inline void
keepMessage(void* context, const char* format, ...) {
    auto* state = static_cast<HostState*>(context);
    std::va_list args;
    va_start(args, format);
    state->last.setFormatted(format, args);
    va_end(args);
    state->reported = true;
}

inline AudioConverterCallbacks callbacksFor(HostState& state) {
    AudioConverterCallbacks c;
    std::memset(&c, 0, sizeof c);
    c.context = &state;
    if (state.allocator.allocate != nullptr && state.allocator.release != nullptr) {
        c.allocate = allocateThrough;
        c.release = releaseThrough;
    }
    c.report_error = keepMessage;
    return c;
}

inline Error failure(Errc code, const HostState& state) {
    return Error(code, state.reported ? state.last.message() : std::string_view{});
}

// The library's pointer is the record, the first member of this standard-layout pair; the
// trampolines find their stream object through `self`.
struct Link {
    AudioConverterBufstream record;
    void* self;
};
static_assert(std::is_standard_layout_v<Link>);

template <class Stream>
Stream& streamOf(AudioConverterBufstream* record) {
    return *static_cast<Stream*>(reinterpret_cast<Link*>(record)->self);
}

template <class Stream>
void bind(Link& link, Stream* self) {
    std::memset(&link.record, 0, sizeof link.record);
    link.self = self;
    link.record.available_bytes = [](AudioConverterBufstream* r) -> std::uint32_t {
        return streamOf<Stream>(r).available();
    };
    link.record.reserve_bytes = [](AudioConverterBufstream* r, std::uint32_t size) {
        return streamOf<Stream>(r).reserve(size);
    };
    link.record.commit_bytes = [](AudioConverterBufstream* r, std::uint32_t written) {
        streamOf<Stream>(r).commit(written);
        return 0;
    };
    link.record.send_info = [](AudioConverterBufstream*, std::uint32_t, std::uint32_t, void*,
                               std::uint32_t) { return 0; };
}

}  // namespace detail

// An object sink for SinkStream: lends the area to write in and takes the bytes written there.
//   std::span<std::uint8_t> reserve(std::uint32_t size);  // size: all bytes still to come;
//                                                         // an empty span refuses the output
//   void commit(std::span<const std::uint8_t> written);   // a prefix of the area lent last
template <class S>
concept Sink = requires(S& s, std::uint32_t size, std::span<const std::uint8_t> written) {
    { s.reserve(size) } -> std::convertible_to<std::span<std::uint8_t>>;
    s.commit(written);
};

// An output stream over an object sink, without copies: the library encodes straight into the
// area the sink lends. Not movable: the library keeps its address while it is attached.
template <Sink S>
class SinkStream {
   public:
    template <class... Args>
    requires std::constructible_from<S, Args...>
    explicit SinkStream(Args&&... args) : sink_(std::forward<Args>(args)...) {
        detail::bind(link_, this);
    }
    SinkStream(const SinkStream&) = delete;
    SinkStream& operator=(const SinkStream&) = delete;

    AudioConverterBufstream* record() { return &link_.record; }
    S& sink() { return sink_; }
    const S& sink() const { return sink_; }

   private:
    template <class Stream>
    friend void detail::bind(detail::Link&, Stream*);
    std::uint8_t* reserve(std::uint32_t size) {
        area_ = sink_.reserve(size);
        return area_.empty() ? nullptr : area_.data();
    }
    std::uint32_t available() const {
        return area_.size() < UINT32_MAX ? static_cast<std::uint32_t>(area_.size()) : UINT32_MAX;
    }
    void commit(std::uint32_t written) {
        sink_.commit(std::span<const std::uint8_t>(
            area_.data(), written <= area_.size() ? written : area_.size()));
    }

    detail::Link link_;
    S sink_;
    std::span<std::uint8_t> area_;
};

// A sink that appends every byte to a growing vector.
struct VectorSink {
    std::vector<std::uint8_t> bytes;
    std::size_t committed = 0;
    std::size_t largest = 0;  // the largest commit so far

    // At least 64 KiB is lent: a per-channel stream is offered only its share of the area. The
    // library reserves everything still to come, yet a turn writes one chunk; lending (and so
    // clearing) all of it at every turn would make one long put quadratic. So a large
    // reservation gets twice the largest chunk taken so far, and at least 256 KiB (room for any
    // AES3 packet and for eight channels' shares of a 64 KiB chunk).
    std::span<std::uint8_t> reserve(std::uint32_t size) {
        const std::size_t room = 2 * largest > 262144 ? 2 * largest : 262144;
        const std::size_t lent = size < 65536 ? 65536 : (size < room ? size : room);
        bytes.resize(committed + lent);
        return {bytes.data() + committed, lent};
    }
    void commit(std::span<const std::uint8_t> written) {
        committed += written.size();
        if (written.size() > largest) largest = written.size();
        bytes.resize(committed);
    }
};
using VectorStream = SinkStream<VectorSink>;

// An output stream over a callable that receives each delivered chunk:
//   void(std::span<const std::uint8_t>)   or   bool(std::span<const std::uint8_t>)
// The chunks are encoded into a buffer of `capacity` bytes owned by the stream, so no chunk is
// larger: for AES3 output keep it at least the frame size (the default is), or every packet
// comes out shorter than the frame size asks. A callable that returns false refuses all further
// output: the library's calls then fail with call_failed.
// Not movable: the library keeps its address while it is attached.
template <class F>
requires std::invocable<F&, std::span<const std::uint8_t>>
class CallbackStream {
   public:
    explicit CallbackStream(F callback, std::uint32_t capacity = 65536)
        : callback_(std::move(callback)), buffer_(capacity == 0 ? 1 : capacity) {
        detail::bind(link_, this);
    }
    CallbackStream(const CallbackStream&) = delete;
    CallbackStream& operator=(const CallbackStream&) = delete;

    AudioConverterBufstream* record() { return &link_.record; }
    bool refused() const { return refused_; }

   private:
    template <class Stream>
    friend void detail::bind(detail::Link&, Stream*);
    std::uint8_t* reserve(std::uint32_t) { return refused_ ? nullptr : buffer_.data(); }
    std::uint32_t available() const { return static_cast<std::uint32_t>(buffer_.size()); }
    void commit(std::uint32_t written) {
        const std::span<const std::uint8_t> chunk(
            buffer_.data(), written <= buffer_.size() ? written : buffer_.size());
        if constexpr (std::is_same_v<std::invoke_result_t<F&, std::span<const std::uint8_t>>,
                                     bool>) {
            if (!callback_(chunk)) refused_ = true;
        } else {
            callback_(chunk);
        }
    }

    detail::Link link_;
    F callback_;
    std::vector<std::uint8_t> buffer_;
    bool refused_ = false;
};
// `CallbackStream out{lambda}` is the intended spelling: the stream takes the callable's type.
template <class F>
CallbackStream(F, std::uint32_t = 65536) -> CallbackStream<F>;

// Anything that hands out a bufstream record: SinkStream, CallbackStream or a host's own type.
template <class S>
concept Stream = requires(S& s) {
    { s.record() } -> std::same_as<AudioConverterBufstream*>;
};

// Checks a configuration without creating anything; the error carries the library's message
// (empty for a custom channel order that breaks its rules, which the library reports silently).
inline Result<void> check(const Config& config) {
    detail::HostState state;
    const AudioConverterCallbacks callbacks = detail::callbacksFor(state);
    const AudioConverterSettings settings = config.record();
    if (audioConverterCheckSettings(&callbacks, &settings) != 0)
        return detail::failure(Errc::invalid_settings, state);
    return {};
}

// Owns one converter instance: move-only, freed exactly once (by the destructor of whichever
// Converter holds it last). A moved-from Converter is empty and refuses every call.
class Converter {
   public:
    static Result<Converter> create(const Config& config, const Allocator& allocator = {}) {
        auto* state = new (std::nothrow) detail::HostState;
        if (state == nullptr) return Error(Errc::creation_failed);
        state->allocator = allocator;
        const AudioConverterCallbacks callbacks = detail::callbacksFor(*state);
        const AudioConverterSettings settings = config.record();
        AudioConverter* instance = audioConverterNew(&callbacks, &settings);
        if (instance == nullptr) {
            // A silent refusal (a broken custom order), a failed allocation and a resampler that
            // cannot be built all give null; validation alone tells the first apart.
            const bool invalid =
                state->reported || audioConverterCheckSettings(&callbacks, &settings) != 0;
            const Error error =
                detail::failure(invalid ? Errc::invalid_settings : Errc::creation_failed, *state);
            delete state;
            return error;
        }
        return Converter(instance, state);
    }

    Converter() = default;
    Converter(Converter&& other) noexcept
        : instance_(std::exchange(other.instance_, nullptr)),
          state_(std::exchange(other.state_, nullptr)) {}
    Converter& operator=(Converter&& other) noexcept {
        if (this != &other) {
            reset();
            instance_ = std::exchange(other.instance_, nullptr);
            state_ = std::exchange(other.state_, nullptr);
        }
        return *this;
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { reset(); }

    // Frees the instance now (the Converter becomes empty). Attached streams may go after this.
    void reset() {
        if (instance_ != nullptr) audioConverterFree(instance_);
        delete state_;
        instance_ = nullptr;
        state_ = nullptr;
    }
    explicit operator bool() const { return instance_ != nullptr; }
    AudioConverter* get() const { return instance_; }

    // The interleaved output stream (audioConverterInit); the stream must outlive the data calls.
    template <Stream S>
    Result<void> attach(S& stream) {
        return attach(stream.record());
    }
    Result<void> attach(AudioConverterBufstream* record) {
        return call([&] { return audioConverterInit(instance_, record); });
    }
    // The stream of one output channel (audioConverterInitChannel, separate_output only).
    template <Stream S>
    Result<void> attach_channel(S& stream, std::uint32_t channel) {
        return attach_channel(stream.record(), channel);
    }
    Result<void> attach_channel(AudioConverterBufstream* record, std::uint32_t channel) {
        return call([&] {
            return audioConverterInitChannel(instance_, record, static_cast<std::int32_t>(channel));
        });
    }

    // Interleaved input bytes of any length (audioConverterPutBytes). Longer inputs than one
    // call can count go in pieces; the library carries partial frames between them.
    Result<void> put(std::span<const std::uint8_t> bytes) {
        constexpr std::size_t kPiece = std::size_t{1} << 30;
        do {
            const std::size_t n = bytes.size() < kPiece ? bytes.size() : kPiece;
            Result<void> r = call([&] {
                return audioConverterPutBytes(instance_, bytes.data(),
                                              static_cast<std::uint32_t>(n));
            });
            if (!r) return r;
            bytes = bytes.subspan(n);
        } while (!bytes.empty());
        return {};
    }
    // The bytes of one input speaker position (audioConverterPutBytesOneChannel, separate_input
    // only). Each call is one unit to the library, so it is never split.
    Result<void> put_channel(std::span<const std::uint8_t> bytes, std::uint8_t channel) {
        if (bytes.size() > UINT32_MAX) return Error(Errc::too_large);
        return call([&] {
            return audioConverterPutBytesOneChannel(
                instance_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), channel);
        });
    }
    // Ends the input of one speaker position (audioConverterNoMoreDataInChannel).
    Result<void> end_channel(std::uint32_t channel) {
        return call([&] {
            return audioConverterNoMoreDataInChannel(instance_, static_cast<std::int32_t>(channel));
        });
    }
    // Ends the stream (audioConverterDone): delivers the resampler's last samples unless discard.
    Result<void> done(bool discard = false) {
        return call([&] { return audioConverterDone(instance_, discard ? 1 : 0); });
    }

   private:
    Converter(AudioConverter* instance, detail::HostState* state)
        : instance_(instance), state_(state) {}

    template <class Fn>
    Result<void> call(Fn fn) {
        if (instance_ == nullptr) return Error(Errc::no_converter);
        state_->reported = false;
        if (fn() != 0) return detail::failure(Errc::call_failed, *state_);
        return {};
    }

    AudioConverter* instance_ = nullptr;
    detail::HostState* state_ = nullptr;
};

// Whole frames in `bytes`, and bytes of `frames`, for one format: the library's size functions
// audioConverterBytesToSamples and audioConverterSamplesToBytes, which count frames (one sample
// of every channel) despite their names: 4096 bytes of 16-bit stereo PCM are 1024 frames. The
// pair formats pcm_split and pcm_be count whole pairs of frames; AES3 bytes include one 4-byte
// packet header in frames_to_bytes only.
inline std::uint32_t bytes_to_frames(std::uint32_t bytes,
                                     Format format,
                                     std::uint8_t channels,
                                     std::uint8_t bits) {
    return audioConverterBytesToSamples(bytes, static_cast<std::uint8_t>(format), channels, bits);
}
inline std::uint32_t frames_to_bytes(std::uint32_t frames,
                                     Format format,
                                     std::uint8_t channels,
                                     std::uint8_t bits) {
    return audioConverterSamplesToBytes(frames, static_cast<std::uint8_t>(format), channels, bits);
}

// The frames per channel that a whole stream of `in_frames` input frames yields at the end of
// done(): floor(in_frames x L / M), with L / M the ratio out_rate / in_rate in lowest terms (an
// out_rate of 0 is in_rate). The library produces exactly this however the input was cut into
// calls. in_frames for equal rates, else 0 for an in_rate of 0; UINT64_MAX when the count does
// not fit 64 bits. Not counted: done(true) drops the resampler's last frames, and pcm_split /
// pcm_be output completes an odd last frame with a silent one, so it delivers the count rounded
// up to even. The arithmetic is the C header's audioConverterOutputFrames.
inline std::uint64_t output_frames(std::uint64_t in_frames,
                                   std::uint32_t in_rate,
                                   std::uint32_t out_rate) {
    return audioConverterOutputFrames(in_frames, in_rate, out_rate);
}
inline std::uint64_t output_frames(std::uint64_t in_frames, const Config& config) {
    return output_frames(in_frames, config.input.sample_rate, config.output.sample_rate);
}

// Custom matrices for the usual mixes, by speaker position ([input][output], as Config::matrix).
// The masks choose the layouts: give both sides' channels (and masks where not the default).
namespace matrices {

inline constexpr double kMinus3dB = 0.7071067811865476;  // the double nearest to sqrt(1/2)

// 5.1 (mask 0x3F: L, R, C, LFE, Ls, Rs) to stereo Lo/Ro (mask 0x03), as ITU-R BS.775 down-mixes:
// L + 0.7071 C + 0.7071 Ls and R + 0.7071 C + 0.7071 Rs, LFE left out, all divided by
// 1 + 2 x 0.7071 so that full-scale input cannot clip: fronts -7.7 dB, centre and surrounds
// -10.7 dB.
inline constexpr Matrix lo_ro = [] {
    constexpr double front = 1.0 / (1.0 + 2.0 * kMinus3dB);
    constexpr double side = kMinus3dB * front;
    Matrix m{};
    m[0][0] = front;
    m[1][1] = front;
    m[2][0] = side;
    m[2][1] = side;
    m[4][0] = side;
    m[5][1] = side;
    return m;
}();

// Mono to stereo: both sides carry the input at 0 dB. The mono input may sit at position 0 (the
// default mask 0x01) or be given as the centre (mask 0x04); the output is mask 0x03.
inline constexpr Matrix mono_to_stereo = [] {
    Matrix m{};
    for (std::size_t from : {0u, 2u}) m[from][0] = m[from][1] = 1.0;
    return m;
}();

// Stereo to mono: the average of the two sides, into position 0 (the default mask 0x01) or the
// centre (mask 0x04), whichever the output has.
inline constexpr Matrix stereo_to_mono = [] {
    Matrix m{};
    for (std::size_t to : {0u, 2u}) m[0][to] = m[1][to] = 0.5;
    return m;
}();

}  // namespace matrices

// The library's information items, read through its extension function.
struct LibraryInfo {
    std::array<char, 12> version{};   // "11.4.0.3740", zero-terminated here
    std::array<char, 15> platform{};  // "VQPLATFORM_X64" or "VQPLATFORM_ARM"
    std::uint32_t value = 0;
};
inline std::optional<LibraryInfo> library_info() {
    const auto get = reinterpret_cast<AudioConverterGetInfoFn>(
        audioConverterGetAPIExt(AUDIO_CONVERTER_EXT_GET_INFO));
    if (get == nullptr) return std::nullopt;
    LibraryInfo info;
    if (get(4, info.version.data()) != 0 || get(5, info.platform.data()) != 0 ||
        get(3, &info.value) != 0)
        return std::nullopt;
    return info;
}

}  // namespace audio_converter

#endif  // AUDIO_CONVERTER_HPP
