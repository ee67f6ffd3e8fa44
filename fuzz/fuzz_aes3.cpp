// SPDX-License-Identifier: BSD-2-Clause
// AES3 input: packets built from the fuzz bytes (valid headers with fitting, random or zero
// payload sizes, random headers, headers with one wrong field, loose bytes), split into calls of
// audioConverterPutBytes at fuzz-chosen places, converted to any output.
//
// A model of the packet walk (headers, payload budgets, frames split across calls, a bad header
// dropping the rest of its call) tells which frames are decoded and which calls must report
// "Cannot convert data: invalid AES3 packet header". The output must equal that of the decoded
// frames rewrapped into valid packets and fed in one call, hold the number of frames the rates
// imply, and, when the output side equals the input side, be the frames themselves with the
// auxiliary bits as the encoder writes them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "harness.h"

namespace {

using namespace fuzzing;

struct PacketWalk {
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint32_t frame_bytes = 0;
    int64_t left = 0;  // payload bytes of the current packet not yet decoded
    std::vector<uint8_t> carry;
    std::vector<uint8_t> frames;  // the bytes of every frame decoded, in order

    bool headerOk(const uint8_t* h) const {
        return (h[2] >> 6) == aes3ChannelCode(channels) &&
               ((h[3] >> 4) & 3) == aes3SizeCode(bits) &&
               (h[3] & 0x0F) == 0;
    }

