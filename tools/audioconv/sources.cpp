// SPDX-License-Identifier: BSD-2-Clause
#include "sources.h"

#include <audio_converter.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aes3_walker.h"
#include "flac_stream.h"
#include "flac_tags.h"
#include "mpegts_source.h"
#include "signals.h"
#include "tool_error.h"

namespace tool {
namespace {

// One row of the name table, which is searched by name in parseFormatName and by code in
// formatName.
struct FormatNameEntry {
    const char* name;
    int code;
};
// The text of parseFormatName's refusal lists these names by hand, so a new row has to be added
// there as well.
const FormatNameEntry kFormatNames[] = {
    {"pcm", AUDIO_CONVERTER_PCM},       {"pcm-split", AUDIO_CONVERTER_PCM_SPLIT},
    {"pcm-be", AUDIO_CONVERTER_PCM_BE}, {"aes3", AUDIO_CONVERTER_AES3},
    {"float", AUDIO_CONVERTER_FLOAT},
};

// Only s is lowered before the comparison, so tail must already be in lower case: "TAKE.RAW" ends
// with ".raw", but nothing ends with ".RAW".
bool endsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        // The cast to unsigned char keeps bytes above 0x7F, as in UTF-8 names, from reaching
        // tolower as negative values, for which its behaviour is undefined.
        const char c = static_cast<char>(
            std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])));
        if (c != tail[i]) return false;
    }
    return true;
}

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

// The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator, so the buffer always
// suffices.
std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Reads until the buffer is full or the stream ends; EINTR from our own signals ends the run.
size_t readFully(int fd, uint8_t* dst, size_t max_bytes, const std::string& name) {
    size_t got = 0;
    while (got < max_bytes) {
        // A pipe may hand over less than was asked for, so the loop goes on from dst + got until
        // the buffer is full.
        const ssize_t r = ::read(fd, dst + got, max_bytes - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r == 0) {
            break;
        } else if (errno == EINTR) {
            // A signal that did not ask for an end of the run just repeats the read; the bytes
            // already gathered stay in place.
            if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        } else {
            throw ToolError(kExitInput, "cannot read " + name + ": " + std::strerror(errno));
        }
    }
    // Less than max_bytes comes back only at the end of the stream, since errors leave by
    // exception.
    return got;
}

// The file types whose first four bytes tell them, for the warning when such a file is read as a
// raw stream (--in-format given, or a raw name): its header would be taken for samples.
std::string fileTypeByMagic(int fd) {
    // The comparison is by exact bytes: "RIFF" in capitals is a WAV while "riff" in small letters
    // is a W64.
    struct Magic {
        const char* bytes;
        const char* type;
    };
    static const Magic kMagics[] = {{"RIFF", "WAV"}, {"RIFX", "WAV"}, {"RF64", "RF64"},
                                    {"riff", "W64"}, {"FORM", "AIFF"}, {"fLaC", "FLAC"},
                                    {"caff", "CAF"}, {"OggS", "Ogg"}};
    char head[4] = {};
    // pread leaves the file position alone, so the stream is later still read from where it stood.
    // A file shorter than four bytes matches nothing.
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return {};
    for (const Magic& m : kMagics) {
        if (std::memcmp(head, m.bytes, sizeof head) == 0) return m.type;
    }
    return {};
}

