// SPDX-License-Identifier: BSD-2-Clause
// Calls in the wrong order or mode, out-of-range channel indices, null pointers and streams that
// refuse: each returns its documented result with its documented message, never crashes, and
// never loses, repeats or invents a sample.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_converter.h"
#include "recording_host.h"

namespace {

using testing_host::Host;
using testing_host::makeSettings;
using testing_host::RecordingStream;

// The expected message texts. The table test compares them in full with what the host recorded, so
// a change of wording in the library, down to one letter, has to be repeated here.
const char kMixedInit[] =
    "Cannot initialize converter: mixing separate channels mode and non-separate channels mode";
const char kMixedData[] =
    "Cannot converter data: mixing separate channels mode and non-separate channels mode";
// The two adjacent literals join into one string, so the space that closes the first one is part
// of the expected text.
const char kMixedEnd[] =
    "Cannot finish converting data for a channel: mixing separate channels mode and "
    "non-separate channels mode";
const char kBadStream[] = "Invalid bufstream parameter";
const char kAes3Split[] =
    "Cannot initialize converter: AES3 output cannot be split into separate channels";
const char kAes3Separate[] =
    "Cannot convert data: AES3 input is not supported in separate channels mode";

// One instance with its host and streams; everything it allocated must be back at the end.
struct Instance {
    // The settings are copied into the member first, because audioConverterNew gets the member's
    // address and not that of the parameter, which ends with this constructor. A failed creation
    // leaves c null, so tests that go on to use it check the pointer or an Init result first.
    explicit Instance(AudioConverterSettings s) : settings(s) {
        c = audioConverterNew(&host.callbacks, &settings);
        for (RecordingStream& r : streams) {  // room for every channel's share of a turn
            r.available = 1u << 16;
            r.lend_beyond = true;
        }
    }
    // Copying is ruled out because both copies would free the same converter, and the copy's
    // converter would still point at the first instance's host and streams.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // The converter is freed before the allocator is examined, since its own memory counts as live
    // until then. The checks sit in the destructor so that a test left early by a failed ASSERT,
    // or a loop round ended by continue, still goes through them.
    ~Instance() {
        if (c != nullptr) audioConverterFree(c);
        EXPECT_TRUE(host.allocator.live.empty());
        EXPECT_FALSE(host.allocator.foreign_release);
        for (const RecordingStream& s : streams) EXPECT_FALSE(s.overflow);
    }
    AudioConverterBufstream* stream(int i = 0) { return streams[i].get(); }

    // Host and streams are declared in the same object as the converter pointer, and members are
    // destroyed only after the destructor's body has run, so they are still there while
    // audioConverterFree works.
    AudioConverterSettings settings;
    Host host;
    AudioConverter* c = nullptr;
    // Eight streams, although the settings used here have two channels: a case can then pass a
    // real stream for an index outside the layout, such as stream(2), and be refused for the index
    // alone.
    RecordingStream streams[8];
};

// A frame on the interleaved side is 4 bytes, two channels of 2 bytes, and the byte counts in the
// tests below rest on that. With the default out_rate the output rate equals the input rate, so
// samples pass unchanged and can be compared byte for byte; another rate brings in the resampler.
AudioConverterSettings stereo16(bool separate_in, bool separate_out, uint32_t out_rate = 48000) {
    AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_PCM, 48000);
    s.out_sample_rate = out_rate;
    s.separate_input = separate_in ? 1 : 0;
    s.separate_output = separate_out ? 1 : 0;
    return s;
}

