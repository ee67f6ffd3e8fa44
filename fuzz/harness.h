// SPDX-License-Identifier: BSD-2-Clause
// Shared pieces of the fuzz targets: a reader over the fuzz bytes, a checking host (allocator,
// message sink) and a checking bufstream, a settings chooser, and a driver that runs one stream
// through the exported calls and collects what every output stream received.
//
// The targets check invariants, not only crashes: no stream is written beyond what it lent, every
// commit agrees with the exported size functions, the turn order is reserve, available, commit,
// send_info, and a stream's output does not depend on how its input was split into calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio_converter.h"

namespace fuzzing {

// Ends the run with a message; libFuzzer reports the abort as a finding.
[[noreturn]] void fail(const char* file, int line, const char* what);
#define FUZZ_REQUIRE(cond)                                          \
    do {                                                            \
        if (!(cond)) ::fuzzing::fail(__FILE__, __LINE__, #cond);    \
    } while (0)

// Fuzz bytes: control values are taken from the end, stream data from the front, so the two
// never overlap. Reads past the bytes that are left give 0 (control) or fewer bytes (data).
class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), begin_(0), end_(size) {}
    uint8_t back();
    uint16_t back16();
    uint32_t back32();
    std::vector<uint8_t> front(size_t n);
    // Cuts the last n bytes off as an input of their own (for the streams' behaviour).
    FuzzInput split(size_t n);
    size_t remaining() const { return end_ - begin_; }
    bool empty() const { return begin_ == end_; }

  private:
    const uint8_t* data_;
    size_t begin_;
    size_t end_;
};

// The host: an allocator that checks every release, can fail at the k-th request and refuses
// single requests above a limit, and a message sink that keeps the formats.
struct Heap {
    Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap();

    AudioConverterCallbacks callbacks{};
    std::unordered_map<void*, uint64_t> live;
    uint64_t requests = 0;
    uint64_t fail_at = 0;             // 1-based request that fails; 0 never
    uint64_t limit = 64u << 20;       // larger requests are refused
    uint64_t refused = 0;             // requests answered with null
    uint64_t live_bytes = 0;
    uint64_t peak_bytes = 0;
    bool foreign_release = false;     // a pointer released that was not live
    std::vector<std::string> messages;
};

// A bufstream that checks every call made on it. Its first member is the library's record.
struct Stream {
    Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream();

    AudioConverterBufstream record{};

    // What the commits must agree with: the output format and depth, the channels of this
    // stream (all output channels, or 1 in per-channel mode) and the bytes of one turn at most.
    uint8_t format = 0;
    uint8_t channels = 0;
    uint8_t bits = 0;
    uint32_t turn_limit = 0;
    uint32_t frame_size = 0;  // out_frame_size: no turn can use more, so no area is larger

    // Behaviour: null control lends the whole reservation every time; otherwise each
    // reservation takes one control byte that may shrink the area or refuse it.
    FuzzInput* control = nullptr;

    // Received: the bytes committed (for AES3 the payloads, headers checked and stripped).
    std::vector<uint8_t> bytes;
    uint64_t frames = 0;
    uint64_t refusals = 0;
    uint64_t stalls = 0;  // turns left after available_bytes without a commit

    // Ends the turn bookkeeping after an exported call returned.
    void endOfCall();

    enum class Phase { kIdle, kReserved, kAsked, kCommitted };
    Phase phase = Phase::kIdle;
    uint8_t* area = nullptr;
    uint32_t lent = 0;
    uint32_t reserved = 0;
    uint32_t last_commit = 0;
};

// Speaker positions 0..7 present in a mask.
inline bool inLayout(uint32_t mask, unsigned position) { return ((mask >> position) & 1u) != 0; }
unsigned popcount8(uint32_t mask);

// Which input formats the chooser may pick.
enum class InputKind { kNoAes3, kAny, kAes3Only };

// Everything one stream needs besides its input: a valid record, the output streams to attach
// and the argument of audioConverterDone.
struct Plan {
    AudioConverterSettings settings{};  // completed: no zero fields that take defaults
    bool identity = false;              // output side equals input side, no mixing, equal rates
    bool per_channel_out = false;       // attach with audioConverterInitChannel
    uint8_t attach = 1;                 // per-channel mode: bit ch asks for a stream at ch
    int32_t discard = 0;
};

// Picks valid settings from control bytes. separate_input is as given; everything else is
// chosen.
Plan choosePlan(FuzzInput& in, InputKind kind, bool separate_input);

// One exported data call.
struct Op {
    enum Kind : uint8_t { kPut, kPutChannel, kEndChannel } kind = kPut;
    int32_t channel = 0;
    std::vector<uint8_t> data;
};

// What a run delivered and how it went.
struct RunResult {
    std::array<std::vector<uint8_t>, 8> out;
    std::array<uint64_t, 8> frames{};
    std::array<bool, 8> attached{};
    uint8_t stream_channels = 0;  // channels per stream: out_channels, or 1 in per-channel mode
    bool created = true;
    bool trouble = false;         // a stream refused or stalled, or none is attached
    bool done_trouble = false;    // ... during audioConverterDone
    int32_t discard = 0;
    bool bad_header = false;      // a data call met an invalid AES3 header
    std::vector<uint8_t> call_bad;  // per op: it reported an invalid AES3 header
    // Separate-channel input: what each input channel was given, in whole samples.
    std::array<std::vector<uint8_t>, 8> channel_input;
    uint64_t input_frames = 0;    // interleaved input: whole frames fed in all
};

// Runs the plan's stream: creation, attaching, every op, audioConverterDone, release. Checks the
// result of every call against what the settings and the streams' behaviour imply, and that
// the instance gave back everything it allocated. control, when not null, drives the streams.
// With fail_at, the fail_at-th allocation fails: creation then returns null, or the call that
// met it returns 1; nothing may leak or crash, and the output is not compared.
RunResult runPlan(const Plan& plan, const std::vector<Op>& ops, FuzzInput* control,
                  uint64_t fail_at = 0);

// The number of frames a stream of `frames` input frames yields at the plan's rates.
uint64_t expectedFrames(const Plan& plan, uint64_t frames);

// Compares a run under fuzz-chosen splits and streams with a reference run of the same input:
// equal when the run had no trouble, or when its trouble ended before audioConverterDone, which
// then delivered everything that was kept back (discard 0); otherwise a prefix of the reference
// on every stream.
void compareRuns(const RunResult& fuzzed, const RunResult& reference);

// With FUZZ_VERBOSE set in the environment, prints one line about the input's runs.
void describe(const char* target, const Plan& plan, const RunResult& fuzzed,
              const RunResult& reference);

// Frame bytes of one interleaved AES3 frame.
inline uint32_t aes3FrameBytes(uint32_t channels, uint32_t bits) {
    return channels * (bits + 4) / 8;
}
uint8_t aes3ChannelCode(uint32_t channels);
uint8_t aes3SizeCode(uint32_t bits);

}  // namespace fuzzing