// Reads a headerless stream from a file or standard input. The constructor settles the format from
// the options, the name or, for AES3, the first packet header; read then delivers the bytes
// unchanged, starting with those the constructor had to look at.
class RawSource : public Source {
public:
    RawSource(const std::string& path, const RawInputOptions& raw, unsigned forced_channels) {
        name_ = displayName(path);
        if (path == "-") {
            fd_ = STDIN_FILENO;
        } else {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) {
                throw ToolError(kExitInput, "cannot open '" + path + "': " + std::strerror(errno));
            }
            owned_ = true;
        }
        // Opening a folder with O_RDONLY succeeds, so it has to be recognised here and not by a
        // failed open.
        struct stat st = {};
        if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            throw ToolError(kExitInput, "'" + path + "' is a directory");
        }
        // Asked of the descriptor and not of the path, so standard input redirected from a regular
        // file also gets a known length.
        const bool regular = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);

        // A given format wins over the name; without one, the AES3 extensions mean AES3 and all
        // other input is taken as pcm.
        const int format =
            raw.format.value_or(isAes3Name(path) ? AUDIO_CONVERTER_AES3 : AUDIO_CONVERTER_PCM);
        info_.name = name_;
        info_.container = false;
        info_.lib_format = format;
        info_.rate = raw.rate.value_or(48000);
        // forced_channels, when not 0, overrides --in-channels. A 0 in channels or bits means "not
        // known yet" until the defaults below are filled in.
        unsigned channels = forced_channels != 0 ? forced_channels : raw.channels.value_or(0);
        unsigned bits = raw.bits.value_or(0);
        // With both channels and bits given, nothing is read here and peek_ stays empty.
        if (format == AUDIO_CONVERTER_AES3 && (channels == 0 || bits == 0)) {
            // The first packet header tells what the stream carries.
            peek_.resize(4);
            // The read fills the four bytes before the outer resize cuts the buffer to what really
            // came, so a shorter stream leaves no padding to be fed to the walker or returned by
            // read.
            peek_.resize(readFully(fd_, peek_.data(), 4, name_));
            Aes3Walker walker(channels, bits);
            walker.feed(peek_.data(), peek_.size());
            if (walker.bad()) {
                throw ToolError(kExitBadData, name_ + ": bad AES3 packet header at byte 0 (" +
                                                  walker.badReason() + ")");
            }
            // A stream that ends inside its first header is not bad as such, but it has told
            // nothing about channels and bits, so it is refused here.
            if (walker.packets() == 0) {
                throw ToolError(kExitBadData,
                                name_ + ": too short for an AES3 stream (no packet header)");
            }
            channels = walker.channels();
            bits = walker.bits();
        }
        // Defaults for what neither the options nor a packet header told: stereo, with 32 bits for
        // float and 16 for the other formats.
        if (channels == 0) channels = 2;
        if (bits == 0) bits = format == AUDIO_CONVERTER_FLOAT ? 32 : 16;
        info_.channels = channels;
        info_.description =
            std::string("raw ") + formatName(format) + " " + std::to_string(bits) + "-bit";
        info_.lib_bits = bits;
        info_.sample_bits = bits;
        info_.is_float = format == AUDIO_CONVERTER_FLOAT;
        // A pipe or device has no size to go by: total_bytes and total_frames stay unset for it,
        // and its first bytes are not checked for a file type.
        if (regular) {
            const std::string type = fileTypeByMagic(fd_);
            if (!type.empty()) {
                // This is a warning only; the stream is still read as the raw format that was
                // chosen.
                info_.raw_warning = "it begins as a " + type + " file does, yet is read as " +
                                    info_.description +
                                    ", header and all; to read it as a file, give neither "
                                    "--in-format nor a raw name (.raw, .pcm ...)";
            }
            info_.total_bytes = static_cast<uint64_t>(st.st_size);
            // An AES3 stream has packet headers among its samples, so its frames cannot be had by
            // dividing the size; only total_bytes is set for it.
            if (format != AUDIO_CONVERTER_AES3) {
                // pcm-split and pcm-be are counted in units of two frames, the others frame by
                // frame.
                const unsigned unit_frames =
                    format == AUDIO_CONVERTER_PCM_SPLIT || format == AUDIO_CONVERTER_PCM_BE ? 2 : 1;
                const uint64_t unit_bytes = audioConverterSamplesToBytes(
                    unit_frames, static_cast<uint8_t>(format), static_cast<uint8_t>(channels),
                    static_cast<uint8_t>(bits));
                // A size of 0 would divide by zero, so the length is then left unknown. The
                // division drops an incomplete last unit: with 12-byte units of two frames, 100
                // bytes make 8 units and so 16 frames.
                if (unit_bytes != 0) {
                    info_.total_frames = *info_.total_bytes / unit_bytes * unit_frames;
                }
            }
        }
    }
    ~RawSource() override {
        // Standard input was not opened here and is left open.
        if (owned_) ::close(fd_);
    }

    size_t read(void* dst, size_t max_bytes) override {
        auto* out = static_cast<uint8_t*>(dst);
        size_t got = 0;
        // The bytes taken by the constructor go out first, because a pipe cannot be wound back to
        // them. A small max_bytes may spread them over several calls; peek_used_ remembers how far
        // they have gone.
        if (peek_used_ < peek_.size()) {
            got = std::min(max_bytes, peek_.size() - peek_used_);
            std::memcpy(out, peek_.data() + peek_used_, got);
            peek_used_ += got;
        }
        // After the held bytes the rest of the buffer is filled from the descriptor, so a short
        // count still means the end of the stream.
        return got + readFully(fd_, out + got, max_bytes - got, name_);
    }

private:
    std::string name_;
    int fd_ = -1;
    bool owned_ = false;
    std::vector<uint8_t> peek_;
    size_t peek_used_ = 0;
};