// 16-bit stereo frames whose samples count up from `first`, so any loss, repeat or invented
// sample shows in the bytes.
std::vector<uint8_t> countingFrames(int first, int frames) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 2 * frames; ++i) {
        // The value wraps at 65536, so samples stay distinct only up to that many; the longest run
        // here, 300 frames, has 600. Bytes are written low first: 300 becomes 44, 1.
        const uint16_t v = static_cast<uint16_t>(first + i);
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

// The samples of one channel of countingFrames, as a single-channel stream.
std::vector<uint8_t> channelOf(const std::vector<uint8_t>& frames, int ch) {
    std::vector<uint8_t> out;
    // Each step of 4 bytes moves one frame on, and the start at 2 * ch picks the channel's place
    // in it. For samples 0, 1, 2, 3 channel 0 yields 0, 2 and channel 1 yields 1, 3. The i + 1
    // test leaves out a sample whose second byte is missing.
    for (size_t i = 2 * ch; i + 1 < frames.size(); i += 4) {
        out.push_back(frames[i]);
        out.push_back(frames[i + 1]);
    }
    return out;
}

// The first vector is taken by value and extended, so the caller's own copy stays as it was and
// can be used in further comparisons.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------------------------
// The table: one call on an instance of a given kind, its result and its message (none when
// null). Every row starts from a fresh instance.

enum class Kind { kInterleaved, kSeparate, kSeparateAes3Out, kSeparateAes3In };

AudioConverterSettings settingsFor(Kind kind) {
    switch (kind) {
        case Kind::kInterleaved: return stereo16(false, false);
        case Kind::kSeparate: return stereo16(true, true);
        // Only the output format is changed, so separate output and AES3 are in force together.
        // Creation still has to succeed, and it is InitChannel that turns down channel 1 while
        // accepting channel 0.
        case Kind::kSeparateAes3Out: {
            AudioConverterSettings s = stereo16(true, true);
            s.out_format = AUDIO_CONVERTER_AES3;
            return s;
        }
        // Only the input is separate here; the output settings stay as makeSettings leaves them.
        // The refusal is expected when data arrives, not at creation.
        case Kind::kSeparateAes3In: {
            AudioConverterSettings s = makeSettings(2, 16, AUDIO_CONVERTER_AES3, 48000);
            s.separate_input = 1;
            return s;
        }
    }
    // Reached only by a value outside the enumerators, each of which returns above; it gives the
    // function a result on every path.
    return {};
}

// A row's call gets the whole Instance so that it can choose the converter, a stream or a null
// pointer for itself. A null message is an expectation too: the host must then have received no
// message at all.
struct MisuseCase {
    const char* name;
    Kind kind;
    std::function<int(Instance&)> call;
    int result;
    const char* message;
};

// Exactly one 16-bit stereo frame, or two samples of a single channel, so a refusal cannot come
// from an incomplete frame or sample.
const uint8_t kFour[4] = {1, 2, 3, 4};

// Some rows are wrong in two ways at once and so fix which test comes first. Channel 8 on an
// interleaved instance fails silently in InitChannel, where the index is tested before the mode,
// but gives the mode message in NoMoreDataInChannel, where the mode is tested first. Swapping
// those tests in the library would change the message, though not the result.
TEST(Misuse, WrongModeIndexOrPointerGivesItsResultAndMessage) {
    const std::vector<MisuseCase> cases = {
        {"Init on null", Kind::kInterleaved,
         [](Instance& i) { return audioConverterInit(nullptr, i.stream()); }, 1, nullptr},
        {"Init with null stream", Kind::kInterleaved,
         [](Instance& i) { return audioConverterInit(i.c, nullptr); }, 1, kBadStream},
        {"Init in per-channel output", Kind::kSeparate,
         [](Instance& i) { return audioConverterInit(i.c, i.stream()); }, 1, kMixedInit},
        {"InitChannel on null", Kind::kSeparate,
         [](Instance& i) { return audioConverterInitChannel(nullptr, i.stream(), 0); }, 1,
         nullptr},
        {"InitChannel in interleaved output", Kind::kInterleaved,
         [](Instance& i) { return audioConverterInitChannel(i.c, i.stream(), 0); }, 1,
         kMixedInit},
        {"InitChannel 8 tested before the mode", Kind::kInterleaved,
         [](Instance& i) { return audioConverterInitChannel(i.c, i.stream(), 8); }, 1, nullptr},
        {"InitChannel -1 is above 7", Kind::kSeparate,
         [](Instance& i) { return audioConverterInitChannel(i.c, i.stream(), -1); }, 1, nullptr},
        {"InitChannel with null stream", Kind::kSeparate,
         [](Instance& i) { return audioConverterInitChannel(i.c, nullptr, 0); }, 1, kBadStream},
        {"InitChannel at out_channels", Kind::kSeparate,
         [](Instance& i) { return audioConverterInitChannel(i.c, i.stream(2), 2); }, 1, nullptr},
        {"InitChannel 1 with AES3 output", Kind::kSeparateAes3Out,
         [](Instance& i) { return audioConverterInitChannel(i.c, i.stream(1), 1); }, 1,
         kAes3Split},
        {"InitChannel 0 with AES3 output", Kind::kSeparateAes3Out,
         [](Instance& i) { return audioConverterInitChannel(i.c, i.stream(0), 0); }, 0, nullptr},
        {"PutBytes on null", Kind::kInterleaved,
         [](Instance&) { return audioConverterPutBytes(nullptr, kFour, 4); }, 1, nullptr},
        {"PutBytes in separate input", Kind::kSeparate,
         [](Instance& i) { return audioConverterPutBytes(i.c, kFour, 4); }, 1, kMixedData},
        {"PutBytesOneChannel in interleaved input", Kind::kInterleaved,
         [](Instance& i) { return audioConverterPutBytesOneChannel(i.c, kFour, 4, 0); }, 1,
         kMixedData},
        {"PutBytesOneChannel 8", Kind::kSeparate,
         [](Instance& i) { return audioConverterPutBytesOneChannel(i.c, kFour, 4, 8); }, 1,
         nullptr},
        {"PutBytesOneChannel 255", Kind::kSeparate,
         [](Instance& i) { return audioConverterPutBytesOneChannel(i.c, kFour, 4, 255); }, 1,
         nullptr},
        {"PutBytesOneChannel outside the layout", Kind::kSeparate,
         [](Instance& i) { return audioConverterPutBytesOneChannel(i.c, kFour, 4, 2); }, 1,
         nullptr},
        {"PutBytesOneChannel with AES3 input", Kind::kSeparateAes3In,
         [](Instance& i) { return audioConverterPutBytesOneChannel(i.c, kFour, 4, 0); }, 1,
         kAes3Separate},
        {"NoMoreData on null", Kind::kSeparate,
         [](Instance&) { return audioConverterNoMoreDataInChannel(nullptr, 0); }, 1, nullptr},
        {"NoMoreData in interleaved input", Kind::kInterleaved,
         [](Instance& i) { return audioConverterNoMoreDataInChannel(i.c, 0); }, 1, kMixedEnd},
        {"NoMoreData 8 tests the mode first", Kind::kInterleaved,
         [](Instance& i) { return audioConverterNoMoreDataInChannel(i.c, 8); }, 1, kMixedEnd},
        {"NoMoreData 8", Kind::kSeparate,
         [](Instance& i) { return audioConverterNoMoreDataInChannel(i.c, 8); }, 1, nullptr},
        {"NoMoreData -1", Kind::kSeparate,
         [](Instance& i) { return audioConverterNoMoreDataInChannel(i.c, -1); }, 1, nullptr},
        {"Done on null", Kind::kInterleaved,
         [](Instance&) { return audioConverterDone(nullptr, 0); }, 1, nullptr},
        {"Done right after creation", Kind::kInterleaved,
         [](Instance& i) { return audioConverterDone(i.c, 0); }, 0, nullptr},
    };
    for (const MisuseCase& m : cases) {
        SCOPED_TRACE(m.name);
        // The instance is built inside the loop, so messages and stream calls from one row cannot
        // count for the next, and its memory checks run at the end of each row, while the trace
        // still names it.
        Instance inst(settingsFor(m.kind));
        ASSERT_NE(inst.c, nullptr);
        EXPECT_EQ(m.call(inst), m.result);
        if (m.message == nullptr) {
            EXPECT_TRUE(inst.host.messages.empty());
        } else {
            // ASSERT rather than EXPECT, because the next line reads element 0 and must not run on
            // an empty list. The exact count also catches a message that is sent twice.
            ASSERT_EQ(inst.host.messages.size(), 1u);
            EXPECT_EQ(inst.host.messages[0].format, m.message);
        }
        // This holds for the successful rows as well: attaching a stream, or finishing before any
        // data has come, must not call the stream.
        for (const RecordingStream& s : inst.streams) EXPECT_TRUE(s.calls.empty());
    }
}

TEST(Misuse, NullPointersThatTheHeaderAllows) {
    EXPECT_EQ(audioConverterCheckSettings(nullptr, nullptr), 1);
    EXPECT_EQ(audioConverterNew(nullptr, nullptr), nullptr);
    audioConverterFree(nullptr);

    Host host;
    EXPECT_EQ(audioConverterNew(&host.callbacks, nullptr), nullptr);
    // Null settings have to be refused before anything is allocated, so the count of requests must
    // be zero; a check for live blocks alone would miss memory taken and given back.
    EXPECT_EQ(host.allocator.requests, 0u);
    EXPECT_TRUE(host.messages.empty());

    AudioConverterSettings s = stereo16(false, false);
    // Settings can be checked and an instance created with no host at all, so null callbacks by
    // themselves are no error; in the calls above it is the null settings that fail.
    EXPECT_EQ(audioConverterCheckSettings(nullptr, &s), 0);
    AudioConverter* c = audioConverterNew(nullptr, &s);
    ASSERT_NE(c, nullptr);
    // Without a host the data calls' messages go nowhere; the call still fails.
    EXPECT_EQ(audioConverterInit(c, nullptr), 1);
    audioConverterFree(c);

    // The extension lookup returns a pointer without the function's type, so it is cast before
    // use. It is tested for null first because the next step calls through it.
    auto info = reinterpret_cast<AudioConverterGetInfoFn>(
        audioConverterGetAPIExt(AUDIO_CONVERTER_EXT_GET_INFO));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info(4, nullptr), 1);
    EXPECT_EQ(audioConverterGetAPIExt(0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Order of calls

TEST(Misuse, InterleavedDataBeforeInitIsKeptUntilAStreamIsAttached) {
    Instance inst(stereo16(false, false));
    const std::vector<uint8_t> first = countingFrames(0, 3);
    const std::vector<uint8_t> second = countingFrames(6, 2);
    // The result 1 does not mean that the input was rejected: these 12 bytes, three frames, stay
    // in the instance. A caller that sent them again after attaching a stream would double them.
    // The final comparison shows this, with 12 kept bytes followed by 8 new ones.
    EXPECT_EQ(audioConverterPutBytes(inst.c, first.data(), 12), 1);  // no stream to take it
    ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
    EXPECT_EQ(audioConverterPutBytes(inst.c, second.data(), 8), 0);
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    EXPECT_EQ(inst.streams[0].bytes, concat(first, second));
}

TEST(Misuse, SeparateDataBeforeInitNeverInventsSamples) {
    // Channels are expected only once a stream is attached. Whatever the library does with
    // samples fed before that, the output may hold only samples that were fed, in order.
    Instance inst(stereo16(true, false));
    const std::vector<uint8_t> early = countingFrames(0, 50);
    const std::vector<uint8_t> late = countingFrames(100, 50);
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<uint8_t> bytes = channelOf(early, ch);
        // The result is left unchecked on purpose, since the test accepts either fate for these
        // samples. Each channel gets 50 samples, which is 100 bytes.
        audioConverterPutBytesOneChannel(inst.c, bytes.data(), 100, static_cast<uint8_t>(ch));
    }
    ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<uint8_t> bytes = channelOf(late, ch);
        EXPECT_EQ(
            audioConverterPutBytesOneChannel(inst.c, bytes.data(), 100, static_cast<uint8_t>(ch)),
            0);
    }
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    const std::vector<uint8_t>& out = inst.streams[0].bytes;
    // Only two outputs pass: 400 bytes with the early frames before the late ones, or the 200 late
    // bytes alone. Part of the early samples, silence in their place or channels out of step would
    // match neither.
    EXPECT_TRUE(out == concat(early, late) || out == late)
        << "output of " << out.size() << " bytes is neither all samples nor the late ones";
}

TEST(Misuse, DataAfterDoneGoesOnFromTheCarry) {
    // Done drops an incomplete frame from the output but does not reset the instance: the
    // carried bytes stay and complete a frame with the next call's bytes.
    Instance inst(stereo16(false, false));
    ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
    const std::vector<uint8_t> bytes = countingFrames(0, 4);
    // Ten bytes are two whole frames and the first sample of a third. Done leaves 8 bytes in the
    // stream, and the 2 held back join the next 6 to make two more frames, giving all 16 bytes in
    // their order.
    EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data(), 10), 0);
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    EXPECT_EQ(inst.streams[0].bytes.size(), 8u);
    EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data() + 10, 6), 0);
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    EXPECT_EQ(inst.streams[0].bytes, bytes);
}

