// SPDX-License-Identifier: BSD-2-Clause
#include "engine.h"

#include <audio_converter.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "aes3_walker.h"
#include "dither.h"
#include "mpegts_sink.h"
#include "signals.h"
#include "sinks.h"
#include "split_pattern.h"
#include "tool_error.h"

namespace tool {
namespace {

// ---- Messages of the library ----------------------------------------------------------------

struct LibraryMessages {
    // Messages are kept in the order they came; the failure texts quote the last one.
    std::vector<std::string> texts;
    std::string last() const { return texts.empty() ? std::string() : texts.back(); }
};

// The library passes its own fixed texts and validation formats here, printf-style.
void collectMessage(void* context, const char* format, ...) {
    // A longer message is cut to 511 characters and stays terminated.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // This function is called from inside the library, so no exception may leave it.
    try {
        static_cast<LibraryMessages*>(context)->texts.emplace_back(text);
    } catch (...) {
        // Out of memory while keeping a message: the failure is still seen through the result.
    }
}

// Gives, for instance, "cannot create the converter (library: ...)", or the plain text when the
// library said nothing.
std::string withLibraryMessage(const std::string& text, const LibraryMessages& messages) {
    const std::string m = messages.last();
    return m.empty() ? text : text + " (library: " + m + ")";
}

// ---- The bufstream each output is attached with ----------------------------------------------

class StreamAdapter {
public:
    // The area is allocated once and never resized, so the pointer handed out by reserveBytes
    // stays valid for the adapter's whole life. For split outputs `channels` is 1, which makes
    // frames_ count the frames of one channel.
    StreamAdapter(Sink* sink, uint32_t area_bytes, int format, unsigned channels, unsigned bits)
        : sink_(sink),
          area_(area_bytes),
          format_(static_cast<uint8_t>(format)),
          channels_(static_cast<uint8_t>(channels)),
          bits_(static_cast<uint8_t>(bits)) {
        box_.owner = this;
        box_.base.available_bytes = &StreamAdapter::availableBytes;
        box_.base.reserve_bytes = &StreamAdapter::reserveBytes;
        box_.base.commit_bytes = &StreamAdapter::commitBytes;
        box_.base.send_info = &StreamAdapter::sendInfo;
    }
    // A copy's box_ would still name the first adapter as its owner, so copying is ruled out.
    StreamAdapter(const StreamAdapter&) = delete;
    StreamAdapter& operator=(const StreamAdapter&) = delete;

    // The pointer leads into this object, so the adapter must stay alive and at the same address
    // while a converter may deliver to it. SinkSet holds adapters by unique_ptr, so its vector can
    // grow without moving them.
    AudioConverterBufstream* bufstream() { return &box_.base; }
    uint64_t frames() const { return frames_; }
    // A failure of the sink is kept here (it must not cross the library's frames) and thrown by
    // the conversion loop after the call returns.
    void rethrow() const {
        if (error_) throw *error_;
    }

private:
    // `base` has to stay the first member: self() turns the pointer to it back into a pointer to
    // the whole Box.
    struct Box {  // the record the library sees, with a way back to its adapter
        AudioConverterBufstream base;
        StreamAdapter* owner;
    };
    static StreamAdapter* self(AudioConverterBufstream* stream) {
        return reinterpret_cast<Box*>(stream)->owner;
    }

    // This is 0 until the first reserveBytes call and the size of the whole area from then on.
    static uint32_t availableBytes(AudioConverterBufstream* stream) {
        return self(stream)->offered_;
    }

    static uint8_t* reserveBytes(AudioConverterBufstream* stream, uint32_t size) {
        StreamAdapter* a = self(stream);
        if (a->error_) return nullptr;  // makes the library stop at once
        // The whole area is offered: a per-channel stream is given only its share of it.
        (void)size;
        a->offered_ = static_cast<uint32_t>(a->area_.size());
        return a->area_.data();
    }

    // Passes one finished chunk to the sink and counts its frames. It returns 0 even when the sink
    // fails: the failure goes into error_, the next reserveBytes gives null, and rethrow brings it
    // to the conversion loop.
    static int commitBytes(AudioConverterBufstream* stream, uint32_t written) {
        StreamAdapter* a = self(stream);
        // After a failure, later chunks are dropped, so the sink never gets data that follows a
        // gap.
        if (a->error_) return 0;
        try {
            a->sink_->write(a->area_.data(), written);
            // For stereo at 24 bits a frame takes 7 bytes, so a commit of 13444 bytes is a 4-byte
            // header and 1920 frames. The test for 4 keeps a shorter commit from wrapping below
            // zero.
            if (a->format_ == AUDIO_CONVERTER_AES3) {
                // One packet per commit: its header is not counted as frames.
                a->frames_ += written >= 4 ? audioConverterBytesToSamples(written - 4, a->format_,
                                                                          a->channels_, a->bits_)
                                           : 0;
            } else {
                a->frames_ +=
                    audioConverterBytesToSamples(written, a->format_, a->channels_, a->bits_);
            }
        } catch (const ToolError& e) {
            // A ToolError keeps its own text and exit code; other standard exceptions, such as
            // running out of memory, are reported as output failures.
            a->error_ = e;
        } catch (const std::exception& e) {
            a->error_ =
                ToolError(kExitOutput, "cannot write " + a->sink_->name() + ": " + e.what());
        }
        return 0;
    }