// Works for a major type as well as for a subtype; the command needs no open file, hence the null
// handle.
std::string sndfileFormatName(int format) {
    SF_FORMAT_INFO fi = {};
    fi.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) != 0) return "unknown";
    return fi.name;
}

// WAV and WAVEX share one short name. For types not listed, libsndfile's own name is cut before
// its bracket, so "AU (Sun/NeXT)" becomes "AU".
std::string shortTypeName(int major) {
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_RF64:
            return "RF64";
        case SF_FORMAT_W64:
            return "W64";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_CAF:
            return "CAF";
        default: {
            std::string name = sndfileFormatName(major);
            const size_t paren = name.find(" (");
            return paren == std::string::npos ? name : name.substr(0, paren);
        }
    }
}

// Returns the depth to report and sets *is_float, which decides whether SndfileSource takes
// samples as float or as integers. Companded and ADPCM subtypes count as 16-bit integers.
unsigned subtypeBits(int subtype, bool* is_float) {
    *is_float = false;
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
            return 32;
        case SF_FORMAT_ALAC_16:
            return 16;
        case SF_FORMAT_ALAC_20:
            return 20;
        case SF_FORMAT_ALAC_24:
            return 24;
        case SF_FORMAT_ALAC_32:
            return 32;
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_DWVW_16:
            return 16;
        case SF_FORMAT_DWVW_24:
            return 24;
        default:
            *is_float = true;
            return 32;  // float, double and the lossy codecs
    }
}

// Reads a file through libsndfile. The constructor collects all that the header tells; read then
// either passes the stored bytes on or has libsndfile convert them to 32-bit integers or floats,
// as raw_ says.
class SndfileSource : public Source {
public:
    // per_channel: one file of a split input, whose files may differ in depth and so are all
    // read as 32-bit samples.
    SndfileSource(const std::string& path, SNDFILE* file, const SF_INFO& sf, bool per_channel)
        : file_(file, closeSndfile) {
        info_.name = displayName(path);
        info_.container = true;
        info_.whole_frames = true;
        info_.channels = static_cast<unsigned>(sf.channels);
        info_.rate = static_cast<uint32_t>(sf.samplerate);
        // Sets info_.is_float too, which the next line depends on.
        info_.sample_bits = subtypeBits(sf.format & SF_FORMAT_SUBMASK, &info_.is_float);
        info_.lib_format = info_.is_float ? AUDIO_CONVERTER_FLOAT : AUDIO_CONVERTER_PCM;
        // Converted samples are 32 bits wide, whatever the file's depth; sample_bits keeps the
        // real depth. The raw path below replaces this value.
        info_.lib_bits = 32;
        // Little-endian WAV, RF64 and W64 samples are stored exactly as the library's pcm (8-bit
        // unsigned) and float: their bytes go to it unconverted, a third of the work for a
        // conversion at equal rates.
        const int major = sf.format & SF_FORMAT_TYPEMASK;
        const int subtype = sf.format & SF_FORMAT_SUBMASK;
        const int endian = sf.format & SF_FORMAT_ENDMASK;
        const bool little = endian == SF_ENDIAN_FILE || endian == SF_ENDIAN_LITTLE;
        const bool wave = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ||
                          major == SF_FORMAT_RF64 || major == SF_FORMAT_W64;
        // Files stored big-endian, in double precision or with a codec have to be converted, as do
        // the files of a split input, which must all arrive in one sample width.
        if (wave && little && !per_channel &&
            (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_16 ||
             subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32 ||
             subtype == SF_FORMAT_FLOAT)) {
            raw_ = true;
            info_.lib_bits = info_.sample_bits;
            // The size of one stored sample: 24-bit samples take 3 bytes, so a stereo frame takes
            // 6.
            info_.sample_bytes = info_.sample_bits / 8;
        }
        info_.description =
            shortTypeName(sf.format & SF_FORMAT_TYPEMASK) + " " +
            (info_.is_float ? std::string("float") : std::to_string(info_.sample_bits) + "-bit");
        info_.long_description = sndfileFormatName(sf.format & SF_FORMAT_TYPEMASK) + ", " +
                                 sndfileFormatName(sf.format & SF_FORMAT_SUBMASK);
        // Read from a pipe, the length is the one the header gives (unknown when it gives none).
        if (sf.frames >= 0 && sf.frames != SF_COUNT_MAX && (sf.seekable || sf.frames > 0)) {
            // A count of 0 is believed only for a seekable file, which may really be empty; on a
            // pipe it leaves the length unknown.
            info_.total_frames = static_cast<uint64_t>(sf.frames);
        }
        // Nothing on a pipe confirms the header's length, so it is kept as a promise too. This has
        // to come before checkHeaderLength, which may clear both values.
        if (!sf.seekable) info_.declared_frames = info_.total_frames;
        checkHeaderLength(sf);
        readLayout(sf.format & SF_FORMAT_TYPEMASK, path);
        info_.broadcast = BroadcastInfo::read(file_.get());
        info_.tags = TextTags::read(file_.get());
    }

