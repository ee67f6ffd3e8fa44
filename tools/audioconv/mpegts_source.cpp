// SPDX-License-Identifier: BSD-2-Clause
#include "mpegts_source.h"

#include <audio_converter.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aes3_walker.h"
#include "input_peek.h"
#include "libav_error.h"
#include "signals.h"
#include "tool_error.h"

namespace tool {
namespace {

// Opens a transport stream from a file or standard input, has libavformat demux it, and hands the
// payloads of one SMPTE 302M stream on as continuous AES3 bytes. DescriptorInput supplies
// libavformat with bytes and must outlive the demuxer that reads through it. Opening picks the
// stream and reads its first packet to learn channels and bits; that packet stays in pending_, so
// read() delivers it first and then fetches one packet at a time. Separate checks decide whether
// an input is a transport stream at all, by name for a file and by content for standard input.
std::string pidText(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(pid));
    return text;
}

// libavformat reads the transport stream through these callbacks from a descriptor: a named
// file, or standard input, which may be a pipe. Positions count from where the descriptor was
// when it was opened; a descriptor that cannot seek gets no seek callback, and libavformat reads
// it straight through.
class DescriptorInput {
public:
    // Standard input is not owned and stays open when this object goes. If opening a named file
    // throws, nothing has been acquired yet.
    DescriptorInput(const std::string& path, const std::string& name)
        : name_(name), fd_(openDescriptor(path)), owned_(path != "-") {
        // Fails with -1 on a pipe, which then decides below that there is no seek callback.
        base_ = ::lseek(fd_, 0, SEEK_CUR);
        constexpr int kBufferBytes = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
        if (buffer != nullptr) {
            context_ = avio_alloc_context(buffer, kBufferBytes, 0, this, &readPacket, nullptr,
                                          base_ >= 0 ? &seek : nullptr);
        }
        if (context_ == nullptr) {
            av_free(buffer);
            // Called by hand because the destructor does not run when the constructor throws.
            close();
            throw ToolError(kExitInput, "cannot read " + name_ + ": out of memory");
        }
    }
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;
    ~DescriptorInput() { close(); }

    AVIOContext* context() const { return context_; }

private:
    static int openDescriptor(const std::string& path) {
        if (path == "-") return STDIN_FILENO;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw ToolError(kExitInput, "cannot open '" + path + "': " + std::strerror(errno));
        }
        return fd;
    }

    // A short read is passed on as it is. The end has to be reported as AVERROR_EOF, since
    // libavformat does not take 0 for the end of the input.
    static int readPacket(void* opaque, uint8_t* dst, int size) {
        const int fd = static_cast<DescriptorInput*>(opaque)->fd_;
        for (;;) {
            const ssize_t n = ::read(fd, dst, static_cast<size_t>(size));
            if (n > 0) return static_cast<int>(n);
            if (n == 0) return AVERROR_EOF;
            if (errno != EINTR) return AVERROR(errno);
            // A signal that is no request to stop only restarts the read; otherwise a wait on a
            // silent pipe ends here and the caller turns the failure into "interrupted".
            if (interrupted()) return AVERROR_EXIT;
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        const auto* self = static_cast<DescriptorInput*>(opaque);
        // libavformat asks for the size through the seek callback. Only a regular file has one to
        // give, counted from base_: a 1000-byte file opened at offset 100 reports 900.
        if (whence & AVSEEK_SIZE) {
            struct stat st = {};
            if (::fstat(self->fd_, &st) != 0 || !S_ISREG(st.st_mode)) return AVERROR(ENOSYS);
            return st.st_size - self->base_;
        }
        // AVSEEK_FORCE is a libavformat flag mixed into whence, and lseek() would reject it.
        whence &= ~AVSEEK_FORCE;
        // Only an absolute position needs base_ added; offsets from the current position or the
        // end are relative already. The result is converted back, so with base_ at 100 a seek to
        // 50 goes to byte 150 and returns 50.
        const off_t target = whence == SEEK_SET ? self->base_ + offset : offset;
        const off_t at = ::lseek(self->fd_, target, whence);
        return at < 0 ? AVERROR(errno) : at - self->base_;
    }

    // Can be called twice: the context is null and owned_ false after the first time. The buffer
    // is freed through the context because libavformat may have replaced the one allocated in the
    // constructor.
    void close() noexcept {
        if (context_ != nullptr) av_freep(&context_->buffer);
        avio_context_free(&context_);
        if (owned_) ::close(fd_);
        owned_ = false;
    }

    std::string name_;
    int fd_ = -1;
    bool owned_ = false;
    off_t base_ = -1;  // where the stream starts in fd; -1 when fd cannot seek
    AVIOContext* context_ = nullptr;
};

class MpegTsSource : public Source {
public:
    // The packet allocation may give null here; open() checks it, where the failure can be
    // reported with the input's name.
    explicit MpegTsSource(const std::string& path) : packet_(av_packet_alloc()) {
        info_.name = path == "-" ? "standard input" : path;
        try {
            open(path);
        } catch (...) {
            close();
            throw;
        }
    }
    MpegTsSource(const MpegTsSource&) = delete;
    MpegTsSource& operator=(const MpegTsSource&) = delete;
    ~MpegTsSource() override { close(); }

