// SPDX-License-Identifier: BSD-2-Clause
// The stream adapters as the library sees them: the four slots of the bufstream record, called in
// the order of one output turn (reserve, available, write, commit, send_info).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio_converter.hpp"

namespace ac = audio_converter;

namespace {

// One turn of the library's output stage: writes `bytes` into the area, commits `commit` bytes.
// Returns false when the stream refused the reservation.
bool turn(AudioConverterBufstream* s,
          uint32_t reserve,
          const std::vector<uint8_t>& bytes,
          uint32_t* available = nullptr) {
    uint8_t* area = s->reserve_bytes(s, reserve);
    if (area == nullptr) return false;
    const uint32_t a = s->available_bytes(s);
    if (available != nullptr) *available = a;
    EXPECT_LE(bytes.size(), a);
    if (!bytes.empty()) std::memcpy(area, bytes.data(), bytes.size());
    s->commit_bytes(s, static_cast<uint32_t>(bytes.size()));
    s->send_info(s, static_cast<uint32_t>(bytes.size()), AUDIO_CONVERTER_SEND_INFO_CODE, nullptr,
                 0);
    return true;
}

}  // namespace

TEST(CallbackStream, LambdaReceivesEachCommittedChunk) {
    std::vector<std::vector<uint8_t>> chunks;
    ac::CallbackStream out{
        [&](std::span<const uint8_t> c) { chunks.emplace_back(c.begin(), c.end()); }, 8};
    uint32_t available = 0;
    ASSERT_TRUE(turn(out.record(), 1000, {1, 2, 3, 4, 5, 6, 7, 8}, &available));
    EXPECT_EQ(available, 8u);  // the buffer's capacity, however much is reserved
    ASSERT_TRUE(turn(out.record(), 3, {9, 10, 11}));
    ASSERT_TRUE(turn(out.record(), 5, {}));
    EXPECT_EQ(chunks,
              (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11}, {}}));
    EXPECT_FALSE(out.refused());
}

TEST(CallbackStream, LambdaReturningFalseRefusesLaterReservations) {
    int calls = 0;
    ac::CallbackStream out{[&](std::span<const uint8_t>) { return ++calls < 2; }};
    EXPECT_TRUE(turn(out.record(), 4, {1, 2, 3, 4}));
    EXPECT_TRUE(turn(out.record(), 4, {5, 6, 7, 8}));  // taken; the callback says stop
    EXPECT_TRUE(out.refused());
    EXPECT_FALSE(turn(out.record(), 4, {9}));
    EXPECT_EQ(calls, 2);
}

TEST(SinkStream, VectorSinkAppendsOnlyWhatIsCommitted) {
    ac::VectorStream out;
    uint32_t available = 0;
    ASSERT_TRUE(turn(out.record(), 100, {1, 2, 3}, &available));
    EXPECT_EQ(available, 65536u);  // the sink lends at least 64 KiB, room for every share
    ASSERT_TRUE(turn(out.record(), 2, {4, 5}));
    EXPECT_EQ(out.sink().bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// The library reserves everything still to deliver at every turn of a long put. The vector must
// not grow to (and clear) all of it each time, which made one long put quadratic: the area stays
// near twice the largest chunk taken so far.
TEST(SinkStream, VectorSinkLendsAboutOneChunkOfALongReservation) {
    ac::VectorStream out;
    std::vector<uint8_t> chunk(65536);
    uint32_t pending = 64u << 20, available = 0;
    for (int i = 0; i < 8; ++i, pending -= 65536) {
        chunk.assign(chunk.size(), static_cast<uint8_t>(i + 1));
        ASSERT_TRUE(turn(out.record(), pending, chunk, &available));
        EXPECT_EQ(available, 262144u) << "turn " << i;
    }
    const std::vector<uint8_t>& bytes = out.sink().bytes;
    ASSERT_EQ(bytes.size(), 8u * 65536);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes.back(), 8);
    EXPECT_LT(bytes.capacity(), size_t{4} << 20);  // never all 64 MiB of the reservation

    // Larger chunks widen the area: a turn that filled it is followed by one of twice the room.
    chunk.assign(available, 9);
    ASSERT_TRUE(turn(out.record(), pending, chunk, &available));
    ASSERT_TRUE(turn(out.record(), pending, {}, &available));
    EXPECT_EQ(available, 2u * 262144);
}

// An object sink that lends a fixed window of its own memory, and none once it is full.
struct WindowSink {
    uint8_t memory[6] = {};
    size_t used = 0;
    int commits = 0;
    std::span<uint8_t> reserve(uint32_t size) {
        const size_t room = sizeof memory - used;
        return {memory + used, size < room ? size : room};
    }
    void commit(std::span<const uint8_t> written) {
        EXPECT_EQ(written.data(), memory + used);  // no copy: the bytes are where they were written
        used += written.size();
        ++commits;
    }
};

TEST(SinkStream, ObjectSinkLendsItsOwnMemoryAndRefusesWhenFull) {
    ac::SinkStream<WindowSink> out;
    uint32_t available = 0;
    ASSERT_TRUE(turn(out.record(), 100, {1, 2, 3, 4}, &available));
    EXPECT_EQ(available, 6u);
    ASSERT_TRUE(turn(out.record(), 100, {5, 6}, &available));
    EXPECT_EQ(available, 2u);
    EXPECT_FALSE(turn(out.record(), 100, {7}));  // an empty window is a refusal
    EXPECT_EQ(out.sink().commits, 2);
    EXPECT_EQ(std::vector<uint8_t>(out.sink().memory, out.sink().memory + 6),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(SinkStream, RecordIsStableForTheStreamsLife) {
    ac::VectorStream out;
    AudioConverterBufstream* const record = out.record();
    EXPECT_EQ(out.record(), record);
    EXPECT_NE(record->available_bytes, nullptr);
    EXPECT_NE(record->reserve_bytes, nullptr);
    EXPECT_NE(record->commit_bytes, nullptr);
    EXPECT_NE(record->send_info, nullptr);
    static_assert(!std::is_move_constructible_v<ac::VectorStream>);
}