    size_t read(void* dst, size_t max_bytes) override {
        const size_t frame_bytes = info_.sample_bytes * info_.channels;
        if (raw_) {
            // sf_read_raw must be asked for whole frames. With 6-byte frames and room for 4096
            // bytes, 4092 are requested.
            const sf_count_t want = static_cast<sf_count_t>(max_bytes / frame_bytes * frame_bytes);
            const sf_count_t got = sf_read_raw(file_.get(), dst, want);
            // Getting less than was asked for is the normal end of the data; it is a failure only
            // when libsndfile also reports an error.
            if (got < 0 || (got < want && sf_error(file_.get()) != SF_ERR_NO_ERROR)) {
                throw ToolError(kExitInput,
                                "cannot read " + info_.name + ": " + sf_strerror(file_.get()));
            }
            if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
            // Bytes of a last frame that is cut off are dropped, so the caller gets whole frames
            // only.
            return static_cast<size_t>(got) / frame_bytes * frame_bytes;
        }
        // Both conversions write 4 bytes per sample, and sf_readf_* counts in frames, not in
        // samples or bytes. dst must be aligned for int and float.
        const sf_count_t frames = static_cast<sf_count_t>(max_bytes / (4u * info_.channels));
        const sf_count_t got = info_.is_float
                                   ? sf_readf_float(file_.get(), static_cast<float*>(dst), frames)
                                   : sf_readf_int(file_.get(), static_cast<int*>(dst), frames);
        if (got < 0 || (got < frames && sf_error(file_.get()) != SF_ERR_NO_ERROR)) {
            throw ToolError(kExitInput,
                            "cannot read " + info_.name + ": " + sf_strerror(file_.get()));
        }
        if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        // Turns the frames back into bytes; 0 tells the caller that the data has ended.
        return static_cast<size_t>(got) * 4u * info_.channels;
    }

private:
    // libsndfile shortens a length that the file cannot hold to what it holds, and says so only
    // in its log ("data : 192000 (should be 99956)"; an AIFF's COMM frame count): the promised
    // length is taken from there. A data size of 0 with samples behind it reads as empty.
    void checkHeaderLength(const SF_INFO& sf) {
        // Filled with zeros, so the text is terminated even when the log is empty. A log longer
        // than the buffer is cut, and a key beyond the cut counts as not found.
        char log[8192] = {};
        sf_command(file_.get(), SFC_GET_LOG_INFO, log, sizeof log);
        const std::string text(log);
        // Gives the decimal number right after the first occurrence of key, or nothing when the
        // key is missing or no digits follow. The keys must match libsndfile's log text to the
        // space.
        auto numberAfter = [&](const std::string& key) -> std::optional<uint64_t> {
            const size_t at = text.find(key);
            if (at == std::string::npos) return std::nullopt;
            char* end = nullptr;
            const unsigned long long v = std::strtoull(text.c_str() + at + key.size(), &end, 10);
            if (end == text.c_str() + at + key.size()) return std::nullopt;
            return v;
        };
        const auto block = numberAfter("Block Align   : ");
        // The leading newline ties the match to the start of a line, so that "data : " inside
        // another line is not taken for it.
        const auto data = numberAfter("\ndata : ");
        const auto comm_frames = numberAfter("Frames      : ");
        const uint64_t found = sf.frames > 0 ? static_cast<uint64_t>(sf.frames) : 0;
        const int major = sf.format & SF_FORMAT_TYPEMASK;
        // The data size as each header gives it: RF64 in its ds64 chunk, W64 with its 24-byte
        // chunk header counted, 0xFFFFFFFF (a WAV written to a pipe) meaning unknown.
        std::optional<uint64_t> data_bytes = data;
        if (major == SF_FORMAT_RF64) data_bytes = numberAfter("Data size : ");
        // A size below 24 would wrap round to a huge number in unsigned arithmetic, so it counts
        // as 0.
        if (major == SF_FORMAT_W64 && data) data_bytes = *data >= 24 ? *data - 24 : 0;
        // sox, writing into a pipe, puts placeholders in instead: a WAV data size of
        // 0x7FFFF000 bytes rounded down to whole frames, an AIFF frame count of 0x7F000000
        // bytes' worth of frames. Read from a pipe, each means "unknown" as 0xFFFFFFFF does.
        const uint64_t frame_bytes =
            static_cast<uint64_t>(sf.channels) * ((info_.sample_bits + 7) / 8);
        // For 24-bit stereo a frame has 6 bytes, and 2147479552 rounded down to whole frames is
        // 2147479548. For 16-bit stereo the AIFF count is 2130706432 / 4 = 532676608 frames.
        const bool sox_placeholder =
            !sf.seekable && frame_bytes > 0 &&
            ((data_bytes && *data_bytes == 0x7FFFF000ull / frame_bytes * frame_bytes) ||
             (major == SF_FORMAT_AIFF && comm_frames &&
              *comm_frames == 0x7F000000ull / frame_bytes));
        // A seekable file loses only the header's data size here and keeps the frame count
        // libsndfile found. On a pipe that count came from the same header, so both lengths are
        // cleared.
        if ((data_bytes && *data_bytes == 0xFFFFFFFFull) || sox_placeholder) {
            data_bytes.reset();
            if (!sf.seekable) {  // read from a pipe, the length is not known after all
                info_.total_frames.reset();
                info_.declared_frames.reset();
                return;
            }
        }
        // Only a promise greater than what was found is recorded. With a block of 4 bytes, "data :
        // 192000 (should be 99956)" promises 48000 frames where 24989 are present, so
        // declared_frames becomes 48000.
        if (data_bytes && block && *block > 0 && *data_bytes / *block > found) {
            info_.declared_frames = *data_bytes / *block;
        } else if (comm_frames && *comm_frames > found && major == SF_FORMAT_AIFF) {
            info_.declared_frames = *comm_frames;
        }
        const auto length = numberAfter("Length : ");
        // A file that is merely empty gives no warning: the log must also show a file length of
        // more than 64 bytes.
        if (data && *data == 0 && found == 0 && length && *length > 64) {
            info_.header_warning = "its header gives a data size of 0, yet the file is " +
                                   std::to_string(*length) +
                                   " bytes long: whatever follows the header is not read";
        }
    }

