// SPDX-License-Identifier: BSD-2-Clause
#include "library_run.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio_converter.h"
#include "timing.h"

namespace bench {
namespace {

// Counts the bytes the library holds through its allocator.
struct Counter {
    // Bytes now held, without the 16-byte header of each block; it must be back at 0 once the
    // converter is freed.
    uint64_t live = 0;
    uint64_t peak = 0;
};

// Asks for 16 bytes more than requested and keeps the size in the first 8, because the release
// callback gets a pointer but no size. Handing out p + 2 skips the whole 16 bytes, so the caller's
// pointer keeps malloc's 16-byte alignment. A failed malloc leaves the counts as they were.
void* countedAllocate(void* context, uint64_t size) {
    auto* c = static_cast<Counter*>(context);
    auto* p = static_cast<uint64_t*>(std::malloc(size + 16));
    if (p == nullptr) return nullptr;
    p[0] = size;
    c->live += size;
    c->peak = std::max(c->peak, c->live);
    return p + 2;
}

void countedRelease(void* context, void* pointer) {
    if (pointer == nullptr) return;
    // Steps back over the 16-byte header to the pointer malloc returned, the only one free
    // accepts.
    auto* p = static_cast<uint64_t*>(pointer) - 2;
    static_cast<Counter*>(context)->live -= p[0];
    std::free(p);
}

// A host stream that lends one growing area and throws the bytes away.
struct Sink {
    AudioConverterBufstream record{};
    std::vector<uint8_t> area;
    uint64_t bytes = 0;
};

// record is the first member of Sink, so the stream pointer the library passes back is also the
// address of the Sink around it. The sink callbacks rely on this, and record must stay first.
uint32_t sinkAvailable(AudioConverterBufstream* s) {
    return static_cast<uint32_t>(reinterpret_cast<Sink*>(s)->area.size());
}
uint8_t* sinkReserve(AudioConverterBufstream* s, uint32_t size) {
    auto* sink = reinterpret_cast<Sink*>(s);
    // The area grows but never shrinks, so after the largest request no further allocation
    // disturbs the timing.
    if (sink->area.size() < size) sink->area.resize(size);
    return sink->area.data();
}
int sinkCommit(AudioConverterBufstream* s, uint32_t written) {
    reinterpret_cast<Sink*>(s)->bytes += written;
    return 0;
}
int sinkInfo(AudioConverterBufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

}  // namespace

LibraryRun runLibrary(const Format& in,
                      const Format& out,
                      const std::vector<uint8_t>& bytes,
                      uint64_t total_bytes,
                      uint32_t call_bytes,
                      uint32_t turn_bytes) {
    AudioConverterSettings s;
    std::memset(&s, 0, sizeof s);
    s.in_channels = in.channels;
    s.in_bits = in.bits;
    s.in_format = in.format;
    s.in_sample_rate = in.rate;
    s.in_channel_mask = in.mask;
    s.out_channel_mask = out.mask;
    s.out_channels = out.channels;
    s.out_bits = out.bits;
    s.out_format = out.format;
    s.out_sample_rate = out.rate;
    s.out_frame_size = turn_bytes;
    Counter counter;
    AudioConverterCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.context = &counter;
    callbacks.allocate = countedAllocate;
    callbacks.release = countedRelease;
    Sink sink;
    sink.record.available_bytes = sinkAvailable;
    sink.record.reserve_bytes = sinkReserve;
    sink.record.commit_bytes = sinkCommit;
    sink.record.send_info = sinkInfo;

    LibraryRun run;
    const double t0 = now();
    AudioConverter* c = audioConverterNew(&callbacks, &s);
    if (c == nullptr || audioConverterInit(c, &sink.record) != 0) {
        audioConverterFree(c);
        return run;
    }
    bool ok = true;
    size_t pos = 0;
    for (uint64_t fed = 0; fed < total_bytes && ok;) {
        if (pos >= bytes.size()) pos = 0;
        // A call stops at the end of bytes instead of wrapping inside it. With 1000 bytes,
        // call_bytes 400 and total_bytes 2500 the calls take 400, 400, 200, 400, 400, 200, 400 and
        // 100.
        const auto n = static_cast<uint32_t>(
            std::min<uint64_t>({call_bytes, bytes.size() - pos, total_bytes - fed}));
        ok = audioConverterPutBytes(c, bytes.data() + pos, n) == 0;
        pos += n;
        fed += n;
    }
    // After a failed put the stream is not ended, but the converter is still freed.
    ok = ok && audioConverterDone(c, 0) == 0;
    audioConverterFree(c);
    run.seconds = now() - t0;
    run.out_bytes = sink.bytes;
    run.peak_bytes = counter.peak;
    // Read after the free, so a block that was never released makes the run fail even when every
    // call succeeded.
    run.ok = ok && counter.live == 0;
    return run;
}

}  // namespace bench
