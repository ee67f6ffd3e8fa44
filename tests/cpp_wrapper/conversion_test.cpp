// SPDX-License-Identifier: BSD-2-Clause
// Conversions through the C++ layer give exactly the bytes of the C calls, whatever stream
// adapter receives them, and the data calls' refusals come back with the library's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_converter.hpp"
#include "recording_host.h"

namespace ac = audio_converter;

namespace {

// 16-bit stereo frames of a simple deterministic pattern.
std::vector<uint8_t> pcmInput(size_t frames) {
    // Two channels of two bytes each: 1000 frames give 4000 bytes.
    std::vector<uint8_t> bytes(frames * 4);
    // The cast keeps the low 8 bits, so the bytes run 13, 252, 235 and on. The step is 239 modulo
    // 256, an odd number, so the pattern repeats only after 256 bytes, or 64 frames.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7919 + 13);
    return bytes;
}

// The output leaves its channel count out; the 8 bytes a frame that the first test expects show
// that it follows the input's two channels. At that size, 400 bytes hold 50 output frames.
const ac::Config kResampleToFloat{
    .input = {.format = ac::Format::pcm, .bits = 16, .channels = 2, .sample_rate = 48000},
    .output = {.format = ac::Format::float32, .bits = 32, .sample_rate = 44100},
    .frame_size = 400};

// The conversion through the C functions in one call, into a recording stream.
std::vector<uint8_t> convertWithC(const ac::Config& config, const std::vector<uint8_t>& input) {
    // The settings come from the same Config that the wrapper side is given, so the two
    // conversions cannot drift apart.
    const AudioConverterSettings settings = config.record();
    AudioConverter* converter = audioConverterNew(nullptr, &settings);
    // ASSERT macros return without a value, so a helper that returns bytes has to use EXPECT.
    EXPECT_NE(converter, nullptr);
    testing_host::RecordingStream out;
    EXPECT_EQ(audioConverterInit(converter, out.get()), 0);
    EXPECT_EQ(audioConverterPutBytes(converter, input.data(), static_cast<uint32_t>(input.size())),
              0);
    // The end of input is signalled before the bytes are read: the resampling filter looks ahead,
    // so the last frames can come out only once no more input will follow.
    EXPECT_EQ(audioConverterDone(converter, 0), 0);
    audioConverterFree(converter);
    return out.bytes;
}

// The same through a Converter, fed in pieces of `piece` bytes.
template <class Stream>
void convertWithWrapper(const ac::Config& config,
                        const std::vector<uint8_t>& input,
                        size_t piece,
                        Stream& out) {
    // ASSERT needs a function returning void, hence the stream passed in by the caller. A failed
    // ASSERT leaves only this helper; the caller goes on and compares whatever has arrived by
    // then.
    auto made = ac::Converter::create(config);
    ASSERT_TRUE(made) << made.error().message();
    ASSERT_TRUE(made->attach(out));
    // The last piece takes what is left: 4000 bytes in pieces of 7 make 571 full puts and one of
    // 3.
    for (size_t at = 0; at < input.size(); at += piece) {
        const size_t n = std::min(piece, input.size() - at);
        ASSERT_TRUE(made->put(std::span(input.data() + at, n)));
    }
    ASSERT_TRUE(made->done());
}

}  // namespace

// The C calls give the reference, and a lambda and a vector must each reproduce it. Checking the
// fixed size of 7344 bytes first guards the reference itself, as two empty results would also
// compare equal.
TEST(WrapperConversion, StreamAdaptersCarryTheBytesOfTheCCalls) {
    const std::vector<uint8_t> input = pcmInput(1000);
    const std::vector<uint8_t> expected = convertWithC(kResampleToFloat, input);
    ASSERT_EQ(expected.size(), 918u * 8);  // 1000 x 147 / 160 frames of two floats

    std::vector<uint8_t> via_lambda;
    int chunks = 0;
    // This lambda returns nothing and so cannot stop the stream, unlike the bool one in the next
    // test. It copies the bytes because a span does not own them.
    ac::CallbackStream lambda{[&](std::span<const uint8_t> chunk) {
                                  via_lambda.insert(via_lambda.end(), chunk.begin(), chunk.end());
                                  ++chunks;
                              },
                              100};  // smaller than out_frame_size: the buffer limits each chunk
    // Seven is no multiple of the 4-byte frame, so puts end inside frames and even inside samples,
    // and the converter has to carry the remainder over to the next call.
    convertWithWrapper(kResampleToFloat, input, 7, lambda);
    EXPECT_EQ(via_lambda, expected);
    // 7344 / 100 is 73 in integers. It is a lower bound: no chunk exceeds the 100-byte buffer, but
    // one may be shorter.
    EXPECT_GE(chunks, static_cast<int>(expected.size() / 100));

    ac::VectorStream vector;
    // 4096 is more than the 4000 input bytes, so this run is a single put.
    convertWithWrapper(kResampleToFloat, input, 4096, vector);
    EXPECT_EQ(vector.sink().bytes, expected);
}

