// SPDX-License-Identifier: BSD-2-Clause
#include "recording_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace testing_host {
namespace {

// Callbacks that find their owner from the pointer they receive and write what happened into its
// public fields. Host registers its own address as the context, so allocation, release and
// reporting share one Allocator and one message list. A stream is recovered from the address of
// its first member; a reservation lends a fresh area, and a commit checks that area and collects
// its bytes. Each allocated block carries its size in front of the user pointer, where hostRelease
// reads it back.
void* hostAllocate(void* context, uint64_t size) {
    auto* host = static_cast<Host*>(context);
    Allocator& a = host->allocator;
    ++a.requests;
    a.sizes.push_back(size);
    // The request is already counted, so fail_at 3 refuses the third one, and with fail_after the
    // fourth and later ones too. Refused requests still appear in requests and sizes.
    if (a.fail_at != 0 && (a.requests == a.fail_at || (a.fail_after && a.requests > a.fail_at)))
        return nullptr;
    // Size-prefixed so a release can account for the bytes.
    auto* block = static_cast<uint64_t*>(std::malloc(size + 16));
    if (block == nullptr) return nullptr;
    block[0] = size;
    // Two 8-byte words make up the 16 extra bytes. Only the first is used, but skipping both keeps
    // the user pointer on a 16-byte boundary whenever malloc returned one.
    void* user = block + 2;
    a.live.insert(user);
    a.bytes_live += size;
    a.peak_bytes = std::max(a.peak_bytes, a.bytes_live);
    return user;
}

void hostRelease(void* context, void* pointer) {
    auto* host = static_cast<Host*>(context);
    Allocator& a = host->allocator;
    ++a.releases;
    // Checked before the size prefix is read, since an unknown or already released pointer has no
    // valid prefix. Null is never in the set, so it counts as foreign too.
    if (a.live.erase(pointer) == 0) {
        a.foreign_release = true;
        return;
    }
    auto* block = static_cast<uint64_t*>(pointer) - 2;
    a.bytes_live -= block[0];
    std::free(block);
}

void hostReport(void* context, const char* format, ...) {
    auto* host = static_cast<Host*>(context);
    Message m{format, {}};
    va_list args;
    va_start(args, format);
    // Takes one int for each %d, so a format with two of them yields two arguments. No other
    // conversion is recognised, and one placed before a %d would put the argument list out of
    // step.
    for (const char* p = format; (p = std::strstr(p, "%d")) != nullptr; p += 2)
        m.args.push_back(va_arg(args, int));
    va_end(args);
    host->messages.push_back(std::move(m));
}

}  // namespace

Host::Host() {
    // The address is stored in the record, so a copied Host would still report into the original;
    // that is why copying is deleted.
    callbacks.context = this;
    callbacks.allocate = hostAllocate;
    callbacks.release = hostRelease;
    callbacks.report_error = hostReport;
}

struct StreamAccess {
    static RecordingStream& of(AudioConverterBufstream* s) {
        return *reinterpret_cast<RecordingStream*>(s);
    }
    static uint8_t* reserve(AudioConverterBufstream* s, uint32_t size) {
        RecordingStream& r = of(s);
        r.calls.push_back({StreamCall::kReserve, size, 0});
        ++r.reserves;
        if (r.refuse_at != 0 &&
            (r.reserves == r.refuse_at || (r.refuse_after && r.reserves > r.refuse_at)))
            return nullptr;
        // With 100 bytes available, a request for 4096 is lent 100. Under lend_beyond the request
        // is ignored and the whole of available is lent.
        r.lent_ = r.lend_beyond ? r.available : std::min(size, r.available);
        // Four spare bytes, filled with a marker, show a write beyond the area lent.
        r.area_.assign(size_t{r.lent_} + 4, 0xA5);
        return r.area_.data();
    }
    static uint32_t available(AudioConverterBufstream* s) {
        RecordingStream& r = of(s);
        r.calls.push_back({StreamCall::kAvailable, r.lent_, 0});
        return r.lent_;
    }
    static int commit(AudioConverterBufstream* s, uint32_t written) {
        RecordingStream& r = of(s);
        r.calls.push_back({StreamCall::kCommit, written, 0});
        r.commits.push_back(written);
        if (written > r.lent_) r.overflow = true;
        for (size_t i = r.lent_; i < r.area_.size(); ++i)
            if (r.area_[i] != 0xA5) r.overflow = true;
        // Limited to the area with its spare bytes, so an oversized commit is flagged but never
        // read past the vector: with 100 bytes lent, a commit of 200 copies 104.
        const uint32_t n = std::min<uint32_t>(written, static_cast<uint32_t>(r.area_.size()));
        r.bytes.insert(r.bytes.end(), r.area_.begin(), r.area_.begin() + n);
        return 0;
    }
    static int sendInfo(AudioConverterBufstream* s,
                        uint32_t written,
                        uint32_t code,
                        void* data,
                        uint32_t size) {
        RecordingStream& r = of(s);
        r.calls.push_back({StreamCall::kSendInfo, written, code});
        if (data != nullptr || size != 0) r.overflow = true;  // the library passes NULL, 0
        return 0;
    }
};

RecordingStream::RecordingStream() {
    // The cast in StreamAccess::of depends on this layout, so moving the record from first place
    // must stop the build.
    static_assert(offsetof(RecordingStream, record) == 0);
    record.available_bytes = StreamAccess::available;
    record.reserve_bytes = StreamAccess::reserve;
    record.commit_bytes = StreamAccess::commit;
    record.send_info = StreamAccess::sendInfo;
}

AudioConverterSettings makeSettings(uint8_t channels,
                                    uint8_t bits,
                                    uint8_t format,
                                    uint32_t rate,
                                    uint32_t frame_size) {
    AudioConverterSettings s;
    // Clears the output fields, order tables and flags, and zero there makes the output follow the
    // input.
    std::memset(&s, 0, sizeof s);
    s.in_channels = channels;
    s.in_bits = bits;
    s.in_format = format;
    s.in_sample_rate = rate;
    s.out_frame_size = frame_size;
    return s;
}

}  // namespace testing_host
