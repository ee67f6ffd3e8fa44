// SPDX-License-Identifier: BSD-2-Clause
#include "flac_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "flac_tags.h"
#include "input_peek.h"
#include "tool_error.h"

namespace tool {
namespace {

// What a virtual I/O open keeps; one per open SNDFILE.
class VirtualStream {
public:
    virtual ~VirtualStream() = default;
    virtual int writeError() const { return 0; }
};

// The state of every open made here, found again by closeSndfile. Batch runs may open files on
// several threads.
std::mutex g_streams_mutex;
std::map<SNDFILE*, std::unique_ptr<VirtualStream>>& openStreams() {
    static std::map<SNDFILE*, std::unique_ptr<VirtualStream>> streams;
    return streams;
}

SNDFILE* keep(SNDFILE* file, std::unique_ptr<VirtualStream> stream) {
    if (file != nullptr) {
        const std::lock_guard<std::mutex> lock(g_streams_mutex);
        openStreams()[file] = std::move(stream);
    }
    return file;
}

// Reads a pipe for libsndfile and keeps its first kHeadBytes, so that a seek back into them reads
// them again; a seek forward reads and drops the bytes in between. A seek back behind the kept
// start fails. The length of a pipe is not known.
class PipeReader : public VirtualStream {
public:
    static constexpr size_t kHeadBytes = 1 << 20;  // far more than libsndfile reads twice
    explicit PipeReader(int fd) : fd_(fd) {}

    static SF_VIRTUAL_IO callbacks() {
        SF_VIRTUAL_IO io = {};
        io.get_filelen = [](void*) -> sf_count_t { return -1; };
        io.seek = [](sf_count_t offset, int whence, void* self) {
            return static_cast<PipeReader*>(self)->seek(offset, whence);
        };
        io.read = [](void* dst, sf_count_t count, void* self) {
            return static_cast<PipeReader*>(self)->read(static_cast<uint8_t*>(dst), count);
        };
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* self) { return static_cast<PipeReader*>(self)->position_; };
        return io;
    }

private:
    sf_count_t seek(sf_count_t offset, int whence) {
        sf_count_t target = offset;
        if (whence == SEEK_CUR) target += position_;
        if (whence == SEEK_END || target < 0) return -1;
        if (target < static_cast<sf_count_t>(head_.size()) || target >= consumed_) {
            position_ = target;
            return target;
        }
        return -1;
    }

    sf_count_t read(uint8_t* dst, sf_count_t count) {
        sf_count_t done = 0;
        while (done < count) {
            if (position_ < static_cast<sf_count_t>(head_.size())) {
                const sf_count_t n = std::min<sf_count_t>(
                    count - done, static_cast<sf_count_t>(head_.size()) - position_);
                std::memcpy(dst + done, head_.data() + position_, static_cast<size_t>(n));
                done += n;
                position_ += n;
                continue;
            }
            if (position_ < consumed_) break;  // behind the kept start: gone
            uint8_t skip[4096];
            const bool skipping = position_ > consumed_;
            uint8_t* into = skipping ? skip : dst + done;
            const size_t want =
                skipping
                    ? static_cast<size_t>(std::min<sf_count_t>(position_ - consumed_, sizeof skip))
                    : static_cast<size_t>(count - done);
            const ssize_t r = ::read(fd_, into, want);
            if (r < 0 && errno == EINTR) break;  // the caller looks at the interrupt flag
            if (r <= 0) break;
            if (consumed_ == static_cast<sf_count_t>(head_.size()) && head_.size() < kHeadBytes) {
                const size_t room = std::min(kHeadBytes - head_.size(), static_cast<size_t>(r));
                head_.insert(head_.end(), into, into + room);
            }
            consumed_ += r;
            if (!skipping) {
                done += r;
                position_ += r;
            }
        }
        return done;
    }

    int fd_;
    std::vector<uint8_t> head_;  // bytes 0 ... of the stream
    sf_count_t consumed_ = 0;    // bytes taken from the pipe
    sf_count_t position_ = 0;    // where libsndfile reads next
};

// Writes a FLAC stream for libsndfile. Into a descriptor that cannot seek, libsndfile's position
// moves as asked, but only bytes at the end of what went out are written; a rewrite of earlier
// bytes is dropped, since it cannot be taken back. Into one that seeks, every write lands where
// libsndfile asks. Either way, with a WAVE mask given, the VORBIS_COMMENT block that libFLAC
// writes (one write, before any audio) goes out with the channel-mask tag added; positions
// count the bytes as they are, so libFLAC's late STREAMINFO rewrite, before that block, still
// lands where it should.
class PipeWriter : public VirtualStream {
public:
    PipeWriter(int fd, bool seekable, std::optional<uint32_t> wave_mask)
        : fd_(fd), seekable_(seekable), wave_mask_(wave_mask),
          base_(seekable ? ::lseek(fd, 0, SEEK_CUR) : 0) {}

