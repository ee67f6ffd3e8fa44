// SPDX-License-Identifier: BSD-2-Clause
// Settings records straight from the fuzz bytes: the first 559 bytes are the record's fields
// (the reserved rest is zero), the bytes after them choose the callbacks, an allocation to fail
// and a little input. Validation must answer 0 or 1 with at most one coded message and never
// write the record; creation must succeed exactly for valid records (unless memory is refused
// or the rates cannot be resampled), allocate nothing for invalid ones and give back everything
// it took, also when an allocation fails on the way. A created instance then converts the
// input, with the stream checks of the other targets.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "harness.h"

namespace {

using namespace fuzzing;

constexpr size_t kFields = 559;  // offset of the reserved bytes

bool codedMessage(const std::string& m) {
    return m.size() >= 4 && m[0] == 'V' && m[1] >= '0' && m[1] <= '9' && m[2] >= '0' &&
           m[2] <= '9' && m[3] == ':';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioConverterSettings s;
    std::memset(&s, 0, sizeof s);
    const size_t fields = std::min(size, kFields);
    std::memcpy(&s, data, fields);
    FuzzInput rest(data + fields, size - fields);
    const uint8_t mode = rest.back();
    const uint8_t fail = rest.back();
    const uint8_t stream_fail = rest.back();

    const AudioConverterSettings before = s;
    Heap heap;
    heap.limit = 2u << 20;  // large filters are refused, as a host with little memory would
    const int check = audioConverterCheckSettings(&heap.callbacks, &s);
    FUZZ_REQUIRE(check == 0 || check == 1);
    FUZZ_REQUIRE(heap.messages.size() <= static_cast<size_t>(check));
    for (const std::string& m : heap.messages) FUZZ_REQUIRE(codedMessage(m));
    FUZZ_REQUIRE(std::memcmp(&before, &s, sizeof s) == 0);
    FUZZ_REQUIRE(heap.requests == 0);
    heap.messages.clear();

    const uint32_t in_rate = s.in_sample_rate;
    // A copy first: the record is packed, so its fields cannot be bound to references.
    const uint32_t given_out_rate = s.out_sample_rate;
    const uint32_t out_rate = given_out_rate != 0 ? given_out_rate : in_rate;
    const uint64_t up = check == 0 ? out_rate / std::gcd(in_rate, out_rate) : 0;
    AudioConverterCallbacks callbacks = heap.callbacks;
    // Allocate without release: the instance takes malloc and free, which have no limit, so
    // only records whose filter stays within the limit go that way.
    const bool half_pair = (mode & 1) != 0 && (40 * up + 1) * 8 <= heap.limit;
    if (half_pair) callbacks.release = nullptr;
    heap.fail_at = fail < 64 ? fail : 0;
    AudioConverter* c = audioConverterNew(&callbacks, &s);
    FUZZ_REQUIRE(std::memcmp(&before, &s, sizeof s) == 0);
    FUZZ_REQUIRE(heap.messages.size() <= static_cast<size_t>(check));
    if (check != 0) {
        FUZZ_REQUIRE(c == nullptr);
        FUZZ_REQUIRE(heap.requests == 0);
        return 0;
    }
    if (c == nullptr) {
        FUZZ_REQUIRE(heap.live.empty());
        FUZZ_REQUIRE(heap.refused > 0 || up > (2147483646u / 40));
        return 0;
    }
    audioConverterFree(c);
    FUZZ_REQUIRE(heap.live.empty());
    FUZZ_REQUIRE(!heap.foreign_release);
    if (half_pair) FUZZ_REQUIRE(heap.requests == 0);
    if (heap.refused > 0) return 0;  // the stream below needs the whole of its memory

    // A short stream through the record as it is, when its resampling stays cheap.
    if (in_rate != out_rate && (up > 1024 || out_rate / in_rate > 8)) return 0;
    Plan plan;
    plan.settings = s;
    plan.per_channel_out = s.separate_output != 0;
    plan.attach = 0xFF;
    plan.discard = mode >> 7;
    std::vector<uint8_t> input = rest.front(rest.remaining());
    std::vector<Op> ops;
    if (s.separate_input != 0) {
        const size_t share = input.size() / 8;
        for (unsigned k = 0; k < 8; ++k)
            ops.push_back(Op{Op::kPutChannel, static_cast<int32_t>(k),
                             {input.begin() + k * share, input.begin() + (k + 1) * share}});
    } else {
        ops.push_back(Op{Op::kPut, 0, input});
    }
    runPlan(plan, ops, nullptr);
    // Once more with an allocation of the stream failing.
    if (stream_fail != 0) runPlan(plan, ops, nullptr, stream_fail % 48);
    return 0;
}
