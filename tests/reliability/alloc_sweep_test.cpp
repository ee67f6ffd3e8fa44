// SPDX-License-Identifier: BSD-2-Clause
// Allocation failure at every request: for each scenario (every format on each side, resampling
// on and off, interleaved and separate input, interleaved and per-channel output) the whole
// stream runs with the host's allocator failing at the k-th request, for every k until a run
// completes without a failure. Each run must not crash, leak, release twice or release a
// foreign pointer; every call in which an allocation failed must say so with 1 (creation with
// null); and the run that meets no failure must give exactly the output of an undisturbed run.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_converter.h"
#include "recording_host.h"

namespace {

using testing_host::Host;
using testing_host::makeSettings;
using testing_host::RecordingStream;

// scenarios() fills this aggregate by position, so the order of the fields matters: swapping two
// neighbours of the same type would still compile and silently change what each scenario tests.
struct Scenario {
    std::string name;
    uint8_t in_format, in_bits, in_channels;
    uint8_t out_format, out_bits, out_channels;
    uint32_t out_mask;
    uint32_t in_rate, out_rate;
    bool separate_in, separate_out;
};

// Has to be even and above 196, because the last separate-input piece is kFrames - 196 in unsigned
// arithmetic: 204 here, but a huge number if the total were smaller.
constexpr uint32_t kFrames = 400;

// A linear congruential step modulo 2^32. The byte comes from bits 16 to 23 because the lowest
// bits of such a generator repeat after very few steps. Equal seeds give equal bytes, which lets
// separate runs be compared.
uint8_t nextByte(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
}

// Audio of `frames` frames (per channel when channels is 1) in the format; AES3 in packets of
// 16 frames with valid headers.
std::vector<uint8_t> makeAudio(uint8_t format, uint8_t bits, uint8_t channels, uint32_t frames,
                               uint32_t seed) {
    std::vector<uint8_t> out;
    if (format != AUDIO_CONVERTER_AES3) {
        out.resize(audioConverterSamplesToBytes(frames, format, channels, bits));
        for (uint8_t& b : out) b = nextByte(seed);
        return out;
    }
    // Each sample takes 4 bits more than its depth: 2 channels of 24 bits make 2 x 28 / 8 = 7
    // bytes a frame.
    const uint32_t frame_bytes = channels * (bits + 4u) / 8u;
    for (uint32_t done = 0; done < frames; done += 16) {
        // The size field counts the payload without the 4 header bytes. A full stereo 24-bit
        // packet has 16 x 7 = 112, written high byte first as 0x00 0x70, then 0x00 for one channel
        // pair and 0x20 for the depth. 400 frames give 25 such packets of 116 bytes.
        const uint32_t payload = std::min(16u, frames - done) * frame_bytes;
        out.push_back(static_cast<uint8_t>(payload >> 8));
        out.push_back(static_cast<uint8_t>(payload));
        out.push_back(static_cast<uint8_t>((channels / 2 - 1) << 6));
        out.push_back(static_cast<uint8_t>((bits - 16) / 4 << 4));
        for (uint32_t i = 0; i < payload; ++i) out.push_back(nextByte(seed));
    }
    return out;
}

// When creation returns null, created stays false and out stays empty. Otherwise out has one entry
// per attached stream, in channel order.
struct Outcome {
    bool created = false;
    std::vector<std::vector<uint8_t>> out;
};

// Runs the scenario's whole stream on the host. A call during which the allocator refused a
// request must fail.
Outcome runScenario(const Scenario& sc, Host& host) {
    // makeSettings gets the input side and the chunk limit of 1024 bytes. The output fields are
    // then overwritten one by one, since they may differ from the input.
    AudioConverterSettings s = makeSettings(sc.in_channels, sc.in_bits, sc.in_format, sc.in_rate,
                                            1024);
    s.out_format = sc.out_format;
    s.out_bits = sc.out_bits;
    s.out_channels = sc.out_channels;
    s.out_channel_mask = sc.out_mask;
    s.out_sample_rate = sc.out_rate;
    s.separate_input = sc.separate_in ? 1 : 0;
    s.separate_output = sc.separate_out ? 1 : 0;

    const auto& a = host.allocator;
    // Tells whether a request made after the count `from` was refused. With a single failure,
    // request fail_at must lie beyond `from`: for fail_at 12, a call that takes the count from 10
    // to 15 met it, and the next one, starting at 15, did not. With fail_after, one new request is
    // enough once the count has reached fail_at. The allocator is held by reference so that the
    // current count is read.
    auto refusedSince = [&a](uint64_t from) {
        if (a.fail_at == 0 || a.requests < a.fail_at) return false;
        return a.fail_after ? a.requests > from : a.fail_at > from;
    };

    Outcome outcome;
    uint64_t from = a.requests;
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    if (refusedSince(from)) {
        EXPECT_EQ(c, nullptr) << "creation met a refused allocation but returned an instance";
    } else {
        EXPECT_NE(c, nullptr);
    }
    if (c == nullptr) return outcome;
    outcome.created = true;

    // These outlive the converter, which holds pointers to them until it is freed below.
    RecordingStream streams[8];
    const unsigned stream_count = sc.separate_out ? sc.out_channels : 1;
    for (unsigned ch = 0; ch < stream_count; ++ch) {
        const int r =
            sc.separate_out
                ? audioConverterInitChannel(c, streams[ch].get(), static_cast<int32_t>(ch))
                : audioConverterInit(c, streams[ch].get());
        // Attaching a stream has to succeed in failing runs too; it is not covered by the refusal
        // check.
        EXPECT_EQ(r, 0);
    }

    // The calls are collected first and run afterwards, so a single loop applies the same check to
    // both kinds of input and to the final call.
    std::vector<std::pair<std::string, std::function<int()>>> calls;
    std::vector<uint8_t> input;  // interleaved input; the calls point into it
    const uint32_t pieces[] = {2, 30, 100, 64, kFrames - 196};  // even: whole pairs
    if (sc.separate_in) {
        std::vector<std::vector<uint8_t>> channel(sc.in_channels);
        for (unsigned ch = 0; ch < sc.in_channels; ++ch)
            channel[ch] = makeAudio(sc.in_format, sc.in_bits, 1, kFrames, 7 + ch);
        uint32_t at = 0;
        for (uint32_t piece : pieces) {
            // Every channel gets its part of a piece before the next piece starts, so the channels
            // are never more than one piece apart.
            for (unsigned ch = 0; ch < sc.in_channels; ++ch) {
                const uint32_t begin =
                    audioConverterSamplesToBytes(at, sc.in_format, 1, sc.in_bits);
                const uint32_t end =
                    audioConverterSamplesToBytes(at + piece, sc.in_format, 1, sc.in_bits);
                std::vector<uint8_t> bytes(channel[ch].begin() + begin, channel[ch].begin() + end);
                // The closure owns a copy of the bytes, because the channel vectors are gone by
                // the time it runs.
                calls.emplace_back("channel " + std::to_string(ch) + " at " + std::to_string(at),
                                   [c, bytes, ch] {
                                       return audioConverterPutBytesOneChannel(
                                           c, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           static_cast<uint8_t>(ch));
                                   });
            }
            at += piece;
        }
    } else {
        input = makeAudio(sc.in_format, sc.in_bits, sc.in_channels, kFrames, 3);
        // Cut at byte positions that leave partial frames (and AES3 packets) to carry.
        const size_t cuts[] = {0, 1, 39, 400, 777, 1500, input.size()};
        for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
            // Short inputs clamp the later cuts: PCM8 stereo is 800 bytes, so the fifth piece runs
            // from 777 to 800 and the sixth is empty and skipped.
            const size_t begin = std::min(cuts[i], input.size());
            const size_t end = std::min(cuts[i + 1], input.size());
            if (begin == end) continue;
            const uint8_t* bytes = input.data() + begin;
            const uint32_t length = static_cast<uint32_t>(end - begin);
            // Only the pointer is captured, so `input` must not be resized or reassigned after
            // this point.
            calls.emplace_back("bytes at " + std::to_string(begin), [c, bytes, length] {
                return audioConverterPutBytes(c, bytes, length);
            });
        }
    }
    calls.emplace_back("done", [c] { return audioConverterDone(c, 0); });