TEST(Misuse, DataAfterDoneWithResamplingStaysBounded) {
    // The resampler is not primed again after its flush; a second stream through the same
    // instance must still convert without wrapping its counts.
    for (uint32_t out_rate : {96000u, 44100u}) {
        SCOPED_TRACE(out_rate);
        Instance inst(stereo16(false, false, out_rate));
        ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
        const std::vector<uint8_t> bytes = countingFrames(0, 300);
        EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data(), 400), 0);
        EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
        const size_t first = inst.streams[0].bytes.size();
        // The length is rounded down to whole frames, and multiplying before dividing keeps the
        // fraction until then. For 100 frames in, 96000 gives 200 frames or 800 bytes, and 44100
        // gives 91.875, so 91 frames or 364 bytes.
        EXPECT_EQ(first, 4u * (100u * out_rate / 48000u));
        // Lengths of 2, 15 and 200 frames, each followed by its own Done, try short and longer
        // inputs on the flushed resampler. All start at byte 400, and the longest ends exactly at
        // the 1200 bytes available.
        for (uint32_t length : {8u, 60u, 800u}) {
            EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data() + 400, length), 0);
            EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
        }
        // At most what the extra frames can yield.
        EXPECT_LE(inst.streams[0].bytes.size() - first, 4u * (217u * out_rate / 48000u + 1));
        // A count that wrapped below zero would become a huge size, so the peak of allocated
        // memory is held under 1 MiB as well as the output.
        EXPECT_LT(inst.host.allocator.peak_bytes, 1u << 20);
    }
}