    // Tries the sources of a layout in turn: the FLAC mask tag, then the file's channel map. Where
    // neither gives one, info_.layout stays unset, with a note or a problem where there is
    // something to tell.
    void readLayout(int major, const std::string& path) {
        // The tag is looked up by path, which standard input does not have; a piped FLAC goes on
        // to the channel map.
        if (major == SF_FORMAT_FLAC && path != "-") {
            if (const std::optional<uint32_t> wave_mask = flacChannelMaskTag(path)) {
                const std::vector<int> map = channelMapFromWaveMask(*wave_mask);
                // A mask that does not fit the channel count cannot say which channel belongs to
                // which speaker. Mask 0x3F names 6 speakers, so on a stereo file it becomes a
                // layout problem and no layout is set.
                if (map.size() != info_.channels) {
                    info_.layout_problem =
                        "its WAVEFORMATEXTENSIBLE_CHANNEL_MASK tag " + hexText(*wave_mask) +
                        " names " + std::to_string(map.size()) + " speakers for " +
                        std::to_string(info_.channels) +
                        " channels; give the layout with --in-mask";
                    return;
                }
                info_.layout = layoutFromChannelMap(map, &info_.layout_problem);
                return;
            }
        }
        // libsndfile answers for an AIFF CHAN chunk without filling the map from it (the values
        // are whatever lies behind an empty block), so an AIFF file's map is never asked for.
        if (major == SF_FORMAT_AIFF) {
            info_.layout_note = "AIFF channel maps are not read";
            return;
        }
        // One entry per channel, preset to a value that names no speaker. The command takes the
        // size in bytes and not in entries; a file without a map returns quietly below.
        std::vector<int> map(info_.channels, SF_CHANNEL_MAP_INVALID);
        if (sf_command(file_.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(),
                       static_cast<int>(map.size() * sizeof(int))) != SF_TRUE) {
            return;
        }
        if (!channelMapNamesSpeakers(map)) {
            info_.layout_note = "the file's channel map holds values that name no speaker";
            return;
        }
        info_.layout = layoutFromChannelMap(map, &info_.layout_problem);
    }

    // Owns the handle from the member initialiser on, so it is closed even when the constructor's
    // body throws.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file_;
    bool raw_ = false;  // the stored bytes are the library's input as they are
};

