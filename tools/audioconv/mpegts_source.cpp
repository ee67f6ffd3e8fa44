// SPDX-License-Identifier: BSD-2-Clause
#include "mpegts_source.h"

#include <audio_converter.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "aes3_walker.h"
#include "libav_error.h"
#include "signals.h"
#include "tool_error.h"

namespace tool {
namespace {

class MpegTsSource : public Source {
public:
    explicit MpegTsSource(const std::string& path) : packet_(av_packet_alloc()) {
        info_.name = path;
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

    size_t read(void* dst, size_t max_bytes) override {
        auto* out = static_cast<uint8_t*>(dst);
        size_t got = 0;
        while (got < max_bytes) {
            if (taken_ == pending_.size() && !nextPacket()) break;
            const size_t n = std::min(max_bytes - got, pending_.size() - taken_);
            std::memcpy(out + got, pending_.data() + taken_, n);
            taken_ += n;
            got += n;
        }
        if (interrupted()) throw ToolError(kExitInterrupted, "interrupted");
        return got;
    }

private:
    void open(const std::string& path) {
        av_log_set_level(AV_LOG_FATAL);  // what fails is said by the tool's own message
        if (packet_ == nullptr) fail(AVERROR(ENOMEM));
        const AVInputFormat* mpegts = av_find_input_format("mpegts");
        int r = avformat_open_input(&demux_, path.c_str(), mpegts, nullptr);
        if (r >= 0) r = avformat_find_stream_info(demux_, nullptr);
        if (r < 0) {
            throw ToolError(kExitInput, "cannot read '" + path +
                                            "' as an MPEG transport stream: " + libavErrorText(r));
        }
        std::string found;
        for (unsigned i = 0; i < demux_->nb_streams; ++i) {
            AVStream* s = demux_->streams[i];
            if (stream_ < 0 && s->codecpar->codec_id == AV_CODEC_ID_S302M) {
                stream_ = static_cast<int>(i);
                continue;
            }
            s->discard = AVDISCARD_ALL;
            found +=
                std::string(found.empty() ? "" : ", ") + avcodec_get_name(s->codecpar->codec_id);
        }
        if (stream_ < 0) {
            throw ToolError(kExitInput, info_.name + " carries no SMPTE 302M audio stream (" +
                                            (found.empty() ? "no streams" : "only " + found) + ")");
        }
        // The first packet's header tells what the stream carries.
        if (!nextPacket()) {
            throw ToolError(kExitBadData, info_.name + ": the SMPTE 302M stream has no packets");
        }
        Aes3Walker walker(0, 0);
        walker.feed(pending_.data(), 4);
        if (walker.bad()) {
            throw ToolError(kExitBadData, info_.name +
                                              ": bad AES3 packet header in the first PES "
                                              "packet (" +
                                              walker.badReason() + ")");
        }
        const unsigned pid = static_cast<unsigned>(demux_->streams[stream_]->id);
        char pid_text[16];
        std::snprintf(pid_text, sizeof pid_text, "0x%04X", pid);
        info_.channels = walker.channels();
        info_.lib_format = AUDIO_CONVERTER_AES3;
        info_.lib_bits = walker.bits();
        info_.sample_bits = walker.bits();
        info_.rate = 48000;  // the only rate SMPTE 302M has
        const AVStream* audio = demux_->streams[stream_];
        if (demux_->duration_estimation_method == AVFMT_DURATION_FROM_PTS &&
            audio->duration != AV_NOPTS_VALUE && audio->duration > 0) {
            // From the first and last PTS: good enough for the progress bar.
            info_.total_frames = static_cast<uint64_t>(
                av_rescale_q(audio->duration, audio->time_base, AVRational{1, 48000}));
        }
        info_.description = "MPEG-TS SMPTE 302M " + std::to_string(walker.bits()) + "-bit";
        info_.long_description =
            "MPEG transport stream, SMPTE 302M on PID " + std::string(pid_text) + ", AES3 packets";
    }

    // Replaces the pending bytes with the next 302M packet; false at the end of the file.
    bool nextPacket() {
        pending_.clear();
        taken_ = 0;
        for (;;) {
            const int r = av_read_frame(demux_, packet_);
            if (r == AVERROR_EOF) return false;
            if (r < 0) fail(r);
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            const size_t size = static_cast<size_t>(packet_->size);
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
            pending_.assign(packet_->data, packet_->data + size);
            av_packet_unref(packet_);
            ++packets_;
            return true;
        }
    }

    [[noreturn]] void fail(int result) const {
        throw ToolError(kExitInput, "cannot read " + info_.name + ": " + libavErrorText(result));
    }

    void close() noexcept {
        av_packet_free(&packet_);
        avformat_close_input(&demux_);
    }

    AVFormatContext* demux_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    uint64_t packets_ = 0;
    std::vector<uint8_t> pending_;  // the current AES3 packet
    size_t taken_ = 0;              // of pending_, already read
};

}  // namespace

bool isMpegTsName(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "ts" || ext == "m2ts" || ext == "mts";
}

std::unique_ptr<Source> openMpegTsSource(const std::string& path) {
    return std::make_unique<MpegTsSource>(path);
}

}  // namespace tool
