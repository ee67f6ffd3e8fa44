// SPDX-License-Identifier: BSD-2-Clause
// The run of every data call and the flush at the end: counts, exact consumption, independence
// of the call sizes, the flush's cases, saturation, alignment and memory failures.
#include <random>

#include "harness.h"

namespace resample_test {
namespace {

std::vector<Samples> noise(size_t channels, size_t n, uint64_t seed, int32_t amplitude) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int32_t> dist(-amplitude, amplitude);
    std::vector<Samples> x(channels, Samples(n));
    for (auto& channel : x)
        for (auto& v : channel) v = dist(rng);
    return x;
}

struct CountCase {
    uint32_t in_rate, out_rate;
    uint32_t first_call;
    uint32_t run_outputs, held_after_run, flush_outputs;
};
// clang-format off
const CountCase kCountCases[] = {
    {48000, 96000, 100, 158,  41, 42},   // 200 in all
    {96000, 48000, 100,  39,  42, 11},   // 50 in all
    {44100, 48000, 300, 160, 173, 166},  // 326 in all
    {48000, 96000,  20,   0,  40, 40},   // a first call of 20 or fewer produces nothing
    {96000, 48000,  20,   0,  40, 10},
    {44100, 48000,  20,   0,  40, 21},
    {44100, 48000,   1,   0,  21, 1},
};
// clang-format on

TEST(RunResampler, CountsOfAFirstCallAndTheFlush) {
    for (const auto& c : kCountCases) {
        SCOPED_TRACE(testing::Message()
                     << c.in_rate << " -> " << c.out_rate << ", " << c.first_call << " samples");
        Stream s(c.in_rate, c.out_rate, 2);
        const auto x = noise(2, c.first_call, 7, 1 << 30);
        ASSERT_EQ(s.feed(x, 0, c.first_call), 0);
        EXPECT_EQ(s.lastOutputs(), c.run_outputs);
        EXPECT_EQ(s.converter->work_block.count, c.held_after_run);
        ASSERT_EQ(s.finish(0), 0);
        EXPECT_EQ(s.lastOutputs(), c.flush_outputs);
        EXPECT_EQ(s.converter->work_block.count, 0u);
        EXPECT_EQ(s.out[0].size(), uint64_t{c.first_call} * c.out_rate / c.in_rate);
        EXPECT_EQ(s.out[1],
                  refStream(x[1], c.in_rate, c.out_rate, refFilter(c.in_rate, c.out_rate)));
    }
}

// The output of a whole stream equals the reference arithmetic sample for sample, however the
// input is cut into calls; every run makes every whole period of outputs its input covers, ends
// on an input boundary and keeps exactly the input its outputs have not passed.
struct SplitCase {
    uint32_t in_rate, out_rate;
    size_t samples;
    size_t max_call;
};
// clang-format off
const SplitCase kSplitCases[] = {
    {44100, 48000,   6000,  700},
    {48000, 44100,   6000,  700},
    {48000, 96000,   3000,  300},
    {96000, 48000,   3000,  300},
    {32000, 48000,   3000,  200},
    { 8000, 44100,   2000,  150},
    {44100,  8000,   8000, 2000},
    {48000, 47999, 110000, 9000},
    {47999, 48000, 110000, 9000},
};
// clang-format on

TEST(RunResampler, OutputDoesNotDependOnCallSizes) {
    for (const auto& c : kSplitCases) {
        SCOPED_TRACE(testing::Message() << c.in_rate << " -> " << c.out_rate);
        const auto x = noise(2, c.samples, c.in_rate ^ c.out_rate, 1 << 30);
        const std::vector<double> h = refFilter(c.in_rate, c.out_rate);
        const Samples want0 = refStream(x[0], c.in_rate, c.out_rate, h);
        const Samples want1 = refStream(x[1], c.in_rate, c.out_rate, h);
        ASSERT_EQ(want0.size(), uint64_t{c.samples} * c.out_rate / c.in_rate);
        for (uint64_t seed = 0; seed < 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "split seed " << seed);
            std::mt19937_64 rng(seed);
            Stream s(c.in_rate, c.out_rate, 2);
            const uint32_t up = s.converter->resampler.rs_up;
            const uint32_t down = s.converter->resampler.rs_down;
            size_t fed = 0;
            uint64_t produced = 0;
            while (fed < c.samples) {
                // seed 0 feeds everything at once; the others cut at random, empty calls included
                size_t n = seed == 0 ? c.samples : rng() % (c.max_call + 1);
                n = std::min(n, c.samples - fed);
                const uint32_t held = s.converter->work_block.count;
                ASSERT_EQ(s.feed(x, fed, n), 0);
                fed += n;
                const uint32_t outputs = s.lastOutputs();
                ASSERT_EQ(outputs % up, 0u);
                produced += outputs;
                const uint32_t left = s.converter->work_block.count;
                ASSERT_EQ(uint64_t{held} + n - left, uint64_t{outputs} / up * down);
                if (outputs != 0) {
                    ASSERT_GT(left, 40u);
                }
                // every whole period of outputs the held input covers has been made
                const uint32_t taps = s.converter->resampler.rs_taps;
                ASSERT_LT(uint64_t{up} * left, taps + uint64_t{up} * down);
                // what is held is the tail of the primed input
                for (size_t ch = 0; ch < 2; ++ch) {
                    Samples primed(20, 0);
                    primed.insert(primed.end(), x[ch].begin(), x[ch].begin() + fed);
                    ASSERT_TRUE(std::equal(primed.end() - left, primed.end(),
                                           s.converter->work_block.data[ch]));
                }
            }
            ASSERT_EQ(s.finish(0), 0);
            EXPECT_EQ(produced + s.lastOutputs(), want0.size());
            EXPECT_EQ(s.out[0], want0);
            EXPECT_EQ(s.out[1], want1);
        }
    }
}

