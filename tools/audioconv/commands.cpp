// SPDX-License-Identifier: BSD-2-Clause
#include "commands.h"

#include <audio_converter.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <CLI/Version.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "aes3_walker.h"
#include "mixes.h"
#include "mpegts_sink.h"
#include "split_pattern.h"
#include "tool_error.h"

namespace tool {
namespace {

// Any failure of stat counts as absent, a path that may not be searched included; a directory
// counts as present.
bool exists(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0;
}

// The hex part has at least two digits, so mask 4 starts with 0x04. A mask without a name drops
// the name and its colon, leaving just the description in the brackets.
std::string maskText(uint32_t mask) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X", mask);
    const std::string name = maskName(mask);
    return std::string(hex) + " (" + (name.empty() ? "" : name + ": ") + describeMask(mask) + ")";
}

}  // namespace

// Opens the sources, prints what the user should know about their layout and hands them to
// runConversion. Failures leave as ToolError, so the one value returned is kExitOk.
int runConvert(const ConvertCommand& command) {
    std::vector<std::unique_ptr<Source>> sources;
    if (command.input_split) {
        // Tested before any channel file is looked for or opened. makePlan tests it again from the
        // opened sources, for callers that do not come through here.
        if (command.raw.format == AUDIO_CONVERTER_AES3) {
            throw ToolError(kExitSettings,
                            "AES3 streams carry channel pairs and cannot be read "
                            "one file per channel");
        }
        const SplitPattern pattern(command.input);
        // A channel count of 0 means the same as none given: the files are then counted by probing
        // names from 1 up to 8. With files 1, 2 and 4 present the count is 2, since the first gap
        // ends the probe.
        unsigned count = command.raw.channels.value_or(0);
        if (count == 0) {
            while (count < 8 && exists(pattern.nameFor(count + 1))) ++count;
            if (count == 0) {
                throw ToolError(kExitInput, "no channel file found: '" + pattern.nameFor(1) +
                                                "' does not exist");
            }
        }
        // File c becomes sources[c - 1]; runConversion relies on this order when it assigns each
        // source to a channel position.
        for (unsigned c = 1; c <= count; ++c) {
            sources.push_back(openSource(pattern.nameFor(c), command.raw, 1));
        }
    } else {
        sources.push_back(openSource(command.input, command.raw));
        // The file's own layout counts only when --in-mask does not replace it.
        const SourceInfo& info = sources.front()->info();
        if (!command.options.in_mask) {
            // A layout that cannot be used is fatal here, because without --in-mask nothing else
            // could say which speaker a channel belongs to.
            if (!info.layout_problem.empty()) {
                throw ToolError(kExitInput, info.name + ": " + info.layout_problem);
            }
            // Mono and stereo are left out of this note; from three channels on, the default
            // layout is a guess the user may want to correct.
            if (!info.layout_note.empty() && info.channels > 2 && !command.options.quiet) {
                std::fprintf(stderr,
                             "audioconv: note: %s: %s; the input takes the default layout for "
                             "%u channels, %s; give --in-mask if it is another\n",
                             info.name.c_str(), info.layout_note.c_str(), info.channels,
                             maskText(defaultMask(info.channels)).c_str());
            }
        }
        // Unlike the layout messages, this note does not depend on --in-mask; only --quiet
        // silences it.
        if (!info.note.empty() && !command.options.quiet) {
            std::fprintf(stderr, "audioconv: note: %s: %s\n", info.name.c_str(), info.note.c_str());
        }
    }
    runConversion(sources, command.input_split, command.options);
    return kExitOk;
}