// The first Done runs with and without discard, and at an equal and a doubled rate, so that the
// resampler's flush is covered too. Stream calls are counted instead of bytes, which also catches
// a second Done that reserves space and delivers nothing.
TEST(Misuse, DoneTwiceDeliversNothingMore) {
    for (uint32_t out_rate : {48000u, 96000u}) {
        for (int discard : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << out_rate << " discard " << discard);
            Instance inst(stereo16(false, false, out_rate));
            ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
            const std::vector<uint8_t> bytes = countingFrames(0, 100);
            EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data(), 400), 0);
            EXPECT_EQ(audioConverterDone(inst.c, discard), 0);
            const size_t calls = inst.streams[0].calls.size();
            EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
            EXPECT_EQ(inst.streams[0].calls.size(), calls);
        }
    }
}

TEST(Misuse, EndedChannelRefusesMoreDataAndKeepsItsSamples) {
    Instance inst(stereo16(true, false));
    ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
    const std::vector<uint8_t> frames = countingFrames(0, 20);
    const std::vector<uint8_t> left = channelOf(frames, 0);
    const std::vector<uint8_t> right = channelOf(frames, 1);
    EXPECT_EQ(audioConverterPutBytesOneChannel(inst.c, left.data(), 40, 0), 0);
    EXPECT_EQ(audioConverterNoMoreDataInChannel(inst.c, 0), 0);
    // The same 20 samples are offered again after the channel has ended. The call must fail and
    // leave no trace: the final output has to equal the 20 frames, so a repeat that slipped into
    // the buffer would show.
    EXPECT_EQ(audioConverterPutBytesOneChannel(inst.c, left.data(), 40, 0), 1);
    EXPECT_EQ(audioConverterNoMoreDataInChannel(inst.c, 0), 0);  // ending twice is harmless
    // Ending channel 0 must not close channel 1, whose samples arrive only now and are still
    // paired with those kept for channel 0.
    EXPECT_EQ(audioConverterPutBytesOneChannel(inst.c, right.data(), 40, 1), 0);
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    EXPECT_EQ(inst.streams[0].bytes, frames);
}