TEST(FlushResampler, DiscardDropsTheHeldInput) {
    Stream s(48000, 96000);
    const auto x = noise(1, 100, 3, 1 << 30);
    ASSERT_EQ(s.feed(x, 0, 100), 0);
    const uint64_t requests = s.host.allocator.requests;
    ASSERT_EQ(s.finish(1), 0);
    EXPECT_EQ(s.lastOutputs(), 0u);
    EXPECT_EQ(s.converter->work_block.count, 0u);
    EXPECT_EQ(s.host.allocator.requests, requests);
}

TEST(FlushResampler, NothingBeyondThePrimingGivesNoOutput) {
    Stream s(44100, 48000);
    ASSERT_EQ(s.finish(0), 0);
    EXPECT_EQ(s.lastOutputs(), 0u);
    EXPECT_EQ(s.converter->work_block.count, 0u);
    // An empty work block: nothing to do.
    ASSERT_EQ(s.finish(0), 0);
    EXPECT_EQ(s.lastOutputs(), 0u);
}

// Input fed after the end of a stream is not primed again; fewer than 20 samples are then too
// few for an output, and the flush must not take count - 20 around to a huge number.
TEST(FlushResampler, FewerThanHistoryAfterAnEndedStream) {
    for (uint32_t held : {1u, 5u, 19u}) {
        SCOPED_TRACE(held);
        Stream s(48000, 96000);
        ASSERT_EQ(s.finish(0), 0);
        const auto x = noise(1, held, 4, 1 << 30);
        s.append(x, 0, held);
        ASSERT_EQ(s.run(), 0);
        EXPECT_EQ(s.lastOutputs(), 0u);
        const uint64_t requests = s.host.allocator.requests;
        ASSERT_EQ(s.finish(0), 0);
        EXPECT_EQ(s.lastOutputs(), 0u);
        EXPECT_EQ(s.converter->work_block.count, 0u);
        EXPECT_EQ(s.host.allocator.requests, requests);
    }
}

// The flush grows every work-block array, not just the resampled channels: the decoder writes
// all input channels (more than the output has, in a downmix) behind the count, trusting the
// capacity for all eight arrays when input follows the end of a stream.
TEST(FlushResampler, GrowsAllEightWorkArrays) {
    Stream s(48000, 96000);                        // mono output
    s.append(noise(1, 180, 12, 1 << 30), 0, 180);  // 200 held: the primed arrays are full
    const size_t before = s.host.allocator.sizes.size();
    ASSERT_EQ(s.finish(0), 0);
    EXPECT_EQ(s.converter->work_block.capacity, 220u);
    const std::vector<uint64_t> sizes(s.host.allocator.sizes.begin() + before,
                                      s.host.allocator.sizes.end());
    // one resampled array of 360 samples, then eight work arrays of 220
    EXPECT_EQ(sizes, (std::vector<uint64_t>{360 * 4, 880, 880, 880, 880, 880, 880, 880, 880}));
}

