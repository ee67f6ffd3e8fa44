// SPDX-License-Identifier: BSD-2-Clause
#include "mpegts_sink.h"

#include <audio_converter.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "libav_error.h"
#include "sources.h"
#include "tool_error.h"

namespace tool {
namespace {

// Wraps another sink so that AES3 bytes written to it leave as an MPEG transport stream. write()
// cuts the incoming bytes into whole packets by their headers, writePacket() stamps each with a
// time and gives it to libavformat, and libavformat's output returns through onWrite() into the
// wrapped file. An exception from that file is parked in error_, and the next check() throws it.
// The muxer is set up in the constructor, and finish() has to run after the last write() for the
// stream to be completed.
constexpr int kRate = 48000;  // the only rate SMPTE 302M has
constexpr int kIoBytes = 64 * 1024;

class MpegTsSink : public Sink {
public:
    // A sample takes its own bits plus 4 more, so a frame of 2 channels at 16 bits is 2 * 20 / 8 =
    // 5 bytes and one of 8 channels at 24 bits is 28. An even channel count makes the division
    // exact.
    MpegTsSink(std::unique_ptr<Sink> file, FileType type, const SinkFormat& format)
        : file_(std::move(file)), frame_bytes_(format.channels * (format.bits + 4) / 8) {
        try {
            start(type, format);
        } catch (...) {
            // The destructor does not run when a constructor throws, so a half-built muxer has to
            // be freed here.
            release();
            throw;
        }
    }
    MpegTsSink(const MpegTsSink&) = delete;
    MpegTsSink& operator=(const MpegTsSink&) = delete;
    ~MpegTsSink() override { release(); }

    // Pieces may end anywhere, even inside a header; what does not make a whole packet stays in
    // pending_ for the next call.
    void write(const uint8_t* bytes, size_t size) override {
        pending_.insert(pending_.end(), bytes, bytes + size);
        size_t at = 0;
        while (pending_.size() - at >= 4) {
            // The first two header bytes hold the payload size, high byte first, without the 4
            // header bytes: 0x00 0xF0 gives 4 + 240 = 244.
            const size_t packet = 4 + (static_cast<size_t>(pending_[at]) << 8 | pending_[at + 1]);
            if (pending_.size() - at < packet) break;
            writePacket(pending_.data() + at, packet);
            at += packet;
        }
        // Erasing once after the loop avoids moving the remaining bytes for every packet.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void finish() override {
        if (!pending_.empty()) {
            throw ToolError(kExitInternal, "the AES3 output ends inside a packet");
        }
        check(av_write_trailer(mux_), "complete");
        // avio_flush() returns nothing, so a failure to write the last buffered bytes shows only
        // in error_ or pb->error, and both are looked at before the file is finished.
        avio_flush(mux_->pb);
        check(mux_->pb->error, "complete");
        release();
        file_->finish();
    }
    // No trailer is written, and what libavformat still buffers is dropped rather than flushed
    // into the file.
    void abort() noexcept override {
        release();
        file_->abort();
    }
    void withdraw() noexcept override { file_->withdraw(); }
    bool inPlace() const override { return file_->inPlace(); }
    std::string delivered() const override { return file_->delivered(); }

private:
    void start(FileType type, const SinkFormat& format) {
        // Set before the first step that can fail, because check() puts name_ into its messages.
        name_ = file_->name();
        description = std::string(type == FileType::kM2ts ? "M2TS" : "MPEG-TS") + " SMPTE 302M " +
                      std::to_string(format.bits) + "-bit";
        av_log_set_level(AV_LOG_FATAL);  // what fails is said by the tool's own message
        check(avformat_alloc_output_context2(&mux_, nullptr, "mpegts", nullptr), "set up");
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBytes));
        if (buffer != nullptr) {
            // The buffer is for writing only, with no read or seek callback, so the output can
            // only be appended. Bytes is deduced from the callback type libavformat declares,
            // which fits its releases with and without const there.
            mux_->pb = avio_alloc_context(buffer, kIoBytes, 1, this, nullptr, &MpegTsSink::onWrite,
                                          nullptr);
        }
        // Reached when either allocation failed: pb is still null in the fresh context, and
        // av_free() accepts a null buffer.
        if (mux_->pb == nullptr) {
            av_free(buffer);
            check(AVERROR(ENOMEM), "set up");
        }
        mux_->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Without a muxing delay libavformat writes every packet as a PES packet of its own
        // instead of gathering short audio packets into one.
        mux_->max_delay = 0;

        stream_ = avformat_new_stream(mux_, nullptr);
        if (stream_ == nullptr) check(AVERROR(ENOMEM), "set up");
        AVCodecParameters* codec = stream_->codecpar;
        codec->codec_type = AVMEDIA_TYPE_AUDIO;
        codec->codec_id = AV_CODEC_ID_S302M;  // stream type 0x06 with the "BSSD" descriptor
        codec->sample_rate = kRate;
        codec->bits_per_raw_sample = static_cast<int>(format.bits);
        av_channel_layout_default(&codec->ch_layout, static_cast<int>(format.channels));
        // Only a request: the muxer sets its own time base in avformat_write_header(), which is
        // why writePacket() rescales.
        stream_->time_base = AVRational{1, kRate};

