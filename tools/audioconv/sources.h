// SPDX-License-Identifier: BSD-2-Clause
// Inputs of a conversion: audio files read with libsndfile, raw streams in one of the library's
// five formats (files or standard input), and generated test signals. Every source hands out the
// bytes that are fed to the library, block by block, so memory never depends on the input length.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "broadcast_info.h"
#include "text_tags.h"
#include "layout.h"

namespace tool {

// Library format codes by their command-line names: pcm pcm-split pcm-be aes3 float.
int parseFormatName(const std::string& name);  // throws ToolError(kExitUsage)
const char* formatName(int format);

struct SourceInfo {
    std::string name;              // the path, or "standard input"
    std::string description;       // "WAV 16-bit", "raw aes3 stream" ...
    std::string long_description;  // libsndfile's names of the file type and encoding
    bool container = false;
    bool whole_frames = false;  // read() always returns whole frames of sample_bytes samples
    unsigned sample_bytes = 4;  // of one sample in what read() returns (whole_frames sources)
    int lib_format = 1;         // what the library is fed
    unsigned lib_bits = 32;
    unsigned channels = 0;  // 0 for AES3 until the first header is seen
    uint32_t rate = 0;
    std::string rate_note;  // where a stream without a header has its rate from, if it has one
    std::string note;       // told before a conversion (which of several streams is read)
    unsigned sample_bits = 0;  // depth of the stored samples (32 for float)
    bool is_float = false;
    std::optional<FileLayout> layout;  // from the file's channel map
    // Set when the file's channel map cannot be expressed in the eight positions (layout is then
    // absent): what is wrong, ending in the hint to give --in-mask. Fatal only without --in-mask.
    std::string layout_problem;
    // Why a file without a layout gets the default one, when it is not simply that the file names
    // no speakers ("AIFF channel maps are not read").
    std::string layout_note;
    std::optional<uint64_t> total_frames;  // files that know their length
    // The length the file's header promises, when the data may end before it (a file cut short,
    // a pipe): a conversion that finds fewer frames warns, or fails under --strict.
    std::optional<uint64_t> declared_frames;
    std::string header_warning;  // something wrong with the header that still lets it be read
    std::string raw_warning;     // a raw stream that begins as an audio file does
    std::optional<uint64_t> total_bytes;   // raw regular files
    std::optional<BroadcastInfo> broadcast;  // a Broadcast WAV file's bext chunk
    TextTags tags;                           // title, artist ...
};

class Source {
public:
    virtual ~Source() = default;
    const SourceInfo& info() const { return info_; }
    // Fills dst with up to max_bytes (whole frames for files and signals; raw streams fill the
    // block completely unless they end) and returns the count, 0 at the end. dst is 4-aligned.
    virtual size_t read(void* dst, size_t max_bytes) = 0;

protected:
    SourceInfo info_;
};

// What the command line says about a raw input (any field may be absent).
struct RawInputOptions {
    std::optional<int> format;
    std::optional<unsigned> bits;
    std::optional<unsigned> channels;
    std::optional<uint32_t> rate;
};

// Opens a file or "-" (standard input). A raw stream is assumed when a raw format is given, or the
// name ends in .raw, .pcm, .bin, .aes3, .302 or .302m; otherwise libsndfile reads the file. For
// AES3 the channels and depth, when not given, come from the first packet header (peeked here).
std::unique_ptr<Source> openSource(const std::string& path, const RawInputOptions& raw,
                                   unsigned forced_channels = 0);

bool isRawName(const std::string& path);
bool isAes3Name(const std::string& path);  // .aes3, .302, .302m: a raw AES3 (SMPTE 302M) stream

// Test signals, generated as 32-bit samples quantised to `bits` with rounding.
struct SignalSpec {
    std::string kind = "sine";  // sine sweep noise silence impulse
    uint32_t rate = 48000;
    unsigned channels = 2;
    unsigned bits = 16;  // the depth the samples are rounded to (32: no rounding)
    uint64_t frames = 480000;
    double level_db = -6.0;  // peak level in dB below full scale
    double frequency = 1000.0;
    double end_frequency = 20000.0;  // sweep
    uint32_t seed = 1;
};
std::unique_ptr<Source> makeSignalSource(const SignalSpec& request);

}  // namespace tool