TEST(EqualRates, RunAndFlushPassTheWorkBlockThrough) {
    Stream s(48000, 48000, 2);
    const auto x = noise(2, 5, 5, 1 << 30);
    s.append(x, 0, 5);
    audioconv::SampleBlock* block = nullptr;
    ASSERT_EQ(resample_test::run(*s.converter, &block), 0);
    EXPECT_EQ(block, &s.converter->work_block);
    EXPECT_EQ(s.converter->work_block.count, 5u);
    for (int32_t discard : {0, 1}) {
        block = nullptr;
        ASSERT_EQ(resample_test::flush(*s.converter, &block, discard), 0);
        EXPECT_EQ(block, &s.converter->work_block);
        EXPECT_EQ(s.converter->work_block.count, 5u);
        EXPECT_EQ(Samples(s.converter->work_block.data[1], s.converter->work_block.data[1] + 5),
                  x[1]);
    }
    EXPECT_EQ(s.converter->resampled_block.count, 0u);
    EXPECT_EQ(s.converter->resampled_block.capacity, 0u);
}

// A full-scale square wave overshoots after filtering: the peaks stop at the limits and never
// wrap to the other sign.
TEST(RunResampler, FullScaleSquareWaveSaturates) {
    for (const auto& [in, out] : {std::pair{44100u, 48000u}, std::pair{48000u, 96000u}}) {
        SCOPED_TRACE(testing::Message() << in << " -> " << out);
        Samples square(2000);
        for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 25) % 2 ? INT32_MIN : INT32_MAX;
        Stream s(in, out);
        ASSERT_EQ(s.feed({square}, 0, square.size()), 0);
        ASSERT_EQ(s.finish(0), 0);
        EXPECT_EQ(s.out[0], refStream(square, in, out, refFilter(in, out)));
        const auto highs = std::count(s.out[0].begin(), s.out[0].end(), INT32_MAX);
        const auto lows = std::count(s.out[0].begin(), s.out[0].end(), INT32_MIN);
        EXPECT_GT(highs, 20);
        EXPECT_GT(lows, 20);
        // after a high half-period of the input the output is high, after a low one low
        const uint32_t up = s.converter->resampler.rs_up, down = s.converter->resampler.rs_down;
        for (size_t k = 0; k < s.out[0].size(); ++k) {
            const uint64_t centre = k * down / up;
            if (centre % 25 < 5 || centre % 25 > 20) continue;  // near an edge
            EXPECT_EQ(s.out[0][k] > 0, square[centre] > 0) << k;
        }
    }
}

// The kernel on a filter with a single non-zero tap: clamping, then truncation toward zero.
TEST(ResampleChannel, ClampThenTruncateTowardZero) {
    struct Case {
        int32_t input;
        double tap;
        int32_t output;
    };
    const Case kCases[] = {
        {1, -2.7, -2},
        {1, 2.7, 2},
        {-1, 0.999, 0},
        {1 << 30, 4.0, INT32_MAX},
        {INT32_MIN, 1.0, INT32_MIN},
        {INT32_MIN, 2.0, INT32_MIN},
        {INT32_MAX, 1.0, INT32_MAX},
        {-3, 0.5, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.input << " * " << c.tap);
        std::vector<double> filter(41, 0.0);
        filter[20] = c.tap;
        Samples input(41, 12345);
        input[20] = c.input;
        int32_t output = 0;
        audioconv::resampleChannel({filter.data(), 1, 1, 41}, input.data(), &output, 1);
        EXPECT_EQ(output, c.output);
    }
}

// A 1 kHz sine comes out at the same frequency and amplitude, output k centred on input position
// k × M / L: no delay. A branch or priming that is off by one virtual sample shifts the phase by
// about 9e-4 of the amplitude, far above what the filter's ripple leaves.
TEST(RunResampler, SineKeepsFrequencyAmplitudeAndAlignment) {
    for (const auto& [in, out] : {std::pair{44100u, 48000u}, std::pair{48000u, 44100u}}) {
        SCOPED_TRACE(testing::Message() << in << " -> " << out);
        const double amplitude = 1 << 30;
        const double pi = 3.141592653589793;
        Samples x(in / 5);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<int32_t>(amplitude * std::sin(2 * pi * 1000.0 * i / in));
        Stream s(in, out);
        ASSERT_EQ(s.feed({x}, 0, x.size()), 0);
        ASSERT_EQ(s.finish(0), 0);
        ASSERT_EQ(s.out[0].size(), x.size() * out / in);
        double worst = 0;
        for (size_t k = 100; k + 100 < s.out[0].size(); ++k) {
            const double want = amplitude * std::sin(2 * pi * 1000.0 * k / out);
            worst = std::max(worst, std::abs(s.out[0][k] - want));
        }
        EXPECT_LT(worst / amplitude, 1e-4);
    }
}