    static SF_VIRTUAL_IO callbacks() {
        SF_VIRTUAL_IO io = {};
        io.get_filelen = [](void* self) { return static_cast<PipeWriter*>(self)->end_; };
        io.seek = [](sf_count_t offset, int whence, void* self) {
            return static_cast<PipeWriter*>(self)->seek(offset, whence);
        };
        io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.write = [](const void* src, sf_count_t count, void* self) {
            return static_cast<PipeWriter*>(self)->write(static_cast<const uint8_t*>(src), count);
        };
        io.tell = [](void* self) { return static_cast<PipeWriter*>(self)->position_; };
        return io;
    }

private:
    sf_count_t seek(sf_count_t offset, int whence) {
        const sf_count_t base = whence == SEEK_CUR ? position_ : (whence == SEEK_END ? end_ : 0);
        if (base + offset < 0 || base + offset > end_) return -1;
        position_ = base + offset;
        return position_;
    }

    sf_count_t write(const uint8_t* src, sf_count_t count) {
        std::vector<uint8_t> tagged;
        if (wave_mask_ && position_ == end_) {
            tagged = withChannelMaskTag(src, static_cast<size_t>(count), *wave_mask_);
            if (!tagged.empty()) wave_mask_.reset();
        }
        const uint8_t* bytes = tagged.empty() ? src : tagged.data();
        const sf_count_t size = tagged.empty() ? count : static_cast<sf_count_t>(tagged.size());
        if (seekable_ && ::lseek(fd_, base_ + position_, SEEK_SET) < 0) return 0;
        const sf_count_t dropped =
            seekable_ ? 0 : std::min(size, end_ - position_);  // already gone out
        position_ += dropped;
        for (sf_count_t at = dropped; at < size;) {
            const ssize_t w = ::write(fd_, bytes + at, static_cast<size_t>(size - at));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // libsndfile reports the short write, but as its own error or libFLAC's (when
                // the first write, inside the encoder's set-up, fails): the reason is kept.
                write_error_ = w < 0 ? errno : ENOSPC;
                return std::min(at, count);
            }
            at += w;
            position_ += w;
            end_ = std::max(end_, position_);
        }
        return count;
    }

public:
    int writeError() const override { return write_error_; }

private:
    int fd_;
    bool seekable_;
    int write_error_ = 0;
    std::optional<uint32_t> wave_mask_;  // until the tag has gone out
    off_t base_;                         // where the stream starts in a file that seeks
    sf_count_t position_ = 0;
    sf_count_t end_ = 0;  // bytes written to fd
};

}  // namespace

SNDFILE* openFlacPipeForReading(int fd, SF_INFO* info) {
    const InputKind kind = inputKind(fd);
    if (kind == InputKind::kSeekable) return nullptr;  // libsndfile reads it as any file
    if (kind == InputKind::kOther) {
        // libsndfile would seek in it, and libFLAC lose sync.
        throw ToolError(kExitInput, "cannot read an audio file from standard input: it is " +
                                        describeOtherInput(fd) +
                                        "; give the file's name, or pipe or redirect it in");
    }
    const std::vector<uint8_t> start = peekInput(fd, 4);
    if (start.size() < 4 || std::memcmp(start.data(), "fLaC", 4) != 0) return nullptr;
    auto reader = std::make_unique<PipeReader>(fd);
    SF_VIRTUAL_IO io = PipeReader::callbacks();
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, info, reader.get());
    if (file == nullptr) {
        throw ToolError(kExitInput, std::string("cannot read the FLAC stream on standard input (") +
                                        sf_strerror(nullptr) + ")");
    }
    return keep(file, std::move(reader));
}

SNDFILE* openFlacForWriting(int fd, SF_INFO* info, std::optional<uint32_t> wave_mask) {
    const bool seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
    if (seekable && !wave_mask) return sf_open_fd(fd, SFM_WRITE, info, SF_FALSE);
    auto writer = std::make_unique<PipeWriter>(fd, seekable, wave_mask);
    SF_VIRTUAL_IO io = PipeWriter::callbacks();
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, info, writer.get());
    return keep(file, std::move(writer));
}

int virtualWriteError(SNDFILE* file) {
    const std::lock_guard<std::mutex> lock(g_streams_mutex);
    const auto found = openStreams().find(file);
    return found == openStreams().end() ? 0 : found->second->writeError();
}

int closeSndfile(SNDFILE* file) {
    const int result = sf_close(file);
    const std::lock_guard<std::mutex> lock(g_streams_mutex);
    openStreams().erase(file);
    return result;
}

}  // namespace tool