        AVDictionary* options = nullptr;
        av_dict_set(&options, "mpegts_m2ts_mode", type == FileType::kM2ts ? "1" : "0", 0);
        const int r = avformat_write_header(mux_, &options);
        // Freed before check(), which may throw.
        av_dict_free(&options);
        check(r, "start");
    }

    // One AES3 packet, header and payload, as the payload of one PES packet.
    void writePacket(const uint8_t* bytes, size_t size) {
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr || av_new_packet(packet, static_cast<int>(size)) < 0) {
            av_packet_free(&packet);
            check(AVERROR(ENOMEM), "write");
        }
        std::memcpy(packet->data, bytes, size);
        // With 5-byte frames, a 244-byte packet holds 240 / 5 = 48 frames.
        const int64_t frames = static_cast<int64_t>((size - 4) / frame_bytes_);
        packet->pts = frames_;
        packet->dts = frames_;
        packet->duration = frames;
        packet->stream_index = stream_->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        // From 48 kHz to the muxer's 90 kHz clock: 48 frames become 90 ticks. Counting in frames_
        // and converting each time keeps rounding from adding up.
        av_packet_rescale_ts(packet, AVRational{1, kRate}, stream_->time_base);
        // With a single stream there is nothing to interleave. av_write_frame() leaves the packet
        // to the caller, so it is freed here before check() can throw.
        const int r = av_write_frame(mux_, packet);
        av_packet_free(&packet);
        check(r, "write");
        frames_ += frames;
    }

    // libavformat's output, passed to the file. A failure there is kept and thrown once
    // libavformat has returned; it must not cross libavformat's frames.
    template <typename Bytes>
    static int onWrite(void* opaque, Bytes* bytes, int size) {
        auto* self = static_cast<MpegTsSink*>(opaque);
        // After one failure the file gets no more bytes, and the first error is the one kept.
        if (self->error_) return AVERROR(EIO);
        try {
            self->file_->write(bytes, static_cast<size_t>(size));
            return size;
        } catch (const ToolError& e) {
            self->error_ = e;
        } catch (const std::exception& e) {
            self->error_ = ToolError(kExitOutput, "cannot write " + self->name_ + ": " + e.what());
        }
        return AVERROR(EIO);
    }

    void check(int result, const char* what) {
        // The stored error comes first because libavformat knows only EIO, while error_ holds the
        // real cause. It is thrown even when the result reports success.
        if (error_) throw *error_;
        if (result < 0) {
            throw ToolError(kExitOutput, "cannot " + std::string(what) + " the transport stream " +
                                             name_ + ": " + libavErrorText(result));
        }
    }

    // May run more than once, as after finish() and again in the destructor; a null mux_ makes
    // later calls do nothing.
    void release() noexcept {
        if (mux_ == nullptr) return;
        // Freed through pb because libavformat may have replaced the buffer it was given, and
        // avio_context_free() does not free it.
        if (mux_->pb != nullptr) av_freep(&mux_->pb->buffer);
        avio_context_free(&mux_->pb);
        avformat_free_context(mux_);
        mux_ = nullptr;
    }

    std::unique_ptr<Sink> file_;
    size_t frame_bytes_;
    AVFormatContext* mux_ = nullptr;
    AVStream* stream_ = nullptr;
    int64_t frames_ = 0;            // before the next packet, the PTS at 48 kHz
    std::vector<uint8_t> pending_;  // the start of a packet not yet whole
    std::optional<ToolError> error_;
};

}  // namespace

bool isMpegTs(FileType type) { return type == FileType::kTs || type == FileType::kM2ts; }

// The sample format is tested before the rate, so settings wrong in both are reported for the
// format.
void checkMpegTsFormat(FileType type, const SinkFormat& format) {
    const std::string what = type == FileType::kM2ts ? "M2TS" : "MPEG-TS";
    if (format.lib_format != AUDIO_CONVERTER_AES3) {
        throw ToolError(kExitSettings, what + " output carries SMPTE 302M, that is aes3 samples; " +
                                           formatName(format.lib_format) +
                                           " cannot go into it (leave out --format)");
    }
    if (format.rate != static_cast<uint32_t>(kRate)) {
        throw ToolError(kExitSettings, "SMPTE 302M in " + what +
                                           " is sampled at 48000 Hz only, not " +
                                           std::to_string(format.rate) +
                                           " Hz (leave out --rate: 48000 is the default)");
    }
}

std::unique_ptr<Sink> makeMpegTsSink(std::unique_ptr<Sink> file, FileType type,
                                     const SinkFormat& format) {
    return std::make_unique<MpegTsSink>(std::move(file), type, format);
}

}  // namespace tool