// Raw AES3 is read to its end, because its figures come out of its packets; everything else is
// printed from what openSource found. The result is kExitBadData when a header is bad or the data
// does not end on a whole unit, and kExitOk otherwise.
int runInfo(const InfoCommand& command) {
    const std::unique_ptr<Source> source = openSource(command.input, command.raw);
    const SourceInfo& info = source->info();
    std::printf("file:       %s\n", info.name.c_str());
    std::printf("format:     %s\n", info.long_description.empty() ? info.description.c_str()
                                                                  : info.long_description.c_str());
    // AES3 that comes out of a container takes the other path, where the figures in SourceInfo are
    // printed without walking packets.
    if (info.lib_format == AUDIO_CONVERTER_AES3 && !info.container) {
        Aes3Walker walker(info.channels, info.lib_bits);
        // The size is rounded up to whole 32-bit words: 65537 bytes need 16385 elements.
        std::vector<int32_t> block((command.block_bytes + 3) / 4);
        uint64_t bytes = 0;
        for (;;) {
            const size_t n = source->read(block.data(), block.size() * 4);
            if (n == 0) break;
            walker.feed(reinterpret_cast<const uint8_t*>(block.data()), n);
            bytes += n;
        }
        std::printf("bytes:      %llu\n", static_cast<unsigned long long>(bytes));
        std::printf("packets:    %llu\n", static_cast<unsigned long long>(walker.packets()));
        std::printf("channels:   %u\n", walker.channels());
        std::printf("bits:       %u\n", walker.bits());
        std::printf("frames:     %llu\n", static_cast<unsigned long long>(walker.frames()));
        // The frame count comes from the packets but the rate from SourceInfo; the text in
        // brackets tells where that rate came from, or that the stream does not carry it.
        std::printf("duration:   %.3f s at %u Hz (%s)\n",
                    static_cast<double>(walker.frames()) / info.rate, info.rate,
                    info.rate_note.empty() ? "the stream does not carry its rate"
                                           : info.rate_note.c_str());
        if (walker.missingPayload() > 0) {
            std::printf(
                "note:       the last packet announced %lld more payload bytes than it "
                "carries\n",
                static_cast<long long>(walker.missingPayload()));
        }
        if (walker.leftoverBytes() > 0) {
            std::printf("trailing:   %llu bytes after the last whole frame\n",
                        static_cast<unsigned long long>(walker.leftoverBytes()));
        }
        // Tested after the counts are printed, so a damaged stream still shows what the walker
        // found. It also returns before the line that says there is no bad header.
        if (walker.bad()) {
            std::printf("bad header: at byte %llu (%s)\n",
                        static_cast<unsigned long long>(walker.badOffset()),
                        walker.badReason().c_str());
            return kExitBadData;
        }
        std::printf("bad header: none\n");
        // A stream that ends inside a frame, header or packet is refused by convert as well.
        return walker.leftoverBytes() > 0 || walker.missingPayload() > 0 ? kExitBadData : kExitOk;
    }
    std::printf("channels:   %u\n", info.channels);
    // Three cases: a layout the eight positions cannot hold, one the file gives, and the default
    // for the channel count with the reason for using it.
    if (!info.layout_problem.empty()) {
        std::printf("layout:     not representable in the eight positions (%s)\n",
                    info.layout_problem.c_str());
    } else if (info.layout) {
        std::printf("layout:     %s%s\n", maskText(info.layout->mask).c_str(),
                    info.layout->custom_order ? ", channels not in position order" : "");
    } else {
        const std::string why =
            info.layout_note.empty() ? "the file names no speakers" : info.layout_note;
        std::printf("layout:     %s, the default (%s)\n",
                    maskText(defaultMask(info.channels)).c_str(), why.c_str());
    }
    // Without a usable layout there is no mask to list mixes for. Otherwise the mask is the one
    // convert would start from without --in-mask.
    if (info.layout_problem.empty()) {
        const std::string mixes =
            standardMixSummary(info.layout ? info.layout->mask : defaultMask(info.channels));
        if (!mixes.empty()) std::printf("mixes:      %s\n", mixes.c_str());
    }
    std::printf("rate:       %u Hz\n", info.rate);
    std::printf("bits:       %u%s\n", info.sample_bits, info.is_float ? " (float)" : "");
    if (info.broadcast) std::printf("bext:       %s\n", info.broadcast->summary(info.rate).c_str());
    if (info.total_frames) {
        std::printf("frames:     %llu\n", static_cast<unsigned long long>(*info.total_frames));
        std::printf("duration:   %.3f s\n", static_cast<double>(*info.total_frames) / info.rate);
    } else {
        std::printf("frames:     unknown (the file does not say)\n");
    }
    // Only a raw input of known size can be tested for a trailing part without reading it.
    // pcm-split and pcm-be store frames in pairs, so their smallest unit is two frames: 16-bit
    // stereo pcm-be has units of 8 bytes, and 1002 bytes leave 2 over.
    if (!info.container && info.total_bytes) {
        const unsigned pair = info.lib_format == AUDIO_CONVERTER_PCM_SPLIT ||
                                      info.lib_format == AUDIO_CONVERTER_PCM_BE
                                  ? 2
                                  : 1;
        const uint64_t unit = audioConverterSamplesToBytes(
            pair, static_cast<uint8_t>(info.lib_format), static_cast<uint8_t>(info.channels),
            static_cast<uint8_t>(info.lib_bits));
        // A unit of 0 would make the remainder a division by zero, so the test is skipped then.
        if (unit != 0 && *info.total_bytes % unit != 0) {
            std::printf("trailing:   %llu bytes do not make a whole %s\n",
                        static_cast<unsigned long long>(*info.total_bytes % unit),
                        pair == 2 ? "pair of frames" : "frame");
            return kExitBadData;
        }
    }
    return kExitOk;
}