TEST(Misuse, EmptyCallsCallNoStream) {
    Instance inst(stereo16(false, false));
    ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
    const uint8_t three[3] = {1, 2, 3};
    EXPECT_EQ(audioConverterPutBytes(inst.c, three, 0), 0);
    EXPECT_EQ(audioConverterPutBytes(inst.c, three, 3), 0);  // less than a frame: carried
    EXPECT_TRUE(inst.streams[0].calls.empty());
    // Done has three carried bytes and no whole frame to deliver, so it succeeds without touching
    // the stream.
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    EXPECT_TRUE(inst.streams[0].calls.empty());
}

TEST(Misuse, StreamReplacedMidStreamTakesTheRest) {
    Instance inst(stereo16(false, false));
    ASSERT_EQ(audioConverterInit(inst.c, inst.stream(0)), 0);
    const std::vector<uint8_t> bytes = countingFrames(0, 10);
    EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data(), 20), 0);
    ASSERT_EQ(audioConverterInit(inst.c, inst.stream(1)), 0);
    EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data() + 20, 20), 0);
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    // The two outputs are joined before comparing, so the test demands that nothing is lost or
    // repeated across the change, without fixing at which frame the second stream takes over.
    EXPECT_EQ(concat(inst.streams[0].bytes, inst.streams[1].bytes), bytes);
}

