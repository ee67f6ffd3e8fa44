// SPDX-License-Identifier: BSD-2-Clause
// Data calls made from inside the converter's own stream callbacks: each of the four data calls,
// from each of the four callbacks the library makes, is refused with its message and changes
// nothing, so the output is byte for byte that of a host that makes no such call. Under the
// sanitizers this also shows that the delivery in progress touches no freed or moved memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio_converter.h"
#include "recording_host.h"

namespace {

using testing_host::Host;
using testing_host::makeSettings;
using testing_host::RecordingStream;

constexpr char kNested[] = "Cannot convert data: called from inside an output stream";

enum class Callback { kReserve, kAvailable, kCommit, kSendInfo };
enum class Call { kPutBytes, kPutBytesOneChannel, kNoMoreDataInChannel, kDone };

// A recording stream that makes `call` on `converter` each time the library calls `at`, then
// does what the recording stream does.
struct NestingStream {
    NestingStream(Callback callback, Call nested) : at(callback), call(nested) {
        original = recording.record;
        recording.record.reserve_bytes = [](AudioConverterBufstream* s, uint32_t size) {
            of(s).nest(Callback::kReserve);
            return of(s).original.reserve_bytes(s, size);
        };
        recording.record.available_bytes = [](AudioConverterBufstream* s) {
            of(s).nest(Callback::kAvailable);
            return of(s).original.available_bytes(s);
        };
        recording.record.commit_bytes = [](AudioConverterBufstream* s, uint32_t written) {
            of(s).nest(Callback::kCommit);
            return of(s).original.commit_bytes(s, written);
        };
        recording.record.send_info = [](AudioConverterBufstream* s, uint32_t written,
                                        uint32_t code, void* data, uint32_t size) {
            of(s).nest(Callback::kSendInfo);
            return of(s).original.send_info(s, written, code, data, size);
        };
    }
    static NestingStream& of(AudioConverterBufstream* s) {
        return *reinterpret_cast<NestingStream*>(s);
    }
    void nest(Callback callback) {
        if (callback != at || converter == nullptr) return;
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        switch (call) {
            case Call::kPutBytes:
                results.push_back(audioConverterPutBytes(converter, bytes, 8));
                break;
            case Call::kPutBytesOneChannel:
                results.push_back(audioConverterPutBytesOneChannel(converter, bytes, 8, 0));
                break;
            case Call::kNoMoreDataInChannel:
                results.push_back(audioConverterNoMoreDataInChannel(converter, 1));
                break;
            case Call::kDone:
                results.push_back(audioConverterDone(converter, 0));
                break;
        }
    }

    RecordingStream recording;  // first, so that the library's stream pointer is ours
    AudioConverterBufstream original;
    Callback at;
    Call call;
    AudioConverter* converter = nullptr;
    std::vector<int> results;
};

struct Outcome {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> commits;
    std::vector<int> results;  // of the host's own calls
};

// 48 kHz stereo 16-bit PCM to 44.1 kHz, small chunks so that every call has several turns. The
// host feeds 1000 frames in two calls, interleaved or one channel at a time, then ends. `nesting`,
// when given, learns the converter before the first data call.
Outcome convert(bool separate_input, RecordingStream& out, Host& host, NestingStream* nesting) {
    AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 256);
    s.out_sample_rate = 44100;
    s.separate_input = separate_input ? 1 : 0;
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    EXPECT_NE(c, nullptr);
    if (nesting != nullptr) nesting->converter = c;
    Outcome o;
    o.results.push_back(audioConverterInit(c, out.get()));
    std::vector<uint8_t> frames(4 * 1000);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i * 7 + i / 5);
    for (int half = 0; half < 2; ++half) {
        const uint8_t* part = frames.data() + half * 2000;
        if (!separate_input) {
            o.results.push_back(audioConverterPutBytes(c, part, 2000));
            continue;
        }
        for (uint8_t ch = 0; ch < 2; ++ch) {
            std::vector<uint8_t> channel;
            for (size_t f = 0; f < 500; ++f) {
                channel.push_back(part[4 * f + 2 * ch]);
                channel.push_back(part[4 * f + 2 * ch + 1]);
            }
            o.results.push_back(audioConverterPutBytesOneChannel(c, channel.data(), 1000, ch));
        }
    }
    o.results.push_back(audioConverterDone(c, 0));
    o.bytes = out.bytes;
    o.commits = out.commits;
    audioConverterFree(c);
    return o;
}

TEST(NestedCall, EachDataCallFromEachCallbackIsRefusedAndChangesNothing) {
    for (Call call : {Call::kPutBytes, Call::kPutBytesOneChannel, Call::kNoMoreDataInChannel,
                      Call::kDone}) {
        const bool separate =
            call == Call::kPutBytesOneChannel || call == Call::kNoMoreDataInChannel;
        Host plain_host;
        RecordingStream plain;
        const Outcome want = convert(separate, plain, plain_host, nullptr);
        ASSERT_GT(want.commits.size(), 4u);
        for (Callback at :
             {Callback::kReserve, Callback::kAvailable, Callback::kCommit, Callback::kSendInfo}) {
            SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(call)
                                            << " from callback " << static_cast<int>(at));
            Host host;
            NestingStream nesting(at, call);
            const Outcome got = convert(separate, nesting.recording, host, &nesting);
            EXPECT_EQ(got.results, want.results);
            EXPECT_EQ(got.bytes, want.bytes);
            EXPECT_EQ(got.commits, want.commits);
            // One nested call per turn: per reservation, or per commit for the later callbacks.
            EXPECT_EQ(nesting.results.size(),
                      at == Callback::kReserve || at == Callback::kAvailable
                          ? static_cast<size_t>(nesting.recording.reserves)
                          : want.commits.size());
            for (int r : nesting.results) EXPECT_EQ(r, 1);
            ASSERT_EQ(host.messages.size(), nesting.results.size());
            for (const auto& m : host.messages) EXPECT_EQ(m.format, kNested);
        }
    }
}

// Outside a delivery the same calls work as always: the refusal is for nested calls only.
TEST(NestedCall, CallsAfterTheDeliveryAreNotRefused) {
    Host host;
    RecordingStream out;
    AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000, 256);
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(audioConverterInit(c, out.get()), 0);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(audioConverterPutBytes(c, bytes, 8), 0);
    EXPECT_EQ(audioConverterPutBytes(c, bytes, 8), 0);
    EXPECT_EQ(audioConverterDone(c, 0), 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(out.bytes.size(), 16u);
    audioConverterFree(c);
}

}  // namespace