// Computes a test signal instead of reading one. Each frame follows from its index next_, except
// for noise, whose generators carry their state from frame to frame.
class SignalSource : public Source {
public:
    explicit SignalSource(const SignalSpec& request) : spec_(request) {
        info_.name = request.kind + " signal";
        // The summary reads "generated sine signal (16-bit, peak -6 dBFS, 48000 Hz, ...)".
        char level[32];
        std::snprintf(level, sizeof level, ", peak %g dBFS", request.level_db);
        // Silence has no peak, so its description leaves the level out.
        info_.description =
            std::to_string(request.bits) + "-bit" + (request.kind == "silence" ? "" : level);
        info_.whole_frames = true;
        info_.lib_format = AUDIO_CONVERTER_PCM;
        // Samples are handed over as 32-bit integers whatever depth was requested; quantise rounds
        // them to the requested depth, which sample_bits reports.
        info_.lib_bits = 32;
        info_.channels = request.channels;
        info_.rate = request.rate;
        info_.sample_bits = request.bits;
        info_.total_frames = request.frames;
        // Decibels to a factor of full scale: -6 dBFS gives 10^(-0.3), about 0.501.
        amplitude_ = 2147483647.0 * std::pow(10.0, request.level_db / 20.0);
        // Each channel starts from a different state, so noise differs between channels, while the
        // same seed repeats the same signal. The array sets the limit of 8 channels.
        for (unsigned ch = 0; ch < 8; ++ch)
            noise_[ch] = request.seed * 2654435761u + ch * 40503u + 1u;
        // The distance between two neighbouring values at the requested depth, in 32-bit units:
        // 65536 for 16 bits, 256 for 24 bits, 1 for 32 bits.
        quantum_ =
            request.bits >= 32 ? 1.0 : std::ldexp(1.0, 32 - static_cast<int>(request.bits));
    }

    size_t read(void* dst, size_t max_bytes) override {
        auto* out = static_cast<int32_t*>(dst);
        // Stops at the requested length: next_ never passes spec_.frames, so the subtraction
        // cannot wrap, and once they are equal read returns 0.
        const uint64_t frames =
            std::min<uint64_t>(max_bytes / (4u * spec_.channels), spec_.frames - next_);
        // The channels of a frame are interleaved and share one next_, so all but noise put the
        // same value on every channel.
        for (uint64_t i = 0; i < frames; ++i, ++next_) {
            for (unsigned ch = 0; ch < spec_.channels; ++ch) {
                *out++ = quantise(amplitude_ * value(ch));
            }
        }
        if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        return static_cast<size_t>(frames) * 4u * spec_.channels;
    }

private:
    double value(unsigned ch) {
        // Time is worked out anew from the frame index and not summed up, so no rounding error
        // builds up over a long signal.
        const double t = static_cast<double>(next_) / spec_.rate;
        const double two_pi = 6.283185307179586;
        if (spec_.kind == "sine") return std::sin(two_pi * spec_.frequency * t);
        if (spec_.kind == "sweep") {
            const double f0 = spec_.frequency;
            const double f1 = spec_.end_frequency;
            const double length = static_cast<double>(spec_.frames) / spec_.rate;
            // Equal frequencies would make k zero and divide by it below; the sweep is then a
            // plain sine.
            if (f0 == f1 || length <= 0.0) return std::sin(two_pi * f0 * t);
            const double k = std::log(f1 / f0);
            // The frequency rises as f0 * exp(k * t / length), and the phase is its integral,
            // which avoids jumps in the wave. A sweep from 20 to 20000 Hz passes about 632 Hz at
            // half its length, since equal times cover equal ratios.
            return std::sin(two_pi * f0 * length / k * (std::exp(t / length * k) - 1.0));
        }
        if (spec_.kind == "noise") {
            // A reference, because every call has to advance the stored state of this channel.
            uint32_t& x = noise_[ch];  // xorshift32, one generator per channel
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Maps the 32-bit state to the range from -1 up to, but not including, 1.
            return static_cast<double>(x) / 2147483648.0 - 1.0;
        }
        // One full-level sample at the start of every second: at 48000 Hz these are frames 0,
        // 48000, 96000 and so on.
        if (spec_.kind == "impulse") return next_ % spec_.rate == 0 ? 1.0 : 0.0;
        return 0.0;  // silence
    }

    int32_t quantise(double x) const {
        const double steps = std::nearbyint(x / quantum_);
        const double top = std::ldexp(1.0, 31) / quantum_;
        // The positive side has one step less than the negative: 16 bits allow -32768 to 32767.
        // Limiting before the multiplication keeps the result within int32_t; the largest is 32767
        // * 65536 = 2147418112.
        const double clamped = std::fmin(std::fmax(steps, -top), top - 1.0);
        return static_cast<int32_t>(clamped * quantum_);
    }

