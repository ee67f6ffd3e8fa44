// SPDX-License-Identifier: BSD-2-Clause
// The end of a stream: the held-back input is padded with as many zeros as the filter looks
// ahead, and the last outputs are produced (or the input is dropped when the host discards). For
// fine ratios the last outputs are many (about 20 × L per channel), so they can be produced in
// pieces of whole periods of L outputs, each delivered before the next is made.
#include <cstring>

#include "resample/design.h"
#include "resample/resampler.h"

namespace audioconv {

int beginFlush(const Resampler& rs,
               const Host& host,
               SampleBlock& work,
               SampleBlock& resampled,
               SampleBlock** block,
               int32_t discard,
               uint32_t most,
               FlushCursor* cursor) {
    *cursor = {};
    if (rs.rs_in_rate == rs.rs_out_rate) {
        *block = &work;
        return 0;
    }
    *block = &resampled;
    if (work.count == 0) return 0;
    // Fewer samples than the history happen only when input came after an earlier flush, which
    // does not prime again; they are too few for an output.
    if (discard != 0 || work.count < rs.rs_history) {
        work.count = 0;
        return 0;
    }
    const uint64_t total = uint64_t{work.count - rs.rs_history} * rs.rs_up / rs.rs_down;
    // All of them at once when they fit, else whole periods of L, so that every piece starts on
    // an input sample; one period when even that passes `most`.
    uint64_t piece = total;
    if (piece > most) {
        piece = uint64_t{most} - most % rs.rs_up;
        if (piece == 0) piece = rs.rs_up;
    }
    if (piece > UINT32_MAX - resampled.count) return 1;  // more than a block can count
    if (growSampleBlock(host, resampled, static_cast<uint32_t>(piece), rs.rs_channels) != 0)
        return 1;
    // Every array, as the decoder keeps them: the capacity then stays true for all eight.
    if (growSampleBlock(host, work, rs.rs_history, kMaxChannels) != 0) return 1;
    for (uint32_t ch = 0; ch < rs.rs_channels; ++ch)
        std::memset(work.data[ch] + work.count, 0, rs.rs_history * sizeof(int32_t));
    *cursor = {total, 0, static_cast<uint32_t>(piece)};
    if (total == 0) work.count = 0;
    return 0;
}

int flushPiece(const Resampler& rs,
               const Host& host,
               SampleBlock& work,
               SampleBlock& resampled,
               FlushCursor& cursor) {
    const uint64_t left = cursor.total - cursor.done;
    const auto outputs = static_cast<uint32_t>(left < cursor.piece ? left : cursor.piece);
    if (outputs > UINT32_MAX - resampled.count ||
        growSampleBlock(host, resampled, outputs, rs.rs_channels) != 0) {
        // The outputs not yet made are lost: a later flush must not repeat those made already.
        work.count = 0;
        cursor.done = cursor.total;
        return 1;
    }
    // done is a multiple of L: its input starts at sample done / L × M.
    const uint64_t from = cursor.done / rs.rs_up * rs.rs_down;
    produceOutput(rs, work, static_cast<uint32_t>(from), resampled, outputs);
    resampled.count += outputs;
    cursor.done += outputs;
    if (cursor.done == cursor.total) work.count = 0;
    return 0;
}

int flushResampler(const Resampler& rs,
                   const Host& host,
                   SampleBlock& work,
                   SampleBlock& resampled,
                   SampleBlock** block,
                   int32_t discard) {
    FlushCursor cursor{};
    if (beginFlush(rs, host, work, resampled, block, discard, UINT32_MAX, &cursor) != 0)
        return 1;
    while (cursor.done < cursor.total)
        if (flushPiece(rs, host, work, resampled, cursor) != 0) return 1;
    return 0;
}

}  // namespace audioconv