// A failed grow of the resampled block: result 1, block not written, the input all kept; the
// next try produces exactly what an undisturbed stream produces.
TEST(RunResampler, GrowFailureKeepsTheInput) {
    const auto x = noise(2, 500, 9, 1 << 30);
    Stream calm(44100, 48000, 2);
    ASSERT_EQ(calm.feed(x, 0, 500), 0);
    for (uint64_t k = 1; k <= 2; ++k) {  // one array per channel
        SCOPED_TRACE(k);
        Stream s(44100, 48000, 2);
        s.append(x, 0, 500);
        s.host.allocator.fail_at = s.host.allocator.requests + k;
        audioconv::SampleBlock* block = &s.converter->resampled_block + 100;  // a marker
        audioconv::SampleBlock* const marker = block;
        EXPECT_EQ(resample_test::run(*s.converter, &block), 1);
        EXPECT_EQ(block, marker);
        EXPECT_EQ(s.converter->work_block.count, 520u);
        EXPECT_EQ(s.converter->resampled_block.count, 0u);
        EXPECT_EQ(
            Samples(s.converter->work_block.data[1] + 20, s.converter->work_block.data[1] + 520),
            x[1]);
        s.host.allocator.fail_at = 0;
        ASSERT_EQ(s.run(), 0);
        EXPECT_EQ(s.out, calm.out);
    }
}

// Each grow of the flush failing in turn: result 1 with the block already named, no count
// changed; a second flush then gives the undisturbed output.
TEST(FlushResampler, GrowFailureChangesNoCount) {
    const auto x = noise(2, 300, 11, 1 << 30);
    Stream calm(48000, 96000, 2);
    calm.append(x, 0, 300);  // 320 held, all arrays exactly full: the flush grows both blocks
    ASSERT_EQ(calm.finish(0), 0);
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE(k);
        Stream s(48000, 96000, 2);
        s.append(x, 0, 300);
        const uint64_t before = s.host.allocator.requests;
        s.host.allocator.fail_at = before + k;
        audioconv::SampleBlock* block = nullptr;
        const int r = resample_test::flush(*s.converter, &block, 0);
        EXPECT_EQ(block, &s.converter->resampled_block);
        if (r == 0) {
            EXPECT_EQ(k, 2u + 8u + 1u);  // two resampled arrays, eight work arrays
            break;
        }
        EXPECT_EQ(s.converter->work_block.count, 320u);
        EXPECT_EQ(s.converter->resampled_block.count, 0u);
        EXPECT_LE(s.converter->work_block.count, s.converter->work_block.capacity);
        s.host.allocator.fail_at = 0;
        ASSERT_EQ(s.finish(0), 0);
        EXPECT_EQ(s.out, calm.out);
        ASSERT_LT(k, 20u);
    }
}

// Work whose positions would pass 2^31 (L × held samples) is done in several runs over
// prefixes; the output is exactly that of the stream fed in small calls and of the reference.
TEST(RunResampler, LargeWorkIsSplitExactly) {
    struct Case {
        uint32_t in_rate, out_rate;
        size_t samples;
    };
    // L = 1000, M = 1999: more than 2^31 / 1000 samples in one run, worked in prefixes.
    // L = 100000, M = 99999: a single period already reaches past 2^32 on the virtual grid.
    const Case kCases[] = {{1999, 1000, 2300000}, {99999, 100000, 260000}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.in_rate << " -> " << c.out_rate);
        const auto x = noise(1, c.samples, 21, 1 << 30);
        const Samples want =
            refStream(x[0], c.in_rate, c.out_rate, refFilter(c.in_rate, c.out_rate));
        Stream whole(c.in_rate, c.out_rate);
        ASSERT_GE(uint64_t{whole.converter->resampler.rs_up} * (c.samples + 20), uint64_t{1} << 31);
        ASSERT_EQ(whole.feed(x, 0, c.samples), 0);
        EXPECT_GT(whole.lastOutputs(), 0u);
        ASSERT_EQ(whole.finish(0), 0);
        EXPECT_EQ(whole.out[0], want);

        Stream flushed(c.in_rate, c.out_rate);  // everything left to the flush
        flushed.append(x, 0, c.samples);
        ASSERT_EQ(flushed.finish(0), 0);
        EXPECT_EQ(flushed.out[0], want);

        Stream pieces(c.in_rate, c.out_rate);
        for (size_t fed = 0; fed < c.samples; fed += 20000)
            ASSERT_EQ(pieces.feed(x, fed, std::min<size_t>(20000, c.samples - fed)), 0);
        ASSERT_EQ(pieces.finish(0), 0);
        EXPECT_EQ(pieces.out[0], want);
    }
}