    // The loop goes on after a failed call, so the remaining calls and the free also run on a
    // converter that has already met a refusal.
    for (const auto& [what, call] : calls) {
        from = a.requests;
        const int r = call();
        EXPECT_TRUE(r == 0 || r == 1);
        if (refusedSince(from)) {
            EXPECT_EQ(r, 1) << what << " met a refused allocation of "
                            << a.sizes[a.fail_at - 1] << " bytes";
        }
    }
    audioConverterFree(c);
    for (unsigned ch = 0; ch < stream_count; ++ch) {
        EXPECT_FALSE(streams[ch].overflow);
        outcome.out.push_back(streams[ch].bytes);
    }
    return outcome;
}

std::vector<Scenario> scenarios() {
    struct Depth {
        uint8_t format, bits;
        const char* name;
    };
    const Depth depths[] = {
        {AUDIO_CONVERTER_PCM, 16, "PCM16"},      {AUDIO_CONVERTER_PCM, 8, "PCM8"},
        {AUDIO_CONVERTER_PCM_SPLIT, 20, "SPLIT20"}, {AUDIO_CONVERTER_PCM_BE, 20, "BE20"},
        {AUDIO_CONVERTER_AES3, 24, "AES3_24"},   {AUDIO_CONVERTER_FLOAT, 32, "FLOAT"},
    };
    const uint32_t rates[][2] = {{48000, 48000}, {48000, 96000}, {44100, 48000}};
    std::vector<Scenario> out;
    const size_t n = std::size(depths);
    for (size_t i = 0; i < n; ++i) {
        const Depth& in = depths[i];
        // Pairing each format with the next one, wrapping at the end, puts every format once on
        // each side without testing all combinations.
        const Depth& o = depths[(i + 1) % n];
        for (int r = 0; r < 2; ++r) {
            // The first round keeps 48000. The second resamples 44100 to 48000 for even i and
            // 48000 to 96000 for odd i.
            const uint32_t* rate = rates[r == 1 && i % 2 == 0 ? 2 : r];
            for (int mode = 0; mode < 4; ++mode) {
                const bool sep_in = (mode & 1) != 0, sep_out = (mode & 2) != 0;
                // AES3 packets carry channels in pairs, so a single channel cannot form one; the
                // same holds for per-channel output below.
                if (sep_in && in.format == AUDIO_CONVERTER_AES3) continue;
                if (sep_out && o.format == AUDIO_CONVERTER_AES3) continue;
                out.push_back({std::string(in.name) + "_to_" + o.name + "_" +
                                   std::to_string(rate[0]) + "_" + std::to_string(rate[1]) +
                                   (sep_in ? "_separate_in" : "") + (sep_out ? "_per_channel" : ""),
                               in.format, in.bits, 2, o.format, o.bits, 2, 0, rate[0], rate[1],
                               sep_in, sep_out});
            }
        }
    }
    // Matrix mixing up and down, with and without resampling.
    out.push_back({"PCM24_stereo_to_5_1", AUDIO_CONVERTER_PCM, 24, 2, AUDIO_CONVERTER_PCM, 24, 6,
                   0x3F, 48000, 48000, false, true});
    out.push_back({"FLOAT_5_1_to_stereo_96000", AUDIO_CONVERTER_FLOAT, 32, 6, AUDIO_CONVERTER_PCM,
                   16, 2, 0x03, 48000, 96000, true, false});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario.
void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

class AllocationSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(AllocationSweep, EveryFailingRequestIsReportedAndLeavesNothingBehind) {
    const Scenario& sc = GetParam();
    Host undisturbed_host;
    const Outcome undisturbed = runScenario(sc, undisturbed_host);
    // Fatal checks, since comparing against an empty reference would prove nothing.
    ASSERT_TRUE(undisturbed.created);
    for (const auto& bytes : undisturbed.out) ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(undisturbed_host.allocator.live.empty());

    // First only request k is refused and later ones succeed again, then everything from k on is
    // refused.
    for (bool fail_after : {false, true}) {
        for (uint64_t k = 1;; ++k) {
            SCOPED_TRACE(::testing::Message() << "allocation " << k << " fails"
                                              << (fail_after ? ", and every later one" : ""));
            // A new host for each k restarts the request count and the list of live blocks.
            Host host;
            host.allocator.fail_at = k;
            host.allocator.fail_after = fail_after;
            const Outcome outcome = runScenario(sc, host);
            EXPECT_TRUE(host.allocator.live.empty()) << host.allocator.live.size() << " leaked";
            EXPECT_FALSE(host.allocator.foreign_release);
            // Request k was never made, so nothing was refused. If a full run makes 40 requests, k
            // = 1 to 40 each refuse one and k = 41 ends the sweep.
            if (host.allocator.requests < k) {
                EXPECT_EQ(outcome.out, undisturbed.out);
                break;
            }
            ASSERT_LT(k, 5000u) << "no run completes";
            // Stops at the first bad k, whose trace names it, instead of repeating similar
            // failures for later ones.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// GoogleTest requires unique names made of letters, digits and underscores, so the formats, rates
// and mode are joined with underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, AllocationSweep, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