// ---------------------------------------------------------------------------------------------
// Streams that refuse or cannot take a sample: the call fails at once, without spinning, and
// a later call goes on exactly where delivery stopped.

struct StreamTrouble {
    const char* name;
    std::function<void(RecordingStream&)> make_bad;
    uint32_t frame_size;
};

TEST(Misuse, RefusingOrTooSmallStreamsFailWithoutLosingSamples) {
    const std::vector<StreamTrouble> troubles = {
        {"refuses the first reservation", [](RecordingStream& s) { s.refuse_at = 1; }, 4096},
        {"refuses every reservation",
         [](RecordingStream& s) {
             s.refuse_at = 1;
             s.refuse_after = true;
         },
         4096},
        {"lends nothing", [](RecordingStream& s) { s.available = 0; }, 4096},
        {"lends less than a frame", [](RecordingStream& s) { s.available = 3; }, 4096},
        {"frame size below one frame", [](RecordingStream&) {}, 1},
    };
    for (const StreamTrouble& t : troubles) {
        for (bool separate : {false, true}) {
            SCOPED_TRACE(::testing::Message() << t.name << (separate ? ", per channel" : ""));
            AudioConverterSettings s = stereo16(false, separate);
            // In per-channel mode the frame size is shared by the two channels, so it is doubled
            // to leave each stream the size named in the row.
            s.out_frame_size = separate ? 2 * t.frame_size : t.frame_size;
            Instance inst(s);
            if (separate) {
                ASSERT_EQ(audioConverterInitChannel(inst.c, inst.stream(0), 0), 0);
                ASSERT_EQ(audioConverterInitChannel(inst.c, inst.stream(1), 1), 0);
            } else {
                ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
            }
            // The streams are spoiled only after attaching, so Init succeeds and the failure has
            // to come from the delivery in PutBytes.
            for (RecordingStream& st : inst.streams) t.make_bad(st);
            const std::vector<uint8_t> bytes = countingFrames(0, 60);
            // Twenty frames go in, the call reports failure and no byte may reach a stream. As in
            // the test of data before Init, the samples stay in the instance, and the comparison
            // at the end looks for them.
            EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data(), 80), 1);
            for (RecordingStream& st : inst.streams) {
                EXPECT_TRUE(st.bytes.empty());
                EXPECT_LE(st.calls.size(), 8u);  // a few turns, no spinning
                // The streams are put right again inside the checking loop, so the next PutBytes
                // meets willing ones. Both fields are reset for every row, whichever of them its
                // trouble had changed.
                st.refuse_at = 0;
                st.available = 1u << 16;
            }
            if (t.frame_size < 4) {
                // The frame size is part of the settings: this instance can never deliver.
                EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data() + 80, 80), 1);
                // Leaves this round before the recovery checks, which could not pass; the
                // instance's destructor still verifies that the undelivered samples were freed.
                continue;
            }
            // The call brings 20 new frames, with the 20 held back from the failed call still
            // waiting ahead of them. After the third call the output must be all 60 frames in
            // order, 240 bytes, or 120 for each separate channel.
            EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data() + 80, 80), 0);
            EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data() + 160, 80), 0);
            EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
            if (separate) {
                EXPECT_EQ(inst.streams[0].bytes, channelOf(bytes, 0));
                EXPECT_EQ(inst.streams[1].bytes, channelOf(bytes, 1));
            } else {
                EXPECT_EQ(inst.streams[0].bytes, bytes);
            }
        }
    }
}