// Takes the command by value, since it fills in derived settings before passing the options on.
// The signal then goes through runConversion like any other source.
int runGenerate(GenerateCommand command) {
    SignalSpec& signal = command.signal;
    // An exact frame count wins over a duration. With neither, the signal lasts 10 seconds, which
    // is 480000 frames at 48000 Hz.
    if (command.frames) {
        signal.frames = *command.frames;
    } else {
        const double seconds = command.duration_seconds.value_or(10.0);
        signal.frames = static_cast<uint64_t>(std::llround(seconds * signal.rate));
    }
    // The output type is needed first, because a transport stream changes the default format from
    // pcm to AES3.
    const bool ts = isMpegTs(outputTypeFor(command.options.output, command.options.output_type));
    const int format =
        command.options.out_format.value_or(ts ? AUDIO_CONVERTER_AES3 : AUDIO_CONVERTER_PCM);
    // Float is 32 bits whatever depth was asked for. AES3 without a given depth gets 24 bits on
    // the next line, and the other formats get 16.
    signal.bits = format == AUDIO_CONVERTER_FLOAT ? 32 : command.options.out_bits.value_or(16);
    if (format == AUDIO_CONVERTER_AES3 && !command.options.out_bits) signal.bits = 24;
    // A mask decides the channel count as well, replacing the one in the signal. The range check
    // has to come after it, since it must see the final count.
    if (command.mask) {
        signal.channels = countPositions(*command.mask);
        command.options.in_mask = command.mask;
    }
    if (signal.channels < 1 || signal.channels > 8) {
        throw ToolError(kExitUsage, "a signal has 1 to 8 channels");
    }
    // Format and depth are fixed here so that makePlan takes them as given and does not derive its
    // own; the signal is then made at the same depth as the output.
    command.options.out_format = format;
    command.options.out_bits = signal.bits;
    command.options.verb = "generated";
    std::vector<std::unique_ptr<Source>> sources;
    sources.push_back(makeSignalSource(signal));
    runConversion(sources, false, command.options);
    return kExitOk;
}

// The list is plain text, separate from the code that maps names to types, so a new type, format
// or extension has to be entered here by hand too.
int runFormats() {
    std::printf(
        "Output types (--type, or from the output's extension):\n"
        "  wav    .wav           WAVE (WAVE_FORMAT_EXTENSIBLE with a channel mask when needed)\n"
        "                        (into a pipe: streamed, its sizes 0xFFFFFFFF, unknown)\n"
        "  rf64   .rf64          RF64, WAV without the 4 GiB limit\n"
        "  w64    .w64           Sony Wave64\n"
        "  aiff   .aiff .aif     AIFF\n"
        "  flac   .flac          FLAC (lossless; also into a pipe)\n"
        "  caf    .caf           Apple Core Audio Format\n"
        "  ts     .ts            MPEG transport stream carrying AES3 as SMPTE 302M (48 kHz)\n"
        "  m2ts   .m2ts .mts     the same in 192-byte packets with arrival times (Blu-ray, "
        "AVCHD)\n"
        "  raw    .raw .pcm .bin headerless samples in --format (default: the input's, or pcm)\n"
        "         .aes3 .302 .302m  a raw AES3 (SMPTE 302M) packet stream: --format aes3\n"
        "         -              standard output; a name without extension is raw too\n"
        "Raw sample formats (--format, --in-format):\n"
        "  pcm        little-endian integers, 8 (unsigned), 16, 24 or 32 bits\n"
        "  pcm-split  pairs of frames: big-endian low 16-bit words, the high bits behind; "
        "16, 20, 24\n"
        "  pcm-be     big-endian integers, 16, 20 (in 3 bytes) or 24 bits\n"
        "  aes3       SMPTE 302M packets, 2, 4, 6 or 8 channels, 16, 20 or 24 bits\n"
        "  float      IEEE 754 single precision, little-endian\n"
        "Inputs: every file libsndfile reads (WAV, RF64, W64, AIFF, FLAC, CAF, ...), whatever its\n"
        "name; MPEG transport streams (.ts, .m2ts, .mts, or a stream on standard input); a raw\n"
        "stream when --in-format is given or the name ends in .raw, .pcm, .bin, .aes3, .302 or\n"
        ".302m.\n");
    return kExitOk;
}

// The library version is asked of the library at run time through its extension lookup, while the
// CLI11 version is the one compiled in.
int runVersion() {
    std::printf("audioconv %s\n", AUDIOCONV_VERSION);
    const auto get_info = reinterpret_cast<AudioConverterGetInfoFn>(
        audioConverterGetAPIExt(AUDIO_CONVERTER_EXT_GET_INFO));
    // The query gets a bare pointer and no length, so each buffer has to be large enough for the
    // item written into it.
    char version[12] = {};
    char platform[15] = {};
    uint32_t value = 0;
    // The null test must stand first: the calls after it go through the same pointer, and
    // evaluation stops at the first condition that holds.
    if (get_info == nullptr || get_info(4, version) != 0 || get_info(5, platform) != 0 ||
        get_info(3, &value) != 0) {
        throw ToolError(kExitInternal, "the library does not answer the information query");
    }
    std::printf("library   %s (platform %s; getInfo item 3, its one value: %u)\n", version,
                platform, value);
    std::printf("libsndfile %s\n", sf_version_string());
    std::printf("CLI11     %s\n", CLI11_VERSION);
    return kExitOk;
}

}  // namespace tool
