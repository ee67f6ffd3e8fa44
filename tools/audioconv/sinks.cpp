// SPDX-License-Identifier: BSD-2-Clause
#include "sinks.h"

#include <audio_converter.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output_file.h"
#include "flac_stream.h"
#include "mpegts_sink.h"
#include "progress.h"
#include "signals.h"
#include "sources.h"
#include "tool_error.h"
#include "wav_stream.h"

namespace tool {
namespace {

struct TypeName {
    const char* name;
    FileType type;
};
const TypeName kTypeNames[] = {
    {"raw", FileType::kRaw},   {"wav", FileType::kWav},   {"rf64", FileType::kRf64},
    {"w64", FileType::kW64},   {"aiff", FileType::kAiff}, {"aif", FileType::kAiff},
    {"flac", FileType::kFlac}, {"caf", FileType::kCaf},
    {"ts", FileType::kTs},     {"m2ts", FileType::kM2ts},
    {"mts", FileType::kM2ts},  // AVCHD's name for the same 192-byte packets
};

// Names that mean a raw stream besides .raw (the AES3 ones select that format).
const char* const kRawExtensions[] = {"pcm", "bin", "aes3", "302", "302m"};

std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The largest value of a 32-bit container size field: 2^32 - 1. The end-to-end tests lower it
// through AUDIOCONV_TEST_SIZE_FIELD_MAX to reach the limit without writing gigabytes.
uint64_t sizeFieldMax() {
    const char* text = std::getenv("AUDIOCONV_TEST_SIZE_FIELD_MAX");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(text, &end, 10);
        if (*end == '\0' && v < 0xFFFFFFFFull) return v;
    }
    return 0xFFFFFFFFull;
}

std::string displayName(const std::string& path) { return path == "-" ? "standard output" : path; }

// Standard output into a pipe (or a terminal), or an existing FIFO or socket.
bool cannotSeek(const std::string& path) {
    if (path == "-") return ::lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0;
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// The layout flac(1) and ffmpeg give a FLAC file without a channel-mask tag: the FLAC format's
// channel assignment, read with the side pair for 5 and 6 channels; 7 channels carry a back
// centre, which no position here names.
std::string flacReadersLayout(unsigned channels) {
    switch (channels) {
        case 5: return describeMask(0xC7);
        case 6: return describeMask(0xCF);
        case 7: return "6.1 (FL FR FC LFE BC SL SR)";
        default: return describeMask(defaultMask(channels));
    }
}

// Positions 0 to 5 are WAVE's first six speakers, 6 and 7 its side pair (bits 9 and 10).
uint32_t waveMaskOf(uint32_t mask) { return (mask & 0x3F) | (mask & 0xC0) << 3; }

std::string tagsNotCopied(const TextTags& tags, const std::string& where) {
    return "the input's text tags (" + tags.names() + ") are not all copied: " + where +
           " holds none or not these (write wav, flac, aiff or caf to keep them)";
}

std::string broadcastNotCopied(const std::string& where) {
    return "the input's Broadcast WAV (bext) chunk, with its time reference, is not copied: " +
           where + " holds none (write wav or rf64 files to keep it)";
}

// libsndfile writes these types only where it can go back to fill in the sizes (and writes part
// of an AIFF header into a pipe before it gives up).
ToolError seekRefusal(FileType type, const std::string& name) {
    return ToolError(kExitOutput, "cannot write " + std::string(fileTypeName(type)) + " into " +
                                      name + ", which cannot seek: the header holds sizes known "
                                      "only at the end (into a pipe write wav, flac or raw, or "
                                      "give a file name)");
}

class RawSink : public Sink {
public:
    RawSink(const std::string& path, const SinkFormat& format) : file_(path, format.policy) {
        name_ = displayName(path);
        description = std::string("raw ") + formatName(format.lib_format) + " " +
                      std::to_string(format.bits) + "-bit";
    }
    void write(const uint8_t* bytes, size_t size) override {
        while (size > 0) {
            const ssize_t w = ::write(file_.fd(), bytes, size);
            if (w > 0) {
                bytes += w;
                size -= static_cast<size_t>(w);
                bytes_written_ += static_cast<uint64_t>(w);
            } else if (w < 0 && errno == EINTR) {
                if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
            } else {
                const std::string why = std::strerror(w < 0 ? errno : ENOSPC);
                const std::string out = delivered();
                throw ToolError(
                    kExitOutput,
                    "cannot write " + name_ + ": " + why +
                        (out.empty() ? std::string() : "; " + out + " had already gone out"));
            }
        }
    }
    void finish() override { file_.commit(); }
    void abort() noexcept override { file_.discard(); }
    void withdraw() noexcept override { file_.withdraw(); }
    bool inPlace() const override { return file_.inPlace(); }
    std::string delivered() const override {
        if (!file_.inPlace() || bytes_written_ == 0) return "";
        return std::to_string(bytes_written_) + (bytes_written_ == 1 ? " byte" : " bytes");
    }

private:
    OutputFile file_;
    uint64_t bytes_written_ = 0;
};

uint32_t littleEndian(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
    return v;
}

// Sets the WAVE_FORMAT_EXTENSIBLE channel mask of a finished WAV or RF64 file to 0, no speaker
// assignment. libsndfile writes its default mask for 4, 6 and 8 channels when it has no channel
// map, and takes no map that is out of speaker order. Returns false, changing nothing, when the
// header is not the one expected; true when the file has no mask now.
bool clearWaveMask(int fd) {
    uint8_t head[12];
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    if ((std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return false;
    }
    off_t at = 12;
    for (int chunks = 0; chunks < 16; ++chunks) {  // "fmt " follows at most a ds64 chunk
        uint8_t chunk[8 + 24];
        if (::pread(fd, chunk, 8, at) != 8) return false;
        const uint32_t size = littleEndian(chunk + 4, 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            const size_t want = std::min<size_t>(size, 24);
            if (want < 2 || ::pread(fd, chunk + 8, want, at + 8) != static_cast<ssize_t>(want)) {
                return false;
            }
            if (littleEndian(chunk + 8, 2) != 0xFFFE) return true;  // a plain format has no mask
            if (want < 24 || littleEndian(chunk + 8 + 16, 2) < 22) return false;  // extension size
            const uint8_t zero[4] = {};
            return ::pwrite(fd, zero, sizeof zero, at + 8 + 20) == 4;  // dwChannelMask
        }
        at += 8 + static_cast<off_t>(size) + (size & 1);
    }
    return false;
}

// Writes an AES3 stream in packets of a fixed number of frames. It reads the packets the library
// delivers (a 4-byte header whose first two bytes are the payload size, big-endian, then the
// payload), keeps their payload bytes in order and cuts them anew into packets of packet_frames
// frames, the last one shorter; the frames themselves are passed on exactly as they came.
class Aes3PacketSink : public Sink {
public:
    Aes3PacketSink(std::unique_ptr<Sink> inner, const SinkFormat& format) : inner_(std::move(inner)) {
        name_ = inner_->name();
        description = inner_->description;
        frame_bytes_ = format.channels * (format.bits + 4) / 8;
        packet_bytes_ = static_cast<size_t>(format.packet_frames) * frame_bytes_;
        if (packet_bytes_ == 0 || packet_bytes_ > 65535) {
            throw ToolError(kExitInternal, "AES3 packets of " +
                                               std::to_string(format.packet_frames) +
                                               " frames cannot be written");
        }
    }

    void write(const uint8_t* bytes, size_t size) override {
        out_.clear();
        while (size > 0) {
            if (payload_left_ == 0) {  // a header, perhaps split across writes
                const size_t take = std::min(size, sizeof header_ - header_count_);
                std::memcpy(header_ + header_count_, bytes, take);
                header_count_ += take;
                bytes += take;
                size -= take;
                if (header_count_ == sizeof header_) {
                    header_count_ = 0;
                    payload_left_ = static_cast<size_t>(header_[0]) << 8 | header_[1];
                    codes_[0] = header_[2];
                    codes_[1] = header_[3];
                }
                continue;
            }
            const size_t take = std::min(size, payload_left_);
            payload_.insert(payload_.end(), bytes, bytes + take);
            payload_left_ -= take;
            bytes += take;
            size -= take;
        }
        size_t at = 0;
        for (; payload_.size() - at >= packet_bytes_; at += packet_bytes_) {
            appendPacket(payload_.data() + at, packet_bytes_);
        }
        payload_.erase(payload_.begin(), payload_.begin() + static_cast<std::ptrdiff_t>(at));
        if (!out_.empty()) inner_->write(out_.data(), out_.size());
    }

    void finish() override {
        if (header_count_ != 0 || payload_left_ != 0 || payload_.size() % frame_bytes_ != 0) {
            throw ToolError(kExitInternal, "the AES3 output ends inside a packet");
        }
        out_.clear();
        if (!payload_.empty()) appendPacket(payload_.data(), payload_.size());
        payload_.clear();
        if (!out_.empty()) inner_->write(out_.data(), out_.size());
        inner_->finish();
    }
    void abort() noexcept override { inner_->abort(); }
    void withdraw() noexcept override { inner_->withdraw(); }
    bool inPlace() const override { return inner_->inPlace(); }
    std::string delivered() const override { return inner_->delivered(); }

private:
    void appendPacket(const uint8_t* payload, size_t size) {
        out_.push_back(static_cast<uint8_t>(size >> 8));
        out_.push_back(static_cast<uint8_t>(size));
        out_.push_back(codes_[0]);  // channel-count and sample-size codes as the library wrote them
        out_.push_back(codes_[1]);
        out_.insert(out_.end(), payload, payload + size);
    }

    std::unique_ptr<Sink> inner_;
    size_t frame_bytes_ = 0;
    size_t packet_bytes_ = 0;
    uint8_t header_[4] = {};
    size_t header_count_ = 0;
    size_t payload_left_ = 0;  // of the library's current packet
    uint8_t codes_[2] = {};
    std::vector<uint8_t> payload_;  // frames not yet written, at most one packet's worth
    std::vector<uint8_t> out_;
};

int majorFormat(FileType type, const SinkFormat& f) {
    switch (type) {
        case FileType::kWav:
            return f.channels > 2 || f.mask != defaultMask(f.channels) ? SF_FORMAT_WAVEX
                                                                       : SF_FORMAT_WAV;
        case FileType::kRf64:
            return SF_FORMAT_RF64;
        case FileType::kW64:
            return SF_FORMAT_W64;
        case FileType::kAiff:
            return SF_FORMAT_AIFF;
        case FileType::kFlac:
            return SF_FORMAT_FLAC;
        case FileType::kCaf:
            return SF_FORMAT_CAF;
        case FileType::kRaw:
        case FileType::kTs:
        case FileType::kM2ts:
            break;
    }
    return 0;
}

int subtypeFormat(FileType type, const SinkFormat& f) {
    if (f.lib_format == AUDIO_CONVERTER_FLOAT) return SF_FORMAT_FLOAT;
    switch (f.bits) {
        case 8:
            return type == FileType::kWav || type == FileType::kRf64 || type == FileType::kW64
                       ? SF_FORMAT_PCM_U8
                       : SF_FORMAT_PCM_S8;
        case 16:
            return SF_FORMAT_PCM_16;
        case 24:
            return SF_FORMAT_PCM_24;
        case 32:
            return SF_FORMAT_PCM_32;
        default:
            return 0;
    }
}

SF_INFO containerInfo(FileType type, const SinkFormat& f) {
    SF_INFO info = {};
    info.samplerate = static_cast<int>(f.rate);
    info.channels = static_cast<int>(f.channels);
    info.format = majorFormat(type, f) | subtypeFormat(type, f);
    return info;
}

// Turns the library's pcm (little-endian, 8-bit unsigned) or float bytes into what libsndfile
// takes, 32-bit left-justified integers or floats; the values are already at the file's depth,
// so libsndfile only drops zero bits.
class ContainerSink : public Sink {
public:
    ContainerSink(const std::string& path, FileType type, const SinkFormat& format)
        : file_(path, format.policy), format_(format), type_(type) {
        name_ = displayName(path);
        SF_INFO info = containerInfo(type, format);
        description =
            std::string(fileTypeName(type)) + " " +
            (format.lib_format == AUDIO_CONVERTER_FLOAT ? std::string("float")
                                                        : std::to_string(format.bits) + "-bit");
        const bool ascending = format.order == orderFromMask(format.mask);
        // FLAC readers take their own layout for a file without the tag (flac and ffmpeg one,
        // this tool the default of the count): the tag goes in unless both agree with it.
        const bool tag_mask = type == FileType::kFlac && format.channels > 2 && ascending &&
                              (describeMask(format.mask) != flacReadersLayout(format.channels) ||
                               format.mask != defaultMask(format.channels));
        sndfile_ = type == FileType::kFlac
                       ? openFlacForWriting(file_.fd(), &info,
                                            tag_mask ? std::optional(waveMaskOf(format.mask))
                                                     : std::nullopt)
                       : sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
        if (sndfile_ == nullptr) {
            if (::lseek(file_.fd(), 0, SEEK_CUR) < 0) throw seekRefusal(type, name_);
            throw ToolError(kExitOutput, "cannot write " + name_ + ": " + sf_strerror(nullptr));
        }
        const bool plain = format.channels <= 2 && format.mask == defaultMask(format.channels) &&
                           format.order == orderFromMask(format.mask);
        const bool default_layout = format.mask == defaultMask(format.channels) &&
                                    format.order == orderFromMask(format.mask);
        if (!plain) {
            // libsndfile stores a speaker layout only in the WAVE channel mask of WAV and RF64;
            // FLAC keeps it in a tag, which names no order.
            if (type == FileType::kFlac) {
                if (!ascending) {
                    notes.push_back("the file carries no channel layout, so flac and ffmpeg "
                                    "will read its channels as " +
                                    flacReadersLayout(format.channels));
                }
            } else if (type != FileType::kWav && type != FileType::kRf64) {
                if (!default_layout) {
                    notes.push_back(std::string(fileTypeName(type)) +
                                    " files cannot store the channel layout (" +
                                    describeMask(format.mask) +
                                    "); readers will assume their "
                                    "default for " +
                                    std::to_string(format.channels) + " channels");
                }
            } else if (format.order != orderFromMask(format.mask)) {
                reordered_ = true;
            } else {
                std::vector<int> map =
                    channelMapFromLayout(format.mask, format.order, format.channels);
                sf_command(sndfile_, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                           static_cast<int>(map.size() * sizeof(int)));
            }
        }
        if (!format.tags.empty() && !format.tags.write(sndfile_)) {
            notes.push_back(tagsNotCopied(format.tags, fileTypeName(type)));
        }
        if (format.broadcast &&
            !format.broadcast->write(sndfile_, format.broadcast_rate, format.rate)) {
            notes.push_back(broadcastNotCopied(fileTypeName(type)));
        }
        raw_ = type == FileType::kWav || type == FileType::kRf64 || type == FileType::kW64;
        frame_bytes_ = format.lib_format == AUDIO_CONVERTER_FLOAT
                           ? 4u * format.channels
                           : format.bits / 8u * format.channels;
        if (type == FileType::kWav || type == FileType::kAiff) {
            // libsndfile has written the complete header already: its size is where the data
            // starts.
            const off_t header = ::lseek(file_.fd(), 0, SEEK_CUR);
            header_bytes_ = static_cast<uint64_t>(header > 0 ? header : 0);
            size_field_max_ = sizeFieldMax();
        }
    }

    // The RIFF and FORM sizes count the whole file but its first 8 bytes, in 32 bits; an odd
    // data size gets a pad byte.
    void checkLength(uint64_t frames) const override {
        if (!size_field_max_ || fits(frames)) return;
        uint64_t fit = *size_field_max_ + 8 > header_bytes_
                           ? (*size_field_max_ + 8 - header_bytes_) / frame_bytes_
                           : 0;
        while (fit > 0 && !fits(fit)) --fit;
        throw ToolError(kExitOutput,
                        "cannot write " + name_ + ": " + fileTypeName(type_) +
                            " files hold at most 4 GiB (their sizes are 32-bit), here " +
                            std::to_string(fit) + " frames (" +
                            formatDuration(static_cast<double>(fit) / format_.rate) +
                            "), and the output is longer; write rf64 or w64 (or caf, flac) "
                            "instead (--type rf64 or a .rf64 name)");
    }
    ~ContainerSink() override { abort(); }

    void write(const uint8_t* bytes, size_t size) override {
        const size_t frames = size / frame_bytes_;
        checkLength(frames_written_ + frames);  // before anything passes the sizes' range
        frames_written_ += frames;
        if (raw_) {
            writeRaw(bytes, frames * frame_bytes_);
        } else {
            writeConverted(bytes, frames);
        }
        if (size % frame_bytes_ != 0) {
            throw ToolError(kExitInternal, "output chunk of " + std::to_string(size) +
                                               " bytes is not whole frames");
        }
    }

private:
    // WAV, RF64 and W64 store samples little-endian, 8-bit ones unsigned: exactly the library's
    // pcm and float bytes, which go to the file as they are.
    void writeRaw(const uint8_t* bytes, size_t size) {
        const sf_count_t n = static_cast<sf_count_t>(size);
        if (sf_write_raw(sndfile_, bytes, n) != n) failWrite();
    }

    void failWrite() const {
        // Through libFLAC and the virtual I/O, libsndfile records no error of its own ("No
        // Error.") or libFLAC's failed set-up: the writer kept the reason of the failed write(2).
        const int kept = virtualWriteError(sndfile_);
        const int error = kept != 0 ? kept : errno;
        const std::string why = kept != 0 || (sf_error(sndfile_) == SF_ERR_NO_ERROR && error != 0)
                                    ? std::strerror(error)
                                    : sf_strerror(sndfile_);
        const std::string out = delivered();
        throw ToolError(kExitOutput, "cannot write " + name_ + ": " + why +
                                         (out.empty() ? std::string()
                                                      : "; " + out + " had already gone out"));
    }

    void writeConverted(const uint8_t* bytes, size_t frames) {
        const size_t samples = frames * format_.channels;
        scratch_.resize(samples);
        const unsigned width = format_.lib_format == AUDIO_CONVERTER_FLOAT ? 4 : format_.bits / 8;
        for (size_t i = 0; i < samples; ++i) {
            const uint8_t* p = bytes + i * width;
            uint32_t v = 0;
            for (unsigned b = 0; b < width; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
            if (format_.lib_format != AUDIO_CONVERTER_FLOAT) {
                if (width == 1) v ^= 0x80u;  // 8-bit pcm is unsigned
                v <<= 32 - 8 * width;
            }
            scratch_[i] = v;
        }
        const sf_count_t n = static_cast<sf_count_t>(frames);
        const sf_count_t written =
            format_.lib_format == AUDIO_CONVERTER_FLOAT
                ? sf_writef_float(sndfile_, reinterpret_cast<float*>(scratch_.data()), n)
                : sf_writef_int(sndfile_, reinterpret_cast<int*>(scratch_.data()), n);
        if (written != n) failWrite();
    }

public:

    void finish() override {
        SNDFILE* file = sndfile_;
        sndfile_ = nullptr;
        if (closeSndfile(file) != 0) {
            throw ToolError(kExitOutput, "cannot complete " + name_);
        }
        if (reordered_) {
            const bool cleared = clearWaveMask(file_.fd());
            notes.push_back(
                cleared ? "a WAVE channel mask cannot describe this channel order; the file "
                          "carries no mask"
                        : "a WAVE channel mask cannot describe this channel order, but libsndfile "
                          "wrote its default mask for " +
                              std::to_string(format_.channels) +
                              " channels, which does not match the reordered channels");
        }
        file_.commit();
    }

    void abort() noexcept override {
        if (sndfile_ != nullptr) closeSndfile(sndfile_);
        sndfile_ = nullptr;
        file_.discard();
    }
    void withdraw() noexcept override { file_.withdraw(); }
    bool inPlace() const override { return file_.inPlace(); }
    // libsndfile writes the header and may keep encoded frames back, so only the frames handed
    // to it are known.
    std::string delivered() const override {
        if (!file_.inPlace()) return "";
        return "the start of a " + std::string(fileTypeName(type_)) + " stream (up to " +
               std::to_string(frames_written_) + " frames)";
    }

private:
    bool reordered_ = false;  // the mask libsndfile writes must be cleared
    bool raw_ = false;        // the library's bytes are the file's

    bool fits(uint64_t frames) const {
        const uint64_t data = frames * frame_bytes_;
        return header_bytes_ + data + (data & 1) <= *size_field_max_ + 8;
    }

    OutputFile file_;
    SinkFormat format_;
    SNDFILE* sndfile_ = nullptr;

    unsigned frame_bytes_ = 4;
    uint64_t frames_written_ = 0;
    std::optional<uint64_t> size_field_max_;  // only for containers with 32-bit sizes
    uint64_t header_bytes_ = 0;
    FileType type_ = FileType::kRaw;
    std::vector<uint32_t> scratch_;  // float bits are copied as they are
};

}  // namespace

FileType parseFileType(const std::string& name) {
    for (const TypeName& t : kTypeNames) {
        if (name == t.name) return t.type;
    }
    throw ToolError(kExitUsage,
                    "unknown file type '" + name + "' (raw, wav, rf64, w64, aiff, flac, caf, ts, m2ts)");
}

FileType outputTypeFor(const std::string& path, const std::optional<std::string>& type) {
    if (type) return parseFileType(*type);
    const std::string ext = extensionOf(path);
    if (path == "-" || ext.empty()) return FileType::kRaw;
    for (const TypeName& t : kTypeNames) {
        if (ext == t.name) return t.type;
    }
    for (const char* raw : kRawExtensions) {
        if (ext == raw) return FileType::kRaw;
    }
    // A name such as out.mp3 must not silently become headerless samples.
    throw ToolError(kExitUsage, "cannot tell the output type of '" + path + "' from ." + ext +
                                    ": known are " + knownExtensions() +
                                    " (give --type, e.g. --type raw; 'audioconv formats' lists "
                                    "them)");
}

std::string knownExtensions() {
    std::string text;
    for (const TypeName& t : kTypeNames) text += (text.empty() ? "." : ", .") + std::string(t.name);
    for (const char* raw : kRawExtensions) text += ", ." + std::string(raw);
    return text;
}

const char* fileTypeName(FileType type) {
    switch (type) {
        case FileType::kRaw:
            return "raw";
        case FileType::kWav:
            return "WAV";
        case FileType::kRf64:
            return "RF64";
        case FileType::kW64:
            return "W64";
        case FileType::kAiff:
            return "AIFF";
        case FileType::kFlac:
            return "FLAC";
        case FileType::kCaf:
            return "CAF";
        case FileType::kTs:
            return "MPEG-TS";
        case FileType::kM2ts:
            return "M2TS";
    }
    return "?";
}

void checkContainerFormat(FileType type, const SinkFormat& format) {
    if (type == FileType::kRaw) return;
    if (isMpegTs(type)) return checkMpegTsFormat(type, format);
    if (format.lib_format != AUDIO_CONVERTER_PCM && format.lib_format != AUDIO_CONVERTER_FLOAT) {
        throw ToolError(kExitSettings,
                        std::string(fileTypeName(type)) + " files hold pcm or float samples; " +
                            formatName(format.lib_format) +
                            " is a raw stream format (write a .raw file or give --type raw)");
    }
    if (type == FileType::kFlac &&
        (format.lib_format == AUDIO_CONVERTER_FLOAT || format.bits > 24)) {
        throw ToolError(kExitSettings,
                        std::string("FLAC files hold integer samples of 8 to 24 bits, not ") +
                            (format.lib_format == AUDIO_CONVERTER_FLOAT ? "float" : "32-bit") +
                            " ones: give -b 24 (or -b 16), or write wav, w64 or caf");
    }
    SF_INFO info = containerInfo(type, format);
    if (subtypeFormat(type, format) == 0 || sf_format_check(&info) == 0) {
        throw ToolError(kExitSettings, std::string(fileTypeName(type)) + " files cannot hold " +
                                           (format.lib_format == AUDIO_CONVERTER_FLOAT
                                                ? std::string("float")
                                                : std::to_string(format.bits) + "-bit pcm") +
                                           " samples at " + std::to_string(format.rate) +
                                           " Hz with " + std::to_string(format.channels) +
                                           " channels");
    }
}

std::unique_ptr<Sink> openSink(const std::string& path, FileType type, const SinkFormat& format) {
    if (type == FileType::kRaw) {
        std::unique_ptr<Sink> raw = std::make_unique<RawSink>(path, format);
        if (format.lib_format == AUDIO_CONVERTER_AES3 && format.packet_frames != 0) {
            return std::make_unique<Aes3PacketSink>(std::move(raw), format);
        }
        return raw;
    }
    if (isMpegTs(type)) {
        auto ts = makeMpegTsSink(std::make_unique<RawSink>(path, format), type, format);
        return std::make_unique<Aes3PacketSink>(std::move(ts), format);
    }
    if (type != FileType::kFlac && cannotSeek(path)) {
        if (type != FileType::kWav) throw seekRefusal(type, displayName(path));
        std::unique_ptr<Sink> wav =
            makeStreamedWavSink(std::make_unique<RawSink>(path, format), format,
                                majorFormat(type, format) == SF_FORMAT_WAVEX);
        if (format.broadcast) wav->notes.push_back(broadcastNotCopied("a streamed WAV"));
        if (!format.tags.empty()) {
            wav->notes.push_back(tagsNotCopied(format.tags, "a streamed WAV"));
        }
        return wav;
    }
    return std::make_unique<ContainerSink>(path, type, format);
}

}  // namespace tool