// The flush in pieces of whole periods: each piece starts on an input sample, the pieces give
// exactly the samples of the flush made at once, and the resampled block never holds more than
// one piece when every piece is taken before the next is made.
TEST(FlushResampler, PiecesGiveTheSamplesOfTheWholeFlush) {
    struct Case {
        uint32_t in_rate, out_rate;
        uint8_t channels;
        size_t samples;
        uint32_t most;  // outputs per piece at most
    };
    const Case kCases[] = {{44100, 48000, 2, 3000, 3 * 160 + 7},
                           {48000, 44100, 1, 2500, 147},
                           {1, 7919, 3, 45, 5 * 7919},
                           {48000, 96000, 1, 999, 1}};  // less than one period: one per piece
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.in_rate << " -> " << c.out_rate);
        const auto x = noise(c.channels, c.samples, 5, 1 << 30);
        Stream whole(c.in_rate, c.out_rate, c.channels);
        whole.append(x, 0, c.samples);
        ASSERT_EQ(whole.finish(0), 0);

        Stream pieces(c.in_rate, c.out_rate, c.channels);
        pieces.append(x, 0, c.samples);
        AudioConverter& conv = *pieces.converter;
        const audioconv::Resampler& rs = conv.resampler;
        audioconv::SampleBlock* block = nullptr;
        audioconv::FlushCursor cursor{};
        ASSERT_EQ(audioconv::beginFlush(rs, conv.callbacks, conv.work_block, conv.resampled_block,
                                        &block, 0, c.most, &cursor),
                  0);
        ASSERT_EQ(block, &conv.resampled_block);
        const uint32_t up = rs.rs_up;
        EXPECT_EQ(cursor.piece, c.most < up ? up : c.most - c.most % up);
        EXPECT_EQ(cursor.total, whole.out[0].size());
        std::vector<Samples> got(c.channels);
        while (cursor.done < cursor.total) {
            ASSERT_EQ(audioconv::flushPiece(rs, conv.callbacks, conv.work_block,
                                            conv.resampled_block, cursor),
                      0);
            const uint32_t n = block->count;
            EXPECT_TRUE(n == cursor.piece || cursor.done == cursor.total) << n;
            for (uint8_t ch = 0; ch < c.channels; ++ch)
                got[ch].insert(got[ch].end(), block->data[ch], block->data[ch] + n);
            block->count = 0;  // taken, as a delivery leaves it
        }
        EXPECT_EQ(conv.work_block.count, 0u);
        EXPECT_EQ(conv.resampled_block.capacity, cursor.piece);
        EXPECT_EQ(got, whole.out);
    }
}

// A fine ratio end to end: L = 60001 leaves about 21 × L outputs to the flush, more than the
// converter makes at once, so they go out in pieces; the bytes are those of the whole flush, and
// after creation no request is larger than one piece.
TEST(FlushResampler, FineRatioDeliversTheFlushInPieces) {
    const uint32_t out_rate = 60001;
    const size_t frames = 30;
    const auto x = noise(1, frames, 9, 1 << 30);
    Stream whole(1, out_rate);
    ASSERT_EQ(whole.feed(x, 0, frames), 0);
    ASSERT_EQ(whole.finish(0), 0);
    Samples want = whole.out[0];
    ASSERT_GT(want.size(), size_t{1} << 20);

    testing_host::Host host;
    AudioConverterSettings s = testing_host::makeSettings(1, 32, AUDIO_CONVERTER_PCM, 1, 1 << 16);
    s.out_sample_rate = out_rate;
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    const size_t created = host.allocator.sizes.size();
    testing_host::RecordingStream out;
    ASSERT_EQ(audioConverterInit(c, out.get()), 0);
    std::vector<uint8_t> bytes(frames * 4);
    std::memcpy(bytes.data(), x[0].data(), bytes.size());
    ASSERT_EQ(audioConverterPutBytes(c, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    ASSERT_EQ(audioConverterDone(c, 0), 0);
    audioConverterFree(c);
    ASSERT_EQ(out.bytes.size(), want.size() * 4);
    EXPECT_EQ(std::memcmp(out.bytes.data(), want.data(), out.bytes.size()), 0);
    const uint64_t piece = (uint64_t{1} << 20) / out_rate * out_rate;
    for (size_t i = created; i < host.allocator.sizes.size(); ++i)
        EXPECT_LE(host.allocator.sizes[i], piece * 4) << "request " << i;
}

}  // namespace
}  // namespace resample_test