// The callback answers true to the first chunk and false to the second, while the whole result
// would need at least 115 chunks of 64 bytes. The stop therefore falls in the middle of the one
// put.
TEST(WrapperConversion, LambdaThatStopsFailsTheDataCall) {
    int chunks = 0;
    ac::CallbackStream out{[&](std::span<const uint8_t>) { return ++chunks < 2; }, 64};
    auto made = ac::Converter::create(kResampleToFloat);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->attach(out));
    const std::vector<uint8_t> input = pcmInput(1000);
    const ac::Result<void> put = made->put(input);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().code(), ac::Errc::call_failed);
    EXPECT_TRUE(put.error().message().empty());  // a refused reservation has no message
    // The chunk answered with false was still delivered, hence 2; a third call would mean that the
    // stop was ignored.
    EXPECT_EQ(chunks, 2);
}

// One row of the refusal table: the flags choose the converter's modes and `call` makes the one
// call that must be refused. `call` is a plain function pointer, so the lambdas in the table
// cannot capture anything.
struct RefusedCall {
    const char* name;
    bool separate_input;
    bool separate_output;
    ac::Result<void> (*call)(ac::Converter&, ac::VectorStream&);
    const char* message;
};

// One whole 16-bit stereo frame, at namespace scope so that the captureless lambdas below can use
// it.
const std::vector<uint8_t> kFrame = {1, 2, 3, 4};

// clang-format off
const RefusedCall kRefusedCalls[] = {
    {"interleaved stream on separate output", false, true,
     [](ac::Converter& c, ac::VectorStream& s) { return c.attach(s); },
     "Cannot initialize converter: mixing separate channels mode and non-separate channels mode"},
    {"channel stream on interleaved output", false, false,
     [](ac::Converter& c, ac::VectorStream& s) { return c.attach_channel(s, 0); },
     "Cannot initialize converter: mixing separate channels mode and non-separate channels mode"},
    {"no stream record", false, false,
     [](ac::Converter& c, ac::VectorStream&) { return c.attach(nullptr); },
     "Invalid bufstream parameter"},
    {"interleaved input on separate input", true, false,
     [](ac::Converter& c, ac::VectorStream&) { return c.put(kFrame); },
     "Cannot converter data: mixing separate channels mode and non-separate channels mode"},
    {"channel input on interleaved input", false, false,
     [](ac::Converter& c, ac::VectorStream&) { return c.put_channel(kFrame, 0); },
     "Cannot converter data: mixing separate channels mode and non-separate channels mode"},
    {"channel end on interleaved input", false, false,
     [](ac::Converter& c, ac::VectorStream&) { return c.end_channel(0); },
     "Cannot finish converting data for a channel: mixing separate channels mode and "
     "non-separate channels mode"},
};
// clang-format on

TEST(WrapperConversion, RefusedCallsReturnTheLibraryMessage) {
    for (const RefusedCall& c : kRefusedCalls) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh copy that can be created, so the refusal comes from the
        // call under test and not from create().
        ac::Config config = kResampleToFloat;
        config.separate_input = c.separate_input;
        config.separate_output = c.separate_output;
        auto made = ac::Converter::create(config);
        ASSERT_TRUE(made);
        ac::VectorStream out;
        // The rows that put data or end a channel run with no stream attached; the message about
        // the modes is expected even then.
        const ac::Result<void> r = c.call(*made, out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), ac::Errc::call_failed);
        EXPECT_EQ(std::string(r.error().message()), c.message);
        EXPECT_TRUE(out.sink().bytes.empty());
    }
}