    SignalSpec spec_;
    uint64_t next_ = 0;
    double amplitude_ = 0.0;
    double quantum_ = 1.0;
    uint32_t noise_[8] = {};
};

// The sample rate of an AIFF file's COMM chunk, an 80-bit extended number, checked for being a
// finite positive number: libsndfile turns an infinite, NaN, zero or negative rate into some
// integer (67108864 Hz for infinity). Returns what is wrong, or "" (also when there is no COMM
// chunk in the first 64 KiB: libsndfile then refuses the file itself).
std::string aiffRateProblem(const std::string& path) {
    std::vector<uint8_t> head(64 * 1024);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    // Anything that is not a FORM file, or that cannot be read at an offset, is left for
    // libsndfile to judge.
    if (n < 12 || std::memcmp(head.data(), "FORM", 4) != 0) return "";
    head.resize(static_cast<size_t>(n));
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(head[at]) << 24 | static_cast<uint32_t>(head[at + 1]) << 16 |
               static_cast<uint32_t>(head[at + 2]) << 8 | head[at + 3];
    };
    // The first 12 bytes are the FORM id, its size and the form type; chunks follow. The condition
    // keeps a chunk's id and size within the bytes read.
    for (size_t at = 12; at + 8 <= head.size();) {
        const uint32_t size = be32(at + 4);
        if (std::memcmp(&head[at], "COMM", 4) == 0) {
            // The fields needed take 18 bytes: 2 for channels, 4 for frames, 2 for the sample size
            // and 10 for the rate. A chunk cut short is not judged here.
            if (at + 8 + 18 > head.size()) return "";
            const uint8_t* x = &head[at + 8 + 8];  // after channels, frames and sample size
            // The top bit of the first byte is the sign, so it is masked out of the 15-bit
            // exponent and tested on its own below.
            const unsigned exponent = (x[0] & 0x7Fu) << 8 | x[1];
            uint64_t mantissa = 0;
            for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | x[i];
            // An exponent of all ones marks infinity and NaN in this format.
            if (exponent == 0x7FFF) return "its sample rate is not a finite number";
            if ((x[0] & 0x80u) != 0 || mantissa == 0) {
                return "its sample rate is not a positive number";
            }
            // The mantissa is a 64-bit integer with its leading one stored, hence the extra 63
            // beside the bias of 16383. For 48000 Hz the exponent is 16398 and the mantissa 0xBB80
            // shifted left by 48, and 2^-48 times that is 0xBB80 = 48000.
            const double rate = std::ldexp(static_cast<double>(mantissa),
                                           static_cast<int>(exponent) - 16383 - 63);
            // The upper bound is the largest int, the type in which SF_INFO holds the rate.
            if (!(rate >= 1.0) || rate > 2147483647.0) {
                return "its sample rate (" + std::to_string(rate) + " Hz) is out of range";
            }
            return "";
        }
        at += 8 + size + (size & 1u);
    }
    return "";
}

}  // namespace

// Names are matched exactly, capitals included: "PCM" is refused.
int parseFormatName(const std::string& name) {
    for (const FormatNameEntry& f : kFormatNames) {
        if (name == f.name) return f.code;
    }
    throw ToolError(kExitUsage,
                    "unknown sample format '" + name + "' (pcm, pcm-split, pcm-be, aes3, float)");
}

// Gives "unknown" for a code outside the table instead of throwing, so it can be used freely in
// descriptions.
const char* formatName(int format) {
    for (const FormatNameEntry& f : kFormatNames) {
        if (format == f.code) return f.name;
    }
    return "unknown";
}

bool isAes3Name(const std::string& path) {
    return endsWith(path, ".aes3") || endsWith(path, ".302") || endsWith(path, ".302m");
}

// These names alone make openByName read a file as a raw stream, without --in-format; AES3 names
// count among them.
bool isRawName(const std::string& path) {
    return endsWith(path, ".raw") || endsWith(path, ".pcm") || endsWith(path, ".bin") ||
           isAes3Name(path);
}