    // Fills dst across packet borders, so fewer than max_bytes come back only at the end of the
    // stream, and 0 once nothing is left.
    size_t read(void* dst, size_t max_bytes) override {
        auto* out = static_cast<uint8_t*>(dst);
        size_t got = 0;
        while (got < max_bytes) {
            // Both are 0 while nothing is pending, so an empty buffer also leads to the next
            // packet.
            if (taken_ == pending_.size() && !nextPacket()) break;
            const size_t n = std::min(max_bytes - got, pending_.size() - taken_);
            std::memcpy(out + got, pending_.data() + taken_, n);
            taken_ += n;
            got += n;
        }
        // Checked even when bytes were read: an interrupted read throws and its bytes are not
        // reported.
        if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        return got;
    }

private:
    void open(const std::string& path) {
        av_log_set_level(AV_LOG_FATAL);  // what fails is said by the tool's own message
        if (packet_ == nullptr) fail(AVERROR(ENOMEM));
        input_ = std::make_unique<DescriptorInput>(path, info_.name);
        demux_ = avformat_alloc_context();
        if (demux_ == nullptr) fail(AVERROR(ENOMEM));
        demux_->pb = input_->context();
        // Tells libavformat that pb belongs to the caller, so closing the demuxer leaves it alone.
        demux_->flags |= AVFMT_FLAG_CUSTOM_IO;
        const AVInputFormat* mpegts = av_find_input_format("mpegts");
        // On failure this frees the context and sets demux_ to null, which makes the later close()
        // harmless.
        int r = avformat_open_input(&demux_, info_.name.c_str(), mpegts, nullptr);
        // Reads ahead to identify the streams; libavformat keeps those packets and av_read_frame()
        // still returns them.
        if (r >= 0) r = avformat_find_stream_info(demux_, nullptr);
        if (r < 0) {
            // An interrupted read reaches this point as an ordinary error, so the interruption is
            // asked about before blaming the input.
            if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
            const std::string name = path == "-" ? info_.name : "'" + path + "'";
            throw ToolError(kExitInput, "cannot read " + name + " as an MPEG transport stream: " +
                                            libavErrorText(r));
        }
        const std::string chosen = chooseStream();
        // The first packet's header tells what the stream carries.
        if (!nextPacket()) {
            throw ToolError(kExitBadData, info_.name + ": the SMPTE 302M stream has no packets");
        }
        Aes3Walker walker(0, 0);
        // Four bytes are there because nextPacket() rejects anything shorter. They are only looked
        // at: taken_ stays 0, and read() still delivers the header.
        walker.feed(pending_.data(), 4);
        if (walker.bad()) {
            throw ToolError(kExitBadData, info_.name +
                                              ": bad AES3 packet header in the first PES "
                                              "packet (" +
                                              walker.badReason() + ")");
        }
        info_.channels = walker.channels();
        info_.lib_format = AUDIO_CONVERTER_AES3;
        info_.lib_bits = walker.bits();
        info_.sample_bits = walker.bits();
        info_.rate = 48000;
        info_.rate_note = "SMPTE 302M's only rate";
        const AVStream* audio = demux_->streams[stream_];
        // A duration libavformat worked out in another way, such as from the bit rate, is not
        // used, and total_frames is then left as it was.
        if (demux_->duration_estimation_method == AVFMT_DURATION_FROM_PTS &&
            audio->duration != AV_NOPTS_VALUE && audio->duration > 0) {
            // From the first and last PTS: good enough for the progress bar.
            info_.total_frames = static_cast<uint64_t>(
                av_rescale_q(audio->duration, audio->time_base, AVRational{1, 48000}));
        }
        info_.description = "MPEG-TS SMPTE 302M " + std::to_string(walker.bits()) + "-bit";
        info_.long_description =
            "MPEG transport stream, SMPTE 302M on PID " + chosen + ", AES3 packets";
    }