TEST(WrapperConversion, SeparateChannelsReachTheirOwnStreams) {
    // No output format, width or rate is given, and the test expects the input bytes back
    // unchanged.
    ac::Config config{
        .input = {.format = ac::Format::pcm, .bits = 16, .channels = 2, .sample_rate = 48000},
        .frame_size = 4096,
        .separate_input = true,
        .separate_output = true};
    auto made = ac::Converter::create(config);
    ASSERT_TRUE(made);
    ac::VectorStream left, right;
    ASSERT_TRUE(made->attach_channel(left, 0));
    ASSERT_TRUE(made->attach_channel(right, 1));
    std::vector<uint8_t> l(200), r(200);
    // One channel rises from 0 and the other falls from 255. No whole i equals 255 - i, so swapped
    // channels would differ at every byte.
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = static_cast<uint8_t>(i);
        r[i] = static_cast<uint8_t>(255 - i);
    }
    ASSERT_TRUE(made->put_channel(l, 0));
    EXPECT_TRUE(left.sink().bytes.empty());  // the pass waits for the other channel
    ASSERT_TRUE(made->put_channel(r, 1));
    ASSERT_TRUE(made->end_channel(0));
    ASSERT_TRUE(made->end_channel(1));
    ASSERT_TRUE(made->done());
    EXPECT_EQ(left.sink().bytes, l);
    EXPECT_EQ(right.sink().bytes, r);
}

// One long put into a VectorStream, whose area is smaller than what the library reserves: the
// bytes are still those of the C calls, also with the largest AES3 packets and chunks of 1 MiB.
TEST(WrapperConversion, LongPutIntoAVectorGivesTheBytesOfTheCCalls) {
    const ac::StreamFormat pcm16{
        .format = ac::Format::pcm, .bits = 16, .channels = 2, .sample_rate = 48000};
    // 65539 is the 4-byte packet header plus 65535, the largest payload a 16-bit length can state.
    // The last case gives no frame size, so it runs with the default one, and it also resamples.
    const ac::Config cases[] = {
        {.input = pcm16, .output = {.format = ac::Format::aes3, .bits = 24}, .frame_size = 65539},
        {.input = pcm16, .output = {.format = ac::Format::float32, .bits = 32},
         .frame_size = 1u << 20},
        {.input = pcm16, .output = {.format = ac::Format::pcm_be, .bits = 20,
                                    .sample_rate = 44100}},
    };
    // 480000 frames are 1,920,000 bytes of input and 3,840,000 bytes as floats, so even chunks of
    // 1 MiB need at least four turns.
    const std::vector<uint8_t> input = pcmInput(480000);
    for (const ac::Config& config : cases) {
        SCOPED_TRACE(static_cast<int>(config.output.format));
        ac::VectorStream vector;
        convertWithWrapper(config, input, input.size(), vector);
        EXPECT_EQ(vector.sink().bytes, convertWithC(config, input));
    }
}

TEST(WrapperConversion, LeftOutFrameSizeTakesTheUsualChunk) {
    ac::Config pcm{
        .input = {.format = ac::Format::pcm, .bits = 16, .channels = 2, .sample_rate = 48000}};
    EXPECT_EQ(uint32_t{pcm.record().out_frame_size}, 65536u);  // a copy: the field is unaligned
    EXPECT_TRUE(ac::check(pcm));
    pcm.frame_size = 0;  // given as 0, it is the library's to refuse
    EXPECT_FALSE(ac::check(pcm));

    // AES3: packets of 1920 frames (7 bytes a stereo 24-bit frame), only each call's last one
    // shorter.
    const ac::Config aes3{
        .input = {.format = ac::Format::pcm, .bits = 16, .channels = 2, .sample_rate = 48000},
        .output = {.format = ac::Format::aes3, .bits = 24}};
    // 13444 bytes, one whole packet with its header, and not the 65536 that PCM gets.
    EXPECT_EQ(uint32_t{aes3.record().out_frame_size}, 1920u * 7 + 4);
    ac::VectorStream out;
    auto made = ac::Converter::create(aes3);
    ASSERT_TRUE(made) << made.error().message();
    ASSERT_TRUE(made->attach(out));
    ASSERT_TRUE(made->put(pcmInput(5000)));
    ASSERT_TRUE(made->done());
    std::vector<uint32_t> payloads;
    const std::vector<uint8_t>& bytes = out.sink().bytes;
    // Steps from header to header. The body runs before the step, so payloads.back() is the length
    // just read. It stands in the first two header bytes, high byte first: 0x34 0x80 is 13440,
    // which puts the second header at 13444.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4 + payloads.back())
        payloads.push_back(uint32_t{bytes[at]} << 8 | bytes[at + 1]);
    EXPECT_EQ(payloads, (std::vector<uint32_t>{1920 * 7, 1920 * 7, 1160 * 7}));
}