namespace {

// --in-rate, --in-bits and --in-channels describe raw streams; a file's header says what it holds
// and wins. A value that contradicts it would be dropped without a word, so it is refused. (With
// --in-split, --in-channels counts the channel files and is not compared.)
void refuseRawValuesTheHeaderContradicts(const SourceInfo& info, const RawInputOptions& raw,
                                         bool split) {
    // Always throws, so the first contradiction found is the one reported.
    const auto refuse = [&](const char* option, unsigned given, unsigned found, const char* unit) {
        throw ToolError(kExitUsage, std::string(option) + " " + std::to_string(given) +
                                        " applies to raw input only; " + info.name + " (" +
                                        info.description + ") says " + std::to_string(found) +
                                        unit + ": leave " + option + " out");
    };
    // Repeating the header's own value is harmless: --in-rate 48000 passes for a 48000 Hz file,
    // while --in-rate 44100 is refused.
    if (raw.rate && *raw.rate != info.rate) refuse("--in-rate", *raw.rate, info.rate, " Hz");
    // A sample_bits of 0 means the source could not tell its depth, so there is nothing to
    // compare.
    if (raw.bits && info.sample_bits != 0 && *raw.bits != info.sample_bits) {
        refuse("--in-bits", *raw.bits, info.sample_bits, " bits");
    }
    if (raw.channels && !split && info.channels != 0 && *raw.channels != info.channels) {
        refuse("--in-channels", *raw.channels, info.channels, " channels");
    }
}

// Picks the reader in a fixed order: transport stream, raw stream, then libsndfile. A
// forced_channels other than 0 marks one file of a split input.
std::unique_ptr<Source> openByName(const std::string& path, const RawInputOptions& raw,
                                   unsigned forced_channels) {
    // This comes before the test for raw names, so such an input is found whatever it is called;
    // an explicit --in-format skips it.
    if (!raw.format && isMpegTsInput(path)) return openMpegTsSource(path);
    if (raw.format || isRawName(path)) {
        return std::make_unique<RawSource>(path, raw, forced_channels);
    }
    // The check opens the file by path, on a descriptor of its own; standard input cannot be
    // examined that way without losing bytes.
    if (path != "-") {
        const std::string problem = aiffRateProblem(path);
        if (!problem.empty()) throw ToolError(kExitBadData, path + " cannot be read: " + problem);
    }
    SF_INFO sf = {};
    // Standard input is offered to the FLAC pipe reader first; a null result passes it on to
    // sf_open_fd.
    SNDFILE* file = path == "-" ? openFlacPipeForReading(STDIN_FILENO, &sf) : nullptr;
    if (file == nullptr) {
        // SF_FALSE tells libsndfile not to close the descriptor of standard input along with the
        // handle.
        file = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &sf, SF_FALSE)
                           : sf_open(path.c_str(), SFM_READ, &sf);
    }
    if (file == nullptr) {
        // libsndfile has failed by now; stat only finds the most useful message, telling a missing
        // path and a folder from a file that is not audio.
        struct stat st = {};
        if (path != "-" && ::stat(path.c_str(), &st) != 0) {
            throw ToolError(kExitInput, "cannot open '" + path + "': " + std::strerror(errno));
        }
        if (path != "-" && S_ISDIR(st.st_mode)) {
            throw ToolError(kExitInput, "cannot read '" + path +
                                            "': it is a folder (to convert the files in it, "
                                            "give them with -o OUTDIR)");
        }
        throw ToolError(kExitInput, "cannot read " + displayName(path) + " as an audio file (" +
                                        sf_strerror(nullptr) +
                                        "); for a raw stream give --in-format");
    }
    // No SndfileSource owns the handle yet, so each refusal from here on has to close it before
    // throwing.
    if (sf.channels < 1 || sf.channels > 8) {
        closeSndfile(file);
        throw ToolError(kExitInput, displayName(path) + " has " + std::to_string(sf.channels) +
                                        " channels; up to 8 are supported");
    }
    if (forced_channels != 0 && static_cast<unsigned>(sf.channels) != forced_channels) {
        closeSndfile(file);
        throw ToolError(kExitInput, displayName(path) + " has " + std::to_string(sf.channels) +
                                        " channels; a file per channel must be mono");
    }
    // The source takes over the handle. The last argument has the files of a split input read as
    // 32-bit samples.
    return std::make_unique<SndfileSource>(path, file, sf, forced_channels != 0);
}

}  // namespace

// The entry point for file and standard input: opens the source first, then compares the raw
// options with what its header says.
std::unique_ptr<Source> openSource(const std::string& path, const RawInputOptions& raw,
                                   unsigned forced_channels) {
    std::unique_ptr<Source> source = openByName(path, raw, forced_channels);
    // For a raw stream the options are the description itself, so there is no header they could
    // contradict.
    if (!raw.format && !isRawName(path)) {
        refuseRawValuesTheHeaderContradicts(source->info(), raw, forced_channels != 0);
    }
    return source;
}

std::unique_ptr<Source> makeSignalSource(const SignalSpec& request) {
    return std::make_unique<SignalSource>(request);
}

}  // namespace tool