    // One data call; true when it meets a bad header.
    bool feed(const std::vector<uint8_t>& data) {
        std::vector<uint8_t> buf = carry;
        buf.insert(buf.end(), data.begin(), data.end());
        size_t pos = 0;
        bool bad = false;
        while (pos < buf.size()) {
            if (left <= 0) {
                if (buf.size() - pos < 4) break;
                if (!headerOk(&buf[pos])) {
                    bad = true;  // the header and the rest of the call are dropped
                    pos = buf.size();
                    left = 0;
                    break;
                }
                left = (int64_t{buf[pos]} << 8) | buf[pos + 1];
                pos += 4;
                if (left == 0) continue;  // an empty packet: the next header follows
            }
            if (buf.size() - pos < frame_bytes) break;
            frames.insert(frames.end(), buf.begin() + pos, buf.begin() + pos + frame_bytes);
            pos += frame_bytes;
            left -= frame_bytes;
        }
        carry.assign(buf.begin() + pos, buf.end());
        return bad;
    }
};

void appendHeader(std::vector<uint8_t>& out, uint32_t size, uint8_t b2, uint8_t b3) {
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(b2);
    out.push_back(b3);
}

// The frames with their auxiliary bits as the encoder writes them: 1, 0, 0, 0 after each value.
std::vector<uint8_t> withEncoderAux(std::vector<uint8_t> frames, uint32_t bits) {
    const uint32_t pair_bits = 2 * (bits + 4);
    const uint32_t pair_bytes = pair_bits / 8;
    for (size_t p = 0; p + pair_bytes <= frames.size(); p += pair_bytes) {
        for (uint32_t start : {bits, 2 * bits + 4}) {
            for (uint32_t j = 0; j < 4; ++j) {
                const uint32_t bit = start + j;
                uint8_t& byte = frames[p + bit / 8];
                const uint8_t m = static_cast<uint8_t>(0x80u >> (bit % 8));
                byte = static_cast<uint8_t>(j == 0 ? (byte | m) : (byte & ~m));
            }
        }
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const Plan plan = choosePlan(in, InputKind::kAes3Only, false);
    const AudioConverterSettings& s = plan.settings;
    const uint32_t frame_bytes = aes3FrameBytes(s.in_channels, s.in_bits);
    const uint8_t channel_code = static_cast<uint8_t>(aes3ChannelCode(s.in_channels) << 6);
    const uint8_t size_code = static_cast<uint8_t>(aes3SizeCode(s.in_bits) << 4);
    FuzzInput control = in.split(in.back() % (in.remaining() / 4 + 1));
    FuzzInput splits = in.split(in.back() % (in.remaining() / 4 + 1));

    std::vector<uint8_t> stream;
    for (int packets = 0; !in.empty() && packets < 64; ++packets) {
        const uint8_t kind = in.back();
        std::vector<uint8_t> payload;
        if (kind < 176) {
            uint32_t frames = in.back() % 33u;
            uint32_t announced = frames * frame_bytes;
            if (kind % 8 == 0) announced = in.back16();
            if (kind % 16 == 1) announced = frames = 0;
            const uint8_t ident = (kind & 0x20) != 0 ? (in.back() & 0x3F) : 0;  // not examined
            appendHeader(stream, announced, static_cast<uint8_t>(channel_code | ident), size_code);
            payload = in.front(frames * frame_bytes);
        } else if (kind < 208) {
            payload = in.front(4 + in.back() % 64u);  // a random header and what follows it
        } else if (kind < 232) {
            uint8_t b2 = channel_code, b3 = size_code;
            const uint8_t which = in.back();
            if (which % 3 == 0) b2 = static_cast<uint8_t>(b2 ^ 0x40);
            if (which % 3 == 1) b3 = static_cast<uint8_t>(b3 ^ 0x30);
            if (which % 3 == 2) b3 = static_cast<uint8_t>(b3 | (1 + which % 15));
            const uint32_t frames = in.back() % 8u;
            appendHeader(stream, frames * frame_bytes, b2, b3);
            payload = in.front(frames * frame_bytes);
        } else {
            payload = in.front(in.back() % 16u);  // loose bytes out of step with the frames
        }
        stream.insert(stream.end(), payload.begin(), payload.end());
    }

    std::vector<Op> ops;
    for (size_t pos = 0; pos < stream.size();) {
        size_t length = stream.size() - pos;
        if (!splits.empty()) {
            const uint8_t b = splits.back();
            length = std::min<size_t>(length, b < 200 ? b : splits.back16());
        }
        ops.push_back(Op{Op::kPut, 0, {stream.begin() + pos, stream.begin() + pos + length}});
        pos += length;
    }

    PacketWalk walk;
    walk.channels = s.in_channels;
    walk.bits = s.in_bits;
    walk.frame_bytes = frame_bytes;
    std::vector<uint8_t> bad_calls;
    for (const Op& op : ops) bad_calls.push_back(walk.feed(op.data) ? 1 : 0);

    const RunResult fuzzed = runPlan(plan, ops, &control);
    FUZZ_REQUIRE(fuzzed.call_bad == bad_calls);

    // The decoded frames in valid packets, in one call.
    std::vector<uint8_t> clean;
    const size_t per_packet = 65535 / frame_bytes * frame_bytes;
    for (size_t pos = 0; pos < walk.frames.size(); pos += per_packet) {
        const size_t n = std::min(per_packet, walk.frames.size() - pos);
        appendHeader(clean, static_cast<uint32_t>(n), channel_code, size_code);
        clean.insert(clean.end(), walk.frames.begin() + pos, walk.frames.begin() + pos + n);
    }
    const RunResult reference = runPlan(plan, {Op{Op::kPut, 0, clean}}, nullptr);
    FUZZ_REQUIRE(!reference.bad_header);
    compareRuns(fuzzed, reference);
    describe("aes3", plan, fuzzed, reference);

    const uint64_t expected = expectedFrames(plan, walk.frames.size() / frame_bytes);
    for (unsigned ch = 0; ch < 8; ++ch)
        if (reference.attached[ch] && !reference.trouble)
            FUZZ_REQUIRE(reference.frames[ch] == expected);

    if (plan.identity && !reference.trouble && reference.attached[0] &&
        reference.stream_channels == s.in_channels)
        FUZZ_REQUIRE(reference.out[0] == withEncoderAux(walk.frames, s.in_bits));
    return 0;
}
