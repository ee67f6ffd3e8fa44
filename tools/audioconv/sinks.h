// SPDX-License-Identifier: BSD-2-Clause
// Outputs of a conversion. A new or regular file is written under a temporary name in its own
// folder and renamed into place only when the conversion has succeeded, so a failed run leaves
// nothing behind (through a symbolic link, the file it points at is the one replaced). Standard
// output ("-") and anything else that exists (a device, a FIFO) are written directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broadcast_info.h"
#include "text_tags.h"
#include "layout.h"
#include "output_file.h"

namespace tool {

enum class FileType { kRaw, kWav, kRf64, kW64, kAiff, kFlac, kCaf, kTs, kM2ts };

// From --type when given, else from the name's extension; "-" and names without an extension
// are raw, an extension the tool does not know is refused (ToolError(kExitUsage)).
FileType outputTypeFor(const std::string& path, const std::optional<std::string>& type);
std::string knownExtensions();  // ".raw, .wav, ..." as the refusal lists them
FileType parseFileType(const std::string& name);  // throws ToolError(kExitUsage)
const char* fileTypeName(FileType type);

// What a sink receives from the library, and where the speakers sit.
struct SinkFormat {
    int lib_format = 1;
    unsigned bits = 16;
    unsigned channels = 2;
    uint32_t rate = 48000;
    uint32_t mask = 0x03;
    Order order{};
    // AES3 only: frames of every packet written but the last, which may be shorter. The library
    // ends each of its data calls with a short packet; the sink packs its frames anew.
    uint32_t packet_frames = 0;
    OutputPolicy policy;  // --no-clobber, --force
    // The input's bext chunk, and the rate its time reference counts in.
    std::optional<BroadcastInfo> broadcast;
    uint32_t broadcast_rate = 0;
    TextTags tags;  // the input's title, artist ...
};

class Sink {
public:
    virtual ~Sink() = default;
    // Takes bytes in the library's output format. Throws ToolError(kExitOutput).
    virtual void write(const uint8_t* bytes, size_t size) = 0;
    // Completes the file and moves it into place. Throws ToolError(kExitOutput).
    virtual void finish() = 0;
    // Removes whatever was written (nothing to do for an output written in place). Never throws.
    virtual void abort() noexcept = 0;
    // After finish: removes the file again when a later output of the same run failed (an
    // output written in place stays as it is). Never throws.
    virtual void withdraw() noexcept = 0;
    // Throws ToolError(kExitOutput) when the container cannot hold this many frames (WAV and
    // AIFF sizes are 32-bit); checked by write and, when the length is known, before the start.
    virtual void checkLength(uint64_t /*frames*/) const {}
    // True for standard output, devices and FIFOs: what was written there cannot be taken back.
    virtual bool inPlace() const = 0;
    // For an output written in place, what has gone to it so far ("11520 bytes"); empty when
    // nothing has, or when the output is a file that a failure removes.
    virtual std::string delivered() const = 0;
    const std::string& name() const { return name_; }
    std::string description;         // "WAV 24-bit pcm", "raw aes3 24-bit"
    std::vector<std::string> notes;  // things the user should know (a layout not stored ...)

protected:
    std::string name_;
};

// Throws ToolError(kExitSettings) when a container cannot hold the format, before any file exists.
void checkContainerFormat(FileType type, const SinkFormat& format);
std::unique_ptr<Sink> openSink(const std::string& path, FileType type, const SinkFormat& format);

}  // namespace tool
