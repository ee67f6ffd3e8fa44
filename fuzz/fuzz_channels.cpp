// SPDX-License-Identifier: BSD-2-Clause
// Separate-channel input: valid settings from the fuzz bytes, then a fuzz-chosen sequence of
// audioConverterPutBytesOneChannel and audioConverterNoMoreDataInChannel calls (channels of the
// layout mostly, sometimes indices outside it, an interleaved call now and then), to one
// interleaved stream or to per-channel streams whose behaviour the bytes choose, and
// audioConverterDone.
//
// The output must equal that of each channel's whole input in one call (a prefix when a stream
// refused or stalled), and, where the input format makes interleaving a matter of copying
// bytes, that of the same audio fed interleaved.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "harness.h"

namespace {

using namespace fuzzing;

int32_t pickChannel(FuzzInput& in, uint32_t mask) {
    const uint8_t c = in.back();
    if (c == 255) return -1;
    if (c >= 240) return c - 240;  // 0 .. 14: inside or outside the layout, or above 7
    const unsigned n = popcount8(mask);
    unsigned wanted = c % n;
    for (unsigned k = 0; k < 8; ++k)
        if (inLayout(mask, k) && wanted-- == 0) return static_cast<int32_t>(k);
    return 0;
}

// Bytes of one sample in formats whose frames are the channels' samples side by side.
unsigned sampleBytes(const AudioConverterSettings& s) {
    switch (s.in_format) {
        case AUDIO_CONVERTER_PCM: return s.in_bits / 8u;
        case AUDIO_CONVERTER_PCM_BE: return s.in_bits == 16 ? 2u : 3u;
        case AUDIO_CONVERTER_FLOAT: return 4u;
        default: return 0;  // PCM_SPLIT groups samples; AES3 is refused in this mode
    }
}

const uint32_t kDefaultMasks[9] = {0, 0x01, 0x03, 0x07, 0x33, 0x37, 0x3F, 0xF7, 0xFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const Plan plan = choosePlan(in, InputKind::kAny, true);
    const AudioConverterSettings& s = plan.settings;
    const uint32_t given_mask = s.in_channel_mask;  // a copy: packed fields bind no references
    const uint32_t mask = given_mask != 0 ? given_mask : kDefaultMasks[s.in_channels];
    const uint8_t fail = in.back();  // an allocation to fail in a third run
    FuzzInput control = in.split(in.back() % (in.remaining() / 4 + 1));

    std::vector<Op> ops;
    while (!in.empty()) {
        const uint8_t b = in.back();
        if (b % 16 == 15) {
            ops.push_back(Op{Op::kEndChannel, pickChannel(in, mask), {}});
            continue;
        }
        const Op::Kind kind = b % 16 == 14 ? Op::kPut : Op::kPutChannel;
        const int32_t channel = pickChannel(in, mask);
        size_t length = b / 2;
        if (b >= 240) length = in.back16() % 4096u;
        ops.push_back(Op{kind, channel, in.front(length)});
    }

    const RunResult fuzzed = runPlan(plan, ops, &control);
    if (fail % 4 == 1) runPlan(plan, ops, nullptr, fail / 4);

    std::vector<Op> whole;
    uint64_t longest = 0;
    for (unsigned k = 0; k < 8; ++k) {
        const auto& bytes = fuzzed.channel_input[k];
        if (bytes.empty()) continue;
        whole.push_back(Op{Op::kPutChannel, static_cast<int32_t>(k), bytes});
        longest = std::max<uint64_t>(
            longest, audioConverterBytesToSamples(static_cast<uint32_t>(bytes.size()),
                                                  s.in_format, 1, s.in_bits));
    }
    const RunResult reference = runPlan(plan, whole, nullptr);
    compareRuns(fuzzed, reference);
    describe("channels", plan, fuzzed, reference);

    const uint64_t expected = expectedFrames(plan, longest);
    for (unsigned ch = 0; ch < 8; ++ch)
        if (reference.attached[ch] && !reference.trouble)
            FUZZ_REQUIRE(reference.frames[ch] == expected);

    // The same audio interleaved: frame i holds sample i of every channel in stream order,
    // silence for a channel that has run out.
    const unsigned width = sampleBytes(s);
    if (width != 0) {
        uint8_t order[8];
        for (unsigned k = 0, rank = 0; k < 8; ++k)
            order[k] = inLayout(mask, k) ? (s.use_custom_in_order ? s.in_order[k] : ++rank) : 0;
        const uint8_t silence = s.in_format == AUDIO_CONVERTER_PCM && s.in_bits == 8 ? 0x80 : 0;
        std::vector<uint8_t> interleaved(longest * s.in_channels * width, silence);
        for (unsigned k = 0; k < 8; ++k) {
            if (order[k] == 0) continue;
            const auto& bytes = fuzzed.channel_input[k];
            for (size_t i = 0; i * width < bytes.size(); ++i)
                std::copy_n(bytes.begin() + i * width, width,
                            interleaved.begin() + (i * s.in_channels + order[k] - 1) * width);
        }
        Plan as_interleaved = plan;
        as_interleaved.settings.separate_input = 0;
        compareRuns(runPlan(as_interleaved, {Op{Op::kPut, 0, interleaved}}, nullptr), reference);
    }
    return 0;
}