    // Picks the first SMPTE 302M stream and has libavformat drop every other; returns the
    // chosen PID, with the others when there are several (which the note names as well).
    std::string chooseStream() {
        std::string others;
        std::vector<std::string> pids;
        for (unsigned i = 0; i < demux_->nb_streams; ++i) {
            AVStream* s = demux_->streams[i];
            if (s->codecpar->codec_id == AV_CODEC_ID_S302M) {
                pids.push_back(pidText(s->id));
                if (stream_ < 0) {
                    stream_ = static_cast<int>(i);
                    // Skips the discard below, which applies to every other stream, further SMPTE
                    // 302M streams included.
                    continue;
                }
            } else {
                // Collects the codec names of the other streams, so the error can say what the
                // input holds instead.
                others += std::string(others.empty() ? "" : ", ") +
                          avcodec_get_name(s->codecpar->codec_id);
            }
            s->discard = AVDISCARD_ALL;
        }
        if (stream_ < 0) {
            throw ToolError(kExitInput, info_.name + " carries no SMPTE 302M audio stream (" +
                                            (others.empty() ? "no streams" : "only " + others) +
                                            ")");
        }
        // With one stream there is nothing to choose between, and no note is set.
        if (pids.size() == 1) return pids.front();
        std::string list;
        for (const std::string& pid : pids) list += (list.empty() ? "" : ", ") + pid;
        info_.note = "it carries " + std::to_string(pids.size()) + " SMPTE 302M streams (PIDs " +
                     list + "); this reads the first, PID " + pids.front();
        // For PIDs 0x0100 and 0x0101 this gives "0x0100 (the first of 0x0100, 0x0101)".
        return pids.front() + " (the first of " + list + ")";
    }

    // Replaces the pending bytes with the next 302M packet; false at the end of the file.
    bool nextPacket() {
        // Cleared before reading, so at the end of the file pending_ is empty and another read()
        // returns 0 instead of repeating the last packet.
        pending_.clear();
        taken_ = 0;
        for (;;) {
            const int r = av_read_frame(demux_, packet_);
            // Only a true end of file ends the stream quietly; every other error throws through
            // fail().
            if (r == AVERROR_EOF) return false;
            if (r < 0) fail(r);
            // Packets of the other streams are also dropped here, so the result does not depend on
            // the discard setting alone.
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            const size_t size = static_cast<size_t>(packet_->size);
            // The header's first two bytes give the payload size, high byte first: 0x00 0xF0
            // announces 4 + 240 = 244 bytes. A packet under 4 bytes is compared with 4 and so
            // always fails, without its missing header being read.
            const size_t announced =
                size >= 4 ? 4 + (static_cast<size_t>(packet_->data[0]) << 8 | packet_->data[1]) : 4;
            if (size != announced) {
                const ToolError error(
                    kExitBadData, info_.name + ": PES packet " + std::to_string(packets_ + 1) +
                                      " of the SMPTE 302M stream holds " + std::to_string(size) +
                                      " bytes, its AES3 header announces " +
                                      std::to_string(announced));
                av_packet_unref(packet_);
                throw error;
            }
            // Copied because av_packet_unref() gives up the packet's data.
            pending_.assign(packet_->data, packet_->data + size);
            av_packet_unref(packet_);
            ++packets_;
            return true;
        }
    }

    // An interruption takes precedence over the libavformat error it caused, so the user is not
    // told of a broken input.
    [[noreturn]] void fail(int result) const {
        if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        throw ToolError(kExitInput, "cannot read " + info_.name + ": " + libavErrorText(result));
    }

    // The demuxer reads through the context inside input_, so it is closed before input_ is
    // destroyed.
    void close() noexcept {
        av_packet_free(&packet_);
        avformat_close_input(&demux_);  // leaves the custom input to input_
        input_.reset();
    }

    std::unique_ptr<DescriptorInput> input_;
    AVFormatContext* demux_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Index in demux_->streams, or -1 until chooseStream() has found one.
    int stream_ = -1;
    uint64_t packets_ = 0;
    std::vector<uint8_t> pending_;  // the current AES3 packet
    size_t taken_ = 0;              // of pending_, already read
};

}  // namespace

bool isMpegTsName(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A slash after the last dot means the dot belongs to a directory: "rec.ts/take1" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    // Lower case makes "A.TS" match too. The cast matters because std::tolower() is undefined for
    // negative char values.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "ts" || ext == "m2ts" || ext == "mts";
}

bool standardInputIsMpegTs() {
    // Three sync bytes, one every 188 bytes, or every 192 where each packet has a 4-byte
    // arrival time stamp in front (m2ts).
    constexpr size_t kLook = 4 + 2 * 192 + 1;
    const std::vector<uint8_t> head = peekInput(STDIN_FILENO, kLook);
    for (const size_t packet : {188u, 192u}) {
        const size_t first = packet - 188;
        // For 188 the sync bytes are at 0, 188 and 376, so 377 bytes are needed; for 192 they are
        // at 4, 196 and 388, which takes all 389 of kLook. Shorter input does not match.
        if (head.size() >= first + 2 * packet + 1 && head[first] == 0x47 &&
            head[first + packet] == 0x47 && head[first + 2 * packet] == 0x47) {
            return true;
        }
    }
    return false;
}

// A named file is judged by its extension alone and is not opened here.
bool isMpegTsInput(const std::string& path) {
    return path == "-" ? standardInputIsMpegTs() : isMpegTsName(path);
}

std::unique_ptr<Source> openMpegTsSource(const std::string& path) {
    return std::make_unique<MpegTsSource>(path);
}

}  // namespace tool