TEST(Misuse, OneSlowPerChannelStreamGetsEverySampleOnce) {
    AudioConverterSettings s = stereo16(false, true);
    Instance inst(s);
    ASSERT_EQ(audioConverterInitChannel(inst.c, inst.stream(0), 0), 0);
    ASSERT_EQ(audioConverterInitChannel(inst.c, inst.stream(1), 1), 0);
    inst.streams[1].available = 6;  // three samples a turn while stream 0 takes all
    const std::vector<uint8_t> bytes = countingFrames(0, 100);
    // The steps of 36 bytes carry nine frames, so stream 1 needs three turns for its nine samples
    // while stream 0 can take them in one. The 400 bytes make eleven such calls and a last one of
    // 4 bytes. A position shared by both channels would repeat samples on one stream or skip them
    // on the other.
    for (size_t at = 0; at < bytes.size(); at += 36) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(36, bytes.size() - at));
        EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data() + at, n), 0);
    }
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    EXPECT_EQ(inst.streams[0].bytes, channelOf(bytes, 0));
    EXPECT_EQ(inst.streams[1].bytes, channelOf(bytes, 1));
}

TEST(Misuse, DoneWhoseDeliveryIsRefusedLosesNothingAlreadyDelivered) {
    Instance inst(stereo16(false, false, 96000));
    ASSERT_EQ(audioConverterInit(inst.c, inst.stream()), 0);
    const std::vector<uint8_t> bytes = countingFrames(0, 100);
    EXPECT_EQ(audioConverterPutBytes(inst.c, bytes.data(), 400), 0);
    const std::vector<uint8_t> before = inst.streams[0].bytes;
    // Doubling the rate turns 100 frames into 200 in the end, yet only 158 are out before Done.
    // The other 42 wait for the flush, which gives the refusal below something to withhold. The
    // number depends on the resampler's delay and has to change with it.
    EXPECT_EQ(before.size(), 158u * 4);
    // Reservations are counted from 1, so one more than the number made so far refuses exactly the
    // next one, the first that Done asks for.
    inst.streams[0].refuse_at = inst.streams[0].reserves + 1;
    // A refused final delivery is documented to give 0 (the tail is not delivered); what was
    // delivered before stays as it was.
    EXPECT_EQ(audioConverterDone(inst.c, 0), 0);
    EXPECT_EQ(inst.streams[0].bytes, before);
}

}  // namespace