    // Side information from the library is accepted and ignored.
    static int sendInfo(AudioConverterBufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

    Box box_{};
    Sink* sink_;
    std::vector<uint8_t> area_;
    uint32_t offered_ = 0;
    uint8_t format_;
    uint8_t channels_;
    uint8_t bits_;
    uint64_t frames_ = 0;
    std::optional<ToolError> error_;
};

// Frames handed to the library in one data call at most.
constexpr size_t kCallFrames = 16384;

// ---- Defaults ----------------------------------------------------------------------------------

unsigned unitFrames(int format) {
    // pcm-split and pcm-be store frames in pairs, so a single frame cannot be cut out of them.
    return format == AUDIO_CONVERTER_PCM_SPLIT || format == AUDIO_CONVERTER_PCM_BE ? 2 : 1;
}

// Bytes of the smallest whole piece of a non-AES3 stream: a frame, or a pair of frames.
uint64_t unitBytes(int format, unsigned channels, unsigned bits) {
    // For 16-bit stereo this is 4 bytes in pcm and 8 in pcm-be.
    return audioConverterSamplesToBytes(unitFrames(format), static_cast<uint8_t>(format),
                                        static_cast<uint8_t>(channels), static_cast<uint8_t>(bits));
}

// The depth nearest to the input's that a format accepts.
unsigned defaultBits(int format, unsigned preferred) {
    // Float has a single depth. pcm keeps 8, 16, 24 and 32 and otherwise goes up, so 20 becomes 24
    // and 12 becomes 16.
    if (format == AUDIO_CONVERTER_FLOAT) return 32;
    if (format == AUDIO_CONVERTER_PCM) {
        if (preferred == 8 || preferred == 16 || preferred == 24 || preferred == 32)
            return preferred;
        return preferred <= 16 ? 16 : (preferred <= 24 ? 24 : 32);
    }
    // The other formats hold 16, 20 or 24 bits: 8 goes up to 16, 32 goes down to 24, and depths in
    // between such as 18 take 24.
    if (preferred == 16 || preferred == 20 || preferred == 24) return preferred;
    return preferred < 16 ? 16 : 24;
}

// A named layout follows the count directly; one without a name is described in brackets.
std::string channelsText(unsigned channels, uint32_t mask) {
    std::string text = std::to_string(channels) + " ch";
    const std::string name = maskName(mask);
    text += name.empty() ? " (" + describeMask(mask) + ")" : " " + name;
    return text;
}

// What makePlan decides: the record for the library, and beside it the parts that the code in this
// file needs and the record does not hold in usable form.
struct Plan {
    AudioConverterSettings settings{};
    FileType type = FileType::kRaw;
    Order in_order{};  // as the library will use it (custom or derived)
    MixChoice mix;
};

// Settles every setting from the options first and the sources second. It opens no output and
// creates no converter, so a refusal here leaves nothing behind. The order matters: format before
// depth, and both layouts before the mix.
Plan makePlan(const std::vector<std::unique_ptr<Source>>& sources, bool separate_input,
              const ConversionOptions& o) {
    const SourceInfo& first = sources[0]->info();
    Plan plan;
    AudioConverterSettings& s = plan.settings;
    // With one file per channel, the number of files is the number of channels.
    const unsigned in_channels =
        separate_input ? static_cast<unsigned>(sources.size()) : first.channels;
    if (in_channels < 1 || in_channels > 8) {
        throw ToolError(kExitSettings, "the input has " + std::to_string(in_channels) +
                                           " channels; 1 to 8 are supported");
    }
    // One settings record describes all input channels, so every file must match the first in
    // format, depth and rate. Lengths may differ; runConversion deals with that at the end.
    if (separate_input) {
        for (const auto& source : sources) {
            const SourceInfo& si = source->info();
            if (si.lib_format != first.lib_format || si.lib_bits != first.lib_bits ||
                si.rate != first.rate) {
                throw ToolError(kExitInput, "the channel files differ: " + si.name +
                                                " is not in the same format and rate as " +
                                                first.name);
            }
        }
        if (first.lib_format == AUDIO_CONVERTER_AES3) {
            throw ToolError(kExitSettings,
                            "AES3 streams carry channel pairs and cannot be read one file per "
                            "channel");
        }
    }
    // The order of preference is --in-mask, then the layout of a single file, then the default for
    // the channel count. Separate files are taken as mono, so their own layouts say nothing about
    // the whole.
    const uint32_t in_mask = o.in_mask.value_or(
        !separate_input && first.layout ? first.layout->mask : defaultMask(in_channels));
    s.in_channels = static_cast<uint8_t>(in_channels);
    s.in_bits = static_cast<uint8_t>(first.lib_bits);
    s.in_format = static_cast<uint8_t>(first.lib_format);
    s.in_channel_mask = in_mask;
    s.in_sample_rate = first.rate;
    // An explicit order wins. The file's own order is used only when the file's own mask is used
    // too, because it lists channels for the speakers of that mask.
    if (o.in_order) {
        s.use_custom_in_order = 1;
        std::copy(o.in_order->begin(), o.in_order->end(), s.in_order);
    } else if (!separate_input && !o.in_mask && first.layout && first.layout->custom_order) {
        s.use_custom_in_order = 1;
        std::copy(first.layout->order.begin(), first.layout->order.end(), s.in_order);
    }

    // The split pattern takes the place of the output name, so its extension picks the type.
    const std::string out_name = o.split_pattern.value_or(o.output);
    plan.type = outputTypeFor(out_name, o.output_type);
    int out_format = 0;
    // The first case that fits decides. Raw pcm-be input going to out.raw stays pcm-be, while a
    // WAV file going to the same name becomes pcm, or float if it holds float.
    if (o.out_format) {
        out_format = *o.out_format;
    } else if (isMpegTs(plan.type)) {
        out_format = AUDIO_CONVERTER_AES3;  // carried as SMPTE 302M
    } else if (plan.type == FileType::kRaw && isAes3Name(out_name)) {
        out_format = AUDIO_CONVERTER_AES3;
    } else if (plan.type == FileType::kRaw && !first.container) {
        out_format = first.lib_format;
    } else {
        out_format = first.is_float ? AUDIO_CONVERTER_FLOAT : AUDIO_CONVERTER_PCM;
    }
    // A depth asked of float input means integers of that depth, as sox gives; -f float stays.
    if (!o.out_format && o.out_bits && out_format == AUDIO_CONVERTER_FLOAT) {
        // This must come before flac_narrows is worked out below, which looks at the format chosen
        // here.
        out_format = AUDIO_CONVERTER_PCM;
    }
    // FLAC holds integers of at most 24 bits: float and 32-bit input become 24-bit samples
    // there unless asked otherwise, as sox and ffmpeg write them.
    const bool flac_narrows =
        plan.type == FileType::kFlac && !o.out_bits &&
        ((out_format == AUDIO_CONVERTER_FLOAT && !o.out_format) ||
         (out_format == AUDIO_CONVERTER_PCM && defaultBits(out_format, first.sample_bits) > 24));
    // A depth given by the user is taken as it is, even if the format cannot hold it; the later
    // checks see it and can refuse it.
    unsigned out_bits = o.out_bits.value_or(defaultBits(out_format, first.sample_bits));
    if (flac_narrows) {
        out_format = AUDIO_CONVERTER_PCM;
        out_bits = 24;
    }
    unsigned out_channels = in_channels;
    uint32_t out_mask = in_mask;
    // A count without a mask keeps the input's layout when the count is unchanged and takes the
    // default layout otherwise. A mask alone also sets the count. With neither, the output has the
    // layout of the input.
    if (o.out_channels) {
        out_channels = *o.out_channels;
        out_mask =
            o.out_mask.value_or(out_channels == in_channels ? in_mask : defaultMask(out_channels));
    } else if (o.out_mask) {
        out_mask = *o.out_mask;
        out_channels = countPositions(out_mask);
    }
    // Checked before the cast to 8 bits, which would turn 258 channels into 2.
    if (out_channels < 1 || out_channels > 8) {
        throw ToolError(kExitSettings, "the output cannot have " + std::to_string(out_channels) +
                                           " channels; 1 to 8 are supported");
    }
    s.out_channels = static_cast<uint8_t>(out_channels);
    // The limit keeps a large depth from wrapping into a valid one: 272 would become 16 in 8 bits,
    // whereas 255 stays recognisably wrong.
    s.out_bits = static_cast<uint8_t>(std::min(out_bits, 255u));
    s.out_format = static_cast<uint8_t>(out_format);
    s.out_channel_mask = out_mask;
    // A transport stream defaults to 48 kHz, the rate its AES3 is carried at; other outputs keep
    // the input's rate.
    s.out_sample_rate = o.out_rate.value_or(isMpegTs(plan.type) ? 48000 : first.rate);
    if (o.out_order) {
        s.use_custom_out_order = 1;
        std::copy(o.out_order->begin(), o.out_order->end(), s.out_order);
    }
    // Needs both final masks and so comes after the layouts. A result without a matrix leaves the
    // library to its own handling.
    plan.mix = chooseMix(in_mask, out_mask, in_channels, o.mix, o.matrix, o.gain);
    if (plan.mix.matrix) {
        s.use_custom_matrix = 1;
        // The packed record's doubles are not aligned: copy bytes, never through a double*.
        std::memcpy(
            reinterpret_cast<uint8_t*>(&s) + offsetof(AudioConverterSettings, custom_matrix),
            plan.mix.matrix->data(), sizeof(double) * 64);
    }
    s.separate_input = separate_input ? 1 : 0;
    s.separate_output = o.split_pattern ? 1 : 0;
    if (o.frame_size) {
        s.out_frame_size = *o.frame_size;
    } else if (out_format == AUDIO_CONVERTER_AES3) {
        s.out_frame_size = audioConverterSamplesToBytes(1920, AUDIO_CONVERTER_AES3, s.out_channels,
                                                        s.out_bits);  // one 40 ms packet at 48 kHz
    } else {
        s.out_frame_size = 64 * 1024;
    }

    // What the library would refuse without a word, or cannot do: explained here.
    if (s.separate_output && out_format == AUDIO_CONVERTER_AES3) {
        throw ToolError(kExitSettings,
                        "AES3 streams carry channel pairs and cannot be split into one file per "
                        "channel");
    }
    // The order is kept even when the library derives it itself, because runConversion needs it to
    // find the position of each separate channel file.
    plan.in_order = orderFromMask(in_mask);
    if (s.use_custom_in_order) {
        std::copy(std::begin(s.in_order), std::end(s.in_order), plan.in_order.begin());
        // orderProblem gives the reason an order does not fit, or nothing when it does; here it
        // covers both an order from the options and one taken from the file.
        if (auto why = orderProblem(plan.in_order, in_mask, in_channels)) {
            throw ToolError(kExitSettings,
                            "the input channel order does not fit the input layout "
                            "(" +
                                describeMask(in_mask) + "): " + *why);
        }
    }
    if (s.use_custom_out_order) {
        if (auto why = orderProblem(*o.out_order, out_mask, out_channels)) {
            throw ToolError(kExitSettings,
                            "the output channel order does not fit the output "
                            "layout (" +
                                describeMask(out_mask) + "): " + *why);
        }
    }
    // The plan is consistent as far as this tool can tell; runConversion still puts the settings
    // to the library's own check.
    return plan;
}

// Each output chunk must hold at least one whole unit of its stream. For split stereo in 16-bit
// pcm-be, a pair of frames of one channel takes 4 bytes; --frame-size 6 gives each channel 3 and
// is refused.
void checkFrameSize(const AudioConverterSettings& s) {
    const unsigned k = s.separate_output ? 1u : s.out_channels;
    const uint32_t share = s.separate_output ? s.out_frame_size / s.out_channels : s.out_frame_size;
    const uint32_t need = audioConverterSamplesToBytes(unitFrames(s.out_format), s.out_format,
                                                       static_cast<uint8_t>(k), s.out_bits);
    if (share < need) {
        throw ToolError(kExitSettings, "--frame-size " + std::to_string(s.out_frame_size) +
                                           " is too small: one output chunk must hold at least " +
                                           std::to_string(need) + " bytes" +
                                           (s.separate_output ? " per channel" : ""));
    }
}

// Holds the outputs of one run, with sinks[i] fed by adapters[i]. The adapters point to the sinks
// without owning them; being declared later, they are destroyed first.
struct SinkSet {
    std::vector<std::unique_ptr<Sink>> sinks;
    std::vector<std::unique_ptr<StreamAdapter>> adapters;
    // Not owned here, and null when the run does not dither.
    StreamAdapter* stage = nullptr;  // the dither stage, between two instances
    void rethrow() const {
        if (stage != nullptr) stage->rethrow();
        for (const auto& a : adapters) a->rethrow();
    }
    // Completes every output; if one fails, the ones already in place are removed again.
    void finish() {
        size_t done = 0;
        try {
            // `done` counts the sinks completed so far. If the third of three fails, the first two
            // are withdrawn; the failing one is left to its own clean-up.
            for (; done < sinks.size(); ++done) sinks[done]->finish();
        } catch (...) {
            for (size_t i = 0; i < done; ++i) sinks[i]->withdraw();
            throw;
        }
    }
};

// What a failed run leaves: files are removed, but what went to standard output, a device or a
// FIFO is out.
std::string whatWentOut(const SinkSet& outputs) {
    // Joins the outputs that have delivered something beyond recall; a sink with an empty
    // delivered() is left out, so a failed run that wrote just to files says "nothing was
    // written".
    std::string text;
    for (const auto& sink : outputs.sinks) {
        const std::string part = sink->delivered();
        if (part.empty()) continue;
        if (!text.empty()) text += ", ";
        text += part + " had already gone to " + sink->name();
    }
    return text.empty() ? "nothing was written" : text + " and cannot be taken back";
}

// Damage the conversion survives: a warning, or under --strict the end of the run (exit 5).
void warnOrFail(const std::string& what, const ConversionOptions& o, const SinkSet& outputs) {
    // Tested before `quiet`, so --quiet hides the warning but never turns off the failure that
    // --strict asks for.
    if (o.strict) {
        throw ToolError(kExitBadData, what + "; " + whatWentOut(outputs) + " (--strict)");
    }
    if (!o.quiet) std::fprintf(stderr, "audioconv: warning: %s\n", what.c_str());
}

using ConverterPtr = std::unique_ptr<AudioConverter, void (*)(AudioConverter*)>;

// The first of two instances when dithering: everything the conversion does, into 32-bit pcm in
// the output's layout (positions in mask order) and rate.
AudioConverterSettings ditherSettings(const AudioConverterSettings& s) {
    // The input side, the mix matrix and both rates stay as planned, so mixing and resampling
    // happen in this instance, ahead of the noise.
    AudioConverterSettings first = s;
    first.out_format = AUDIO_CONVERTER_PCM;
    first.out_bits = 32;
    // A custom output order is left to the encoder; applied in both instances, it would shuffle
    // the channels twice.
    first.use_custom_out_order = 0;
    std::memset(first.out_order, 0, sizeof first.out_order);
    // The dither stage is one stream, so the samples arrive interleaved here and are split by the
    // encoder if asked.
    first.separate_output = 0;
    // Well below the 1 MiB area that the dither stage's adapter offers.
    first.out_frame_size = 64 * 1024;
    return first;
}

// The second: the rounded samples, encoded at equal rates and layouts into the output format,
// order and streams.
AudioConverterSettings encoderSettings(const AudioConverterSettings& s) {
    // The output side is kept from the plan, and the input side is set to exactly what
    // ditherSettings makes the first instance deliver. A change to one of the two functions has to
    // be matched in the other.
    AudioConverterSettings e = s;
    e.in_channels = s.out_channels;
    e.in_bits = 32;
    e.in_format = AUDIO_CONVERTER_PCM;
    e.in_channel_mask = s.out_channel_mask;
    e.in_sample_rate = s.out_sample_rate;
    // The mix was already applied by the first instance; with the matrix left on, it would be
    // applied again.
    e.use_custom_matrix = 0;
    std::memset(reinterpret_cast<uint8_t*>(&e) + offsetof(AudioConverterSettings, custom_matrix),
                0, sizeof(double) * 64);
    // The first instance delivers channels in mask order, so the order of the input file no longer
    // applies.
    e.use_custom_in_order = 0;
    std::memset(e.in_order, 0, sizeof e.in_order);
    e.separate_input = 0;
    return e;
}

// The resampler's filter holds 40 L + 1 doubles for the reduced ratio M : L of the rates. Returns
// "the ratio M : L needs a filter of N MB" ("" for equal rates); refuses a filter above the
// limit before the library would try to allocate it.
std::string checkFilterSize(const AudioConverterSettings& s, uint32_t max_mb) {
    const uint32_t in = s.in_sample_rate, out = s.out_sample_rate;
    // At equal rates no resampling filter is needed, so no limit applies and later messages have
    // no ratio to mention.
    if (in == out) return "";
    // 44100 to 48000 share 300, which gives 147 : 160 and a filter of 6401 doubles. 44100 to 48001
    // share nothing but 1, and the same formula gives 1920041 doubles.
    const uint64_t g = std::gcd(in, out);
    const uint64_t up = out / g, down = in / g;
    const uint64_t bytes = (40 * up + 1) * 8;
    // Rounded up to whole units of 2^20 bytes, so 51208 bytes show as 1 MB and 15360328 bytes as
    // 15 MB.
    const uint64_t mb = (bytes + (1u << 20) - 1) >> 20;
    const std::string text = "the ratio " + std::to_string(down) + " : " + std::to_string(up) +
                             " needs a filter of " + std::to_string(mb) + " MB";
    // The limit itself is still allowed; only a larger filter is refused.
    if (mb > max_mb) {
        throw ToolError(kExitSettings, text + ", more than --max-filter-mb " +
                                           std::to_string(max_mb) +
                                           " allows (raise the limit, or pick an output rate "
                                           "that shares a larger divisor with the input rate)");
    }
    return text;
}

// Creates the converter. A large filter takes seconds to design inside audioConverterNew, so the
// creation runs on a thread of its own while this one stays ready for SIGINT; an abandoned
// creation frees its converter when it ends. The instance keeps `callbacks` (its context, the
// messages, is shared with the thread so that it outlives an abandoned creation).
ConverterPtr createConverter(const AudioConverterSettings& s,
                             const AudioConverterCallbacks& callbacks,
                             const std::shared_ptr<LibraryMessages>& messages) {
    // Shared between the waiting thread and the creating one. The last three fields are read and
    // written with `lock` held.
    struct Creation {
        std::mutex lock;
        std::condition_variable ended;
        AudioConverter* converter = nullptr;
        bool done = false;
        bool abandoned = false;
    };
    // Held by shared_ptr because the detached thread may still be running after this function has
    // thrown; whichever side ends last frees it.
    auto creation = std::make_shared<Creation>();
    // Everything is captured by value, so the thread never refers to locals of a function that may
    // have returned.
    std::thread([creation, s, callbacks, messages] {
        // Runs without the lock, so the other thread can go on testing for an interrupt during a
        // long creation.
        AudioConverter* converter = audioConverterNew(&callbacks, &s);
        std::lock_guard<std::mutex> hold(creation->lock);
        // Nobody waits for the result any more, so the converter is freed here rather than handed
        // over.
        if (creation->abandoned) {
            audioConverterFree(converter);
        } else {
            creation->converter = converter;
        }
        creation->done = true;
        creation->ended.notify_one();
    }).detach();
    std::unique_lock<std::mutex> hold(creation->lock);
    while (!creation->done) {
        // Woken by the thread's notice or after 50 ms, which bounds how long an interrupt goes
        // unseen. The surrounding loop tests `done` again, so waking without cause does no harm.
        creation->ended.wait_for(hold, std::chrono::milliseconds(50));
        // `done` is tested once more so that a converter finished in the meantime is not
        // abandoned. The lock is held here, so the creating thread either has already finished or
        // will see the flag.
        if (!creation->done && interrupted()) {
            creation->abandoned = true;
            throw ToolError(kExitInterrupted, "interrupted");
        }
    }
    // The pointer is null when the library could not create the converter; the caller has to test
    // it.
    return ConverterPtr(creation->converter, audioConverterFree);
}

}  // namespace

// Runs one conversion from opened sources to completed outputs. Settings, container limits and
// filter size are checked first, then the converter is created, and only then are outputs opened,
// so most refusals happen before any output exists. After that the data is streamed, the library
// is told of the end, and the sinks are completed. Failures leave as ToolError.
void runConversion(std::vector<std::unique_ptr<Source>>& sources, bool separate_input,
                   const ConversionOptions& o) {
    const auto started = std::chrono::steady_clock::now();  // the speed counts the set-up too
    const SourceInfo& first = sources[0]->info();
    Plan plan = makePlan(sources, separate_input, o);
    const AudioConverterSettings& s = plan.settings;
    // Only the table is wanted, so this returns with no output opened, no data read and o.result
    // untouched.
    if (o.print_matrix) {
        std::fputs(matrixTable(plan.mix, s.in_channel_mask, s.out_channel_mask, s.in_channels)
                       .c_str(),
                   stdout);
        return;
    }
    // sox and ffmpeg need -t/-f for a pipe, and a sox user's "audioconv convert in.wav - | sox
    // -t wav - ..." would otherwise fail in sox with nothing said here.
    if (o.output == "-" && !o.output_type && !o.split_pattern && first.container && !o.quiet) {
        std::fprintf(stderr,
                     "audioconv: note: standard output gets raw samples, no header; give -t wav "
                     "or -t flac for a stream that sox and ffmpeg read as it is\n");
    }

    const auto shared_messages = std::make_shared<LibraryMessages>();
    LibraryMessages& messages = *shared_messages;
    AudioConverterCallbacks callbacks{};
    callbacks.context = &messages;
    callbacks.report_error = &collectMessage;
    // Called with the callbacks, so that the library's reason ends up in `messages`. When it gives
    // none, the message names a bad channel order.
    if (audioConverterCheckSettings(&callbacks, &s) != 0) {
        throw ToolError(kExitSettings,
                        "the library refused the settings: " +
                            (messages.last().empty() ? std::string("a channel order is invalid")
                                                     : messages.last()));
    }
    checkFrameSize(s);
    for (const auto& source : sources) {
        const SourceInfo& info = source->info();
        // The empty braces stand for a SinkSet without outputs: none is open yet, so under
        // --strict the message truthfully ends in "nothing was written".
        if (!info.header_warning.empty()) warnOrFail(info.name + ": " + info.header_warning, o, {});
        // This warning never ends the run, not even under --strict.
        if (!info.raw_warning.empty() && !o.quiet) {
            std::fprintf(stderr, "audioconv: warning: %s: %s\n", info.name.c_str(),
                         info.raw_warning.c_str());
        }
    }

    // The outputs, each described as the library delivers to it.
    std::vector<std::string> paths;
    SinkFormat sink_format;
    sink_format.lib_format = s.out_format;
    sink_format.bits = s.out_bits;
    sink_format.rate = s.out_sample_rate;
    sink_format.policy = o.policy;
    sink_format.broadcast = first.broadcast;
    // The input's rate, not the output's: it is the rate the time reference in the record is
    // counted at.
    sink_format.broadcast_rate = first.rate;
    sink_format.tags = first.tags;
    // Each file of a split output is described as mono with the default mono layout, whichever
    // speaker its channel belongs to. Names count from 1 and channels from 0.
    if (o.split_pattern) {
        const SplitPattern pattern(*o.split_pattern);
        for (unsigned c = 0; c < s.out_channels; ++c) paths.push_back(pattern.nameFor(c + 1));
        sink_format.channels = 1;
        sink_format.mask = defaultMask(1);
    } else {
        paths.push_back(o.output);
        sink_format.channels = s.out_channels;
        sink_format.mask = s.out_channel_mask;
    }
    // The order comes from the packed settings when a custom one is used; otherwise it is derived
    // from the sink's mask, so this has to follow the branch that sets the mask.
    sink_format.order = s.use_custom_out_order
                            ? Order{s.out_order[0], s.out_order[1], s.out_order[2], s.out_order[3],
                                    s.out_order[4], s.out_order[5], s.out_order[6], s.out_order[7]}
                            : orderFromMask(sink_format.mask);
    // Done before the converter is created, so a format the container cannot hold is refused
    // without waiting for a filter design.
    checkContainerFormat(plan.type, sink_format);
    if (s.out_format == AUDIO_CONVERTER_AES3) {
        // --frame-size is the size of one packet, its header included; the payload size field
        // has 16 bits.
        const uint32_t frame_bytes = s.out_channels * (s.out_bits + 4u) / 8u;
        const uint32_t packet_size = s.out_frame_size;  // a copy: the packed field may be misaligned
        // With 7-byte frames a packet of 13444 bytes holds 1920 frames; the 16-bit size field
        // would allow at most 9362.
        sink_format.packet_frames = std::min<uint32_t>((packet_size - 4) / frame_bytes,
                                                       65535 / frame_bytes);
    }

    // The size is refused here, before the creation below would allocate it. The text is kept so
    // that a failed creation can name the filter as a likely cause.
    const std::string ratio = checkFilterSize(s, o.max_filter_mb);
    // With dither, the converter delivers 32-bit pcm to the dither stage, and an encoder at
    // equal rates and layouts writes the outputs.
    const bool dither = o.dither == DitherMode::kTpdf && s.out_format != AUDIO_CONVERTER_FLOAT &&
                        s.out_bits < 32;
    // Float and 32-bit outputs never take the dither path, since nothing is rounded to a smaller
    // depth there.
    const AudioConverterSettings first_settings = dither ? ditherSettings(s) : s;
    ConverterPtr converter = createConverter(first_settings, callbacks, shared_messages);
    if (!converter) {
        throw ToolError(kExitConversion,
                        withLibraryMessage("cannot create the converter" +
                                               (ratio.empty() ? std::string() : ": " + ratio),
                                           messages));
    }
    ConverterPtr encoder(nullptr, audioConverterFree);
    std::unique_ptr<DitherSink> dither_stage;
    std::unique_ptr<StreamAdapter> dither_adapter;
    if (dither) {
        const AudioConverterSettings e = encoderSettings(s);
        // Created directly rather than through createConverter: its rates are equal, so there is
        // no long filter design to interrupt.
        encoder.reset(audioConverterNew(&callbacks, &e));
        if (!encoder) {
            throw ToolError(kExitConversion,
                            withLibraryMessage("cannot create the encoder", messages));
        }
        // From here samples go from the converter through dither_adapter to this stage, from there
        // into the encoder, and from the encoder through the output adapters to the sinks.
        dither_stage = std::make_unique<DitherSink>(encoder.get(), s.out_bits);
        // The converter writes 32-bit pcm to this adapter, so it is described with that format and
        // not with the one of the final output.
        dither_adapter = std::make_unique<StreamAdapter>(dither_stage.get(), 1u << 20,
                                                         AUDIO_CONVERTER_PCM, s.out_channels, 32);
        if (audioConverterInit(converter.get(), dither_adapter->bufstream()) != 0) {
            throw ToolError(kExitConversion,
                            withLibraryMessage("cannot attach the dither", messages));
        }
    } else if (o.dither == DitherMode::kTpdf && !o.quiet) {
        // Asking for dither where it has no effect is not an error; the run goes on with the
        // single converter.
        std::fprintf(stderr, "audioconv: note: --dither tpdf changes nothing in %s output\n",
                     s.out_format == AUDIO_CONVERTER_FLOAT ? "float" : "32-bit");
    }
    // The outputs are attached to this instance, while input always goes into `converter`. Without
    // dither the two are the same.
    AudioConverter* const last = dither ? encoder.get() : converter.get();

    SinkSet outputs;
    outputs.stage = dither_adapter.get();
    const uint32_t frame_size = s.out_frame_size;  // a copy: the packed field may be misaligned
    // The area is at least 1 MiB and at most 16 MiB: 64 KiB chunks get 1 MiB, and 4 MiB chunks get
    // 4 MiB.
    const uint32_t area = std::max<uint32_t>(1u << 20, std::min<uint32_t>(frame_size, 16u << 20));
    for (size_t i = 0; i < paths.size(); ++i) {
        outputs.sinks.push_back(openSink(paths[i], plan.type, sink_format));
        outputs.adapters.push_back(std::make_unique<StreamAdapter>(
            outputs.sinks.back().get(), area, s.out_format, sink_format.channels, s.out_bits));
        // A split output is attached channel by channel, with i as the output channel; otherwise
        // one stream takes all the channels.
        const int r =
            o.split_pattern
                ? audioConverterInitChannel(last, outputs.adapters.back()->bufstream(),
                                            static_cast<int32_t>(i))
                : audioConverterInit(last, outputs.adapters.back()->bufstream());
        if (r != 0) {
            throw ToolError(kExitConversion,
                            withLibraryMessage("cannot attach the output " + paths[i], messages));
        }
    }

    // ---- Streaming ----
    const bool aes3 = s.in_format == AUDIO_CONVERTER_AES3;
    // AES3 has headers between its frames, so no fixed unit divides it; the walker counts it
    // instead. With separate files, the unit is that of a single channel.
    const uint64_t unit =
        aes3 ? 0 : unitBytes(s.in_format, separate_input ? 1 : s.in_channels, s.in_bits);
    const unsigned unit_frames = unitFrames(s.in_format);
    Aes3Walker walker(s.in_channels, s.in_bits);
    // Used for the progress bar and the early length check; what is really converted depends on
    // the data read.
    std::optional<uint64_t> total_frames = first.total_frames;
    const uint64_t total_bytes = separate_input ? 0 : first.total_bytes.value_or(0);  // 0: unknown
    if (separate_input) {
        // The longest file decides, because the shorter ones are padded. The first file's value is
        // cleared so that only lengths actually known take part.
        total_frames.reset();
        for (const auto& source : sources) {
            if (source->info().total_frames) {
                total_frames = std::max(total_frames.value_or(0), *source->info().total_frames);
            }
        }
    }
    if (total_frames) {
        // An output that will clearly not fit its container is refused before the work starts
        // (the resampler's tail and a discarded end move the count by far less than this margin);
        // the sinks check the exact count as they write.
        const double estimate = static_cast<double>(*total_frames) * s.out_sample_rate /
                                static_cast<double>(s.in_sample_rate);
        // 480000 frames from 48000 to 44100 Hz are estimated at 441000, and the sinks are asked
        // about 435566.
        const double lower = estimate - estimate / 100.0 - 1024.0;
        // Short inputs, below about 1034 output frames, would give a negative number, which must
        // not be cast to an unsigned one; they are not checked here.
        if (lower > 0) {
            for (const auto& sink : outputs.sinks) sink->checkLength(static_cast<uint64_t>(lower));
        }
    }
    Progress progress(o.quiet ? ProgressMode::kOff : o.progress, o.progress_delay, s.in_sample_rate,
                      total_frames);

    // Counts whole frames, in one of three ways. Sources that give whole frames divide by the
    // frame size, AES3 asks the walker, and the rest count units: 1002 bytes of 16-bit stereo
    // pcm-be are 125 pairs, so 250 frames, and the last 2 bytes are not counted.
    auto framesOf = [&](uint64_t bytes, const SourceInfo& info, unsigned channels) -> uint64_t {
        if (info.whole_frames) return bytes / (info.sample_bytes * channels);
        if (aes3) return walker.frames();
        return unit == 0 ? 0 : bytes / unit * unit_frames;
    };
    // Never returns. It looks for the most exact cause first: a stored failure of an output, then
    // a bad AES3 header with its place, and at last the library's own message.
    auto failCall = [&](const std::string& what) {
        outputs.rethrow();
        if (walker.bad()) {
            throw ToolError(kExitBadData, first.name + ": bad AES3 packet header at byte " +
                                              std::to_string(walker.badOffset()) + " (" +
                                              walker.badReason() + "); " + whatWentOut(outputs));
        }
        throw ToolError(kExitConversion, withLibraryMessage(what + " failed", messages));
    };

    // Elements of 32 bits give the buffer the alignment that 32-bit samples need, while the
    // sources fill it as bytes.
    std::vector<int32_t> storage;
    uint64_t frames_in = 0;
    std::string partial;                       // the input's end is not a whole frame
    std::vector<std::string> length_warnings;  // the input is shorter than it says
    if (!separate_input) {
        const unsigned frame_bytes = first.sample_bytes * s.in_channels;
        size_t request = std::max<size_t>(o.block_bytes, 1);
        if (first.whole_frames) {
            // Rounded down to whole frames, but at least one: 65536 bytes with 6-byte frames
            // become 65532. Such sources are never asked for part of a frame.
            request = std::max<size_t>(request / frame_bytes, 1) * frame_bytes;
        }
        storage.resize((request + 3) / 4);
        // The size of one frame as it is stored, used to turn kCallFrames into bytes. For paired
        // formats the unit is halved, and for AES3 the packet headers are left out of the
        // reckoning.
        const size_t frame_in_bytes =
            first.whole_frames ? frame_bytes
                               : (aes3 ? s.in_channels * (s.in_bits + 4u) / 8u
                                       : static_cast<size_t>(unit / unit_frames));
        const size_t call_bytes = std::max<size_t>(kCallFrames * frame_in_bytes, 1);
        uint64_t bytes_in = 0;
        for (;;) {
            // A short read is not the end; only 0 is.
            const size_t n = sources[0]->read(storage.data(), request);
            if (n == 0) break;
            const auto* bytes = reinterpret_cast<const uint8_t*>(storage.data());
            // The walker sees each block before the library does, so when the library refuses it,
            // failCall can already name the bad header and its offset.
            if (aes3) walker.feed(bytes, n);
            bytes_in += n;
            // The library grows all eight channel arrays for the frames of one call, whatever the
            // format: calls of at most kCallFrames frames keep that near 1 MB.
            for (size_t at = 0; at < n; at += call_bytes) {
                const size_t take = std::min(call_bytes, n - at);
                const int r = audioConverterPutBytes(converter.get(), bytes + at,
                                                     static_cast<uint32_t>(take));
                // Looked at before `r`: a failing output makes the library stop with an error too,
                // and the stored failure says why.
                outputs.rethrow();
                if (r != 0) failCall("converting " + first.name);
            }
            frames_in = framesOf(bytes_in, first, s.in_channels);
            // Bytes are the better measure when the size is known; otherwise frames are compared
            // with the expected total. -1 means that the share done is unknown.
            const double fraction =
                total_bytes > 0
                    ? static_cast<double>(bytes_in) / static_cast<double>(total_bytes)
                    : (total_frames && *total_frames > 0
                           ? static_cast<double>(frames_in) / static_cast<double>(*total_frames)
                           : -1.0);
            // An input longer than it announced would pass 1, so the share is limited; the -1 for
            // unknown passes through unchanged.
            progress.update(frames_in, std::min(fraction, 1.0));
            if (o.on_progress) o.on_progress(std::min(fraction, 1.0));
            // Tested once per block; the exception unwinds through the open outputs.
            if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        }
        if (walker.bad()) failCall("converting " + first.name);  // never end as a success
        // The bytes at the end that make no whole unit. For 16-bit stereo pcm, 1002 bytes leave 2.
        const uint64_t dropped =
            first.whole_frames ? 0 : (aes3 ? walker.leftoverBytes() : bytes_in % unit);
        // An AES3 stream can end inside a frame or header, or on a frame boundary while its last
        // packet still announces more. The second is reported only when the first does not apply.
        if (aes3 && dropped != 0) {
            partial = first.name + " ends inside an AES3 frame or header: the last " +
                      std::to_string(dropped) + " bytes do not make a whole frame";
        } else if (aes3 && walker.missingPayload() > 0) {
            partial = first.name + " ends inside an AES3 packet: its last header announces " +
                      std::to_string(walker.missingPayload()) +
                      " more payload bytes than the stream carries";
        } else if (dropped != 0) {
            partial = first.name + " ends with " + std::to_string(dropped) +
                      " bytes that do not make a whole " +
                      (unit_frames == 2 ? "pair of frames (" : "frame (") + std::to_string(unit) +
                      " bytes)";
        }
        // A shortfall against the header is handled as a warning, which --strict turns into a
        // failure; extra frames are not mentioned.
        if (first.declared_frames && frames_in < *first.declared_frames) {
            length_warnings.push_back(first.name + " ends early: its header promises " +
                                      std::to_string(*first.declared_frames) + " frames, " +
                                      std::to_string(frames_in) + " were found");
        }
    } else {
        const bool containers = first.container;
        // The smallest step in one channel's file: one sample for containers, one or two for raw
        // formats.
        const uint64_t per_channel_unit = containers ? first.sample_bytes : unit;
        // The block is shared among the channels and limited to kCallFrames frames, with at least
        // one unit. For 64 KiB and two files of 16-bit pcm this gives 16384 units; for pcm-be,
        // 8192 pairs, which are the same 16384 frames.
        const uint64_t units =
            std::clamp<uint64_t>(o.block_bytes / s.in_channels / per_channel_unit, 1,
                                 kCallFrames / (containers ? 1 : unit_frames));
        const size_t request = static_cast<size_t>(units * per_channel_unit);
        storage.resize((request + 3) / 4);
        // Turns in_order round: in_order[k] names the channel at position k, counted from 1, and
        // positions[i] is the position of file i. If in_order starts 1, 2, 0, 3, the third file
        // goes to position 3.
        std::vector<uint8_t> positions(sources.size());
        for (size_t i = 0; i < sources.size(); ++i) {
            for (uint8_t k = 0; k < 8; ++k) {
                if (plan.in_order[k] == i + 1) positions[i] = k;
            }
        }
        std::vector<bool> ended(sources.size(), false);
        std::vector<uint64_t> bytes_in(sources.size(), 0);
        size_t open = sources.size();
        // Each round takes one block from every file still open, so the channels advance together
        // instead of one file being read to its end first.
        while (open > 0) {
            for (size_t i = 0; i < sources.size(); ++i) {
                if (ended[i]) continue;
                const size_t n = sources[i]->read(storage.data(), request);
                int r = 0;
                if (n == 0) {
                    // Marked so that the file is not read again and the library hears of this
                    // channel's end just once. The other channels go on.
                    ended[i] = true;
                    --open;
                    r = audioConverterNoMoreDataInChannel(converter.get(), positions[i]);
                } else {
                    bytes_in[i] += n;
                    r = audioConverterPutBytesOneChannel(
                        converter.get(), reinterpret_cast<const uint8_t*>(storage.data()),
                        static_cast<uint32_t>(n), positions[i]);
                }
                outputs.rethrow();
                if (r != 0) failCall("converting " + sources[i]->info().name);
                if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
            }
            // The longest channel so far counts, which matches the padded length of the whole.
            frames_in = 0;
            for (size_t i = 0; i < sources.size(); ++i) {
                frames_in = std::max(
                    frames_in, bytes_in[i] / per_channel_unit * (containers ? 1 : unit_frames));
            }
            const double fraction =
                total_frames && *total_frames > 0
                    ? std::min(1.0, static_cast<double>(frames_in) /
                                        static_cast<double>(*total_frames))
                    : -1.0;
            progress.update(frames_in, fraction);
            if (o.on_progress) o.on_progress(fraction);
        }
        std::string names;
        uint64_t dropped = 0;
        // Container sources are skipped, as the unit worked out above applies to raw streams.
        for (size_t i = 0; i < sources.size() && !containers; ++i) {
            if (bytes_in[i] % unit == 0) continue;
            // The remainders of all files are added up, and each file that has one is named.
            dropped += bytes_in[i] % unit;
            names += (names.empty() ? "" : ", ") + sources[i]->info().name;
        }
        if (dropped != 0) {
            partial = names + " (one file per channel) ends with " + std::to_string(dropped) +
                      " bytes that do not make a whole " +
                      (unit_frames == 2 ? "pair of frames (" : "frame (") + std::to_string(unit) +
                      " bytes)";
        }
        // Channels of unequal length: the library reads the shorter ones as silence.
        std::string lengths;
        // Starting from the two extremes lets the first file set both values.
        uint64_t shortest = UINT64_MAX, longest = 0;
        for (size_t i = 0; i < sources.size(); ++i) {
            const uint64_t frames =
                bytes_in[i] / per_channel_unit * (containers ? 1 : unit_frames);
            shortest = std::min(shortest, frames);
            longest = std::max(longest, frames);
            lengths += (lengths.empty() ? "" : ", ") + sources[i]->info().name + " " +
                       std::to_string(frames);
        }
        if (shortest != longest) {
            length_warnings.push_back("the channel files differ in length (" + lengths +
                                      " frames): the shorter ones were padded with silence");
        }
    }

    // A broken end is an error unless --ignore-partial is given. Even then it goes through
    // warnOrFail, so --strict ends the run all the same.
    if (!partial.empty()) {
        if (!o.ignore_partial) {
            throw ToolError(kExitBadData, partial + "; " + whatWentOut(outputs) +
                                              " (give --ignore-partial to convert the whole "
                                              "frames and drop the rest)");
        }
        warnOrFail(partial + "; they were dropped", o, outputs);
    }
    for (const std::string& w : length_warnings) warnOrFail(w, o, outputs);

    // Comes after the checks above, so a run they refuse never gets to flush the converter's last
    // samples or complete an output.
    const int done = audioConverterDone(converter.get(), o.discard_tail ? 1 : 0);
    outputs.rethrow();
    if (done != 0) failCall("ending the stream");
    // The encoder must be ended second: ending the converter can still send samples through the
    // dither stage into it. Nothing is discarded here, since any cut was made by the converter.
    if (encoder) {
        const int ended = audioConverterDone(encoder.get(), 0);
        outputs.rethrow();
        if (ended != 0) failCall("ending the encoding");
    }
    progress.finish();
    converter.reset();
    // The outputs are completed last, once both streams have ended without a failure.
    outputs.finish();

    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The duration is that of the input, from the frames counted rather than from what its header
    // says.
    const double audio = static_cast<double>(frames_in) / s.in_sample_rate;
    // Filled before the --quiet test, so a caller that wants no messages still gets the figures. A
    // run that threw leaves it as it was.
    if (o.result != nullptr) {
        *o.result = {frames_in, outputs.adapters.front()->frames(), audio, elapsed};
    }
    if (!o.quiet) {
        for (const auto& sink : outputs.sinks) {
            for (const std::string& note : sink->notes) {
                std::fprintf(stderr, "audioconv: note: %s: %s\n", sink->name().c_str(),
                             note.c_str());
            }
        }
        // Turning off the summary line does not hide the sinks' notes, which are printed by now.
        if (!o.summary) return;
        // Tests whether the mix name begins with "none"; such a mix is not mentioned.
        const std::string mix_note =
            plan.mix.name.rfind("none", 0) == 0 ? "" : "; mix: " + plan.mix.name;
        char speed[48];
        // A minute of audio converted in 2 seconds gives 30.0x; an elapsed time of 0 prints 0.0x
        // instead of dividing by it.
        std::snprintf(speed, sizeof speed, "%.1fx real time", elapsed > 0 ? audio / elapsed : 0.0);
        const std::string in_name = separate_input ? std::to_string(sources.size()) +
                                                         " channel files (" + first.name + " ...)"
                                                   : first.name;
        const std::string out_name =
            o.split_pattern
                ? std::to_string(paths.size()) + " channel files (" + paths.front() + " ...)"
                : outputs.sinks.front()->name();
        // For a split output the description and frame count are those of the first file, which
        // stands for all of them.
        std::fprintf(stderr,
                     "%s %s (%s, %u Hz, %s, %llu frames) -> %s (%s, %u Hz, %s, %llu frames): "
                     "%s of audio in %s, %s%s\n",
                     o.verb.c_str(), in_name.c_str(), first.description.c_str(), s.in_sample_rate,
                     channelsText(s.in_channels, s.in_channel_mask).c_str(),
                     static_cast<unsigned long long>(frames_in), out_name.c_str(),
                     outputs.sinks.front()->description.c_str(), s.out_sample_rate,
                     channelsText(s.out_channels, s.out_channel_mask).c_str(),
                     static_cast<unsigned long long>(outputs.adapters.front()->frames()),
                     formatDuration(audio).c_str(), formatDuration(elapsed).c_str(), speed,
                     mix_note.c_str());
    }
}

}  // namespace tool
