// SPDX-License-Identifier: BSD-2-Clause
// Interleaved input: valid settings chosen from the fuzz bytes (every format but AES3 on the
// input side, every format, depth and layout on the output side, a few rates), then the rest
// of the bytes fed through audioConverterPutBytes in fuzz-chosen splits to bufstreams whose
// available bytes and refusals the bytes also choose, and audioConverterDone.
//
// The output must equal that of the same bytes in one call to generous streams (a prefix of it
// when a stream refused or stalled), hold the number of frames the rates imply, and, when the
// output side equals the input side, be the input itself.
#include <cstdint>
#include <vector>

#include "harness.h"

namespace {

using namespace fuzzing;

// The bytes an unchanged conversion gives back for `input`: its whole frames, with the unused
// top nibble of 20-bit PCM_BE samples replaced by the sign extension the encoder writes.
std::vector<uint8_t> identityOutput(const AudioConverterSettings& s, std::vector<uint8_t> input) {
    const uint32_t frames = audioConverterBytesToSamples(static_cast<uint32_t>(input.size()),
                                                         s.in_format, s.in_channels, s.in_bits);
    input.resize(audioConverterSamplesToBytes(frames, s.in_format, s.in_channels, s.in_bits));
    if (s.in_format == AUDIO_CONVERTER_PCM_BE && s.in_bits == 20)
        for (size_t i = 0; i < input.size(); i += 3)
            input[i] = static_cast<uint8_t>((input[i] & 0x0F) | ((input[i] & 0x08) ? 0xF0 : 0));
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const Plan plan = choosePlan(in, InputKind::kNoAes3, false);
    const uint8_t fail = in.back();  // an allocation to fail in a third run
    FuzzInput control = in.split(in.back() % (in.remaining() / 4 + 1));

    std::vector<Op> ops;
    std::vector<uint8_t> all;
    while (!in.empty()) {
        const uint8_t b = in.back();
        size_t length = b;
        if (b >= 224)
            length = in.back16();
        else if (b >= 128)
            length = in.back16() % 2048u;
        Op op{Op::kPut, 0, in.front(length)};
        all.insert(all.end(), op.data.begin(), op.data.end());
        ops.push_back(std::move(op));
    }

    const RunResult fuzzed = runPlan(plan, ops, &control);
    if (fail % 4 == 1) runPlan(plan, ops, nullptr, fail / 4);
    const RunResult reference = runPlan(plan, {Op{Op::kPut, 0, all}}, nullptr);
    compareRuns(fuzzed, reference);
    describe("interleaved", plan, fuzzed, reference);
    if (all.size() <= 256) {
        std::vector<Op> bytewise;
        for (uint8_t byte : all) bytewise.push_back(Op{Op::kPut, 0, {byte}});
        compareRuns(runPlan(plan, bytewise, nullptr), reference);
    }

    const uint64_t expected = expectedFrames(plan, reference.input_frames);
    for (unsigned ch = 0; ch < 8; ++ch)
        if (reference.attached[ch] && !reference.trouble)
            FUZZ_REQUIRE(reference.frames[ch] == expected);

    // Per-channel streams carry the channels of the interleaved output, where samples lie side
    // by side in whole bytes.
    const AudioConverterSettings& s = plan.settings;
    const uint8_t out_format = s.out_format != 0 ? s.out_format : s.in_format;
    const uint8_t out_bits = s.out_bits != 0 ? s.out_bits : s.in_bits;
    const uint8_t out_channels = s.out_channels != 0 ? s.out_channels : s.in_channels;
    const unsigned width = out_format == AUDIO_CONVERTER_PCM      ? out_bits / 8u
                           : out_format == AUDIO_CONVERTER_PCM_BE ? (out_bits == 16 ? 2u : 3u)
                           : out_format == AUDIO_CONVERTER_FLOAT  ? 4u
                                                                  : 0u;
    if (width != 0 && !reference.trouble && reference.stream_channels == 1 && out_channels > 1) {
        Plan joined = plan;
        joined.per_channel_out = false;
        joined.settings.separate_output = 0;
        const RunResult together = runPlan(joined, {Op{Op::kPut, 0, all}}, nullptr);
        const std::vector<uint8_t>& frames = together.out[0];
        for (unsigned ch = 0; ch < out_channels; ++ch) {
            if (!reference.attached[ch]) continue;
            std::vector<uint8_t> channel;
            for (size_t at = ch * width; at + width <= frames.size(); at += out_channels * width)
                channel.insert(channel.end(), frames.begin() + at, frames.begin() + at + width);
            FUZZ_REQUIRE(reference.out[ch] == channel);
        }
    }

    if (plan.identity && !reference.trouble && reference.attached[0] &&
        reference.stream_channels == s.in_channels &&
        s.in_format != AUDIO_CONVERTER_FLOAT)
        FUZZ_REQUIRE(reference.out[0] == identityOutput(s, all));
    return 0;
}
