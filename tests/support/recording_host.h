// SPDX-License-Identifier: BSD-2-Clause
// A recording host for the tests: an allocator pair that counts and can fail at the k-th
// request, a message sink that records formats with their integer arguments, and a bufstream
// that records every call and can refuse or limit what it takes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "audio_converter.h"

namespace testing_host {

struct Allocator {
    uint64_t requests = 0;        // allocate calls so far
    uint64_t fail_at = 0;         // 1-based request that fails; 0 never
    bool fail_after = false;      // with fail_at: every later request fails too
    uint64_t releases = 0;
    uint64_t bytes_live = 0;
    uint64_t peak_bytes = 0;
    std::set<void*> live;         // pointers handed out and not yet released
    std::vector<uint64_t> sizes;  // size of every request, in order
    bool foreign_release = false; // a pointer released that was not live
};

struct Message {
    std::string format;
    std::vector<int> args;  // the int arguments, one per %d of the format
};

// The host's records, wired to one Allocator and one message list.
class Host {
  public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host() = default;

    AudioConverterCallbacks callbacks{};
    Allocator allocator;
    std::vector<Message> messages;
};

// One call made on a RecordingStream.
struct StreamCall {
    enum Kind { kReserve, kAvailable, kCommit, kSendInfo } kind;
    uint32_t value;  // reserve: size asked; available: bytes reported; commit/send: bytes written
    uint32_t code;   // send_info: the code; otherwise 0
};

// A bufstream whose first member is the library's record, so the library's pointer is ours.
struct RecordingStream {
    RecordingStream();

    AudioConverterBufstream record{};
    uint32_t available = 1u << 30;  // what available_bytes reports (capped at the area reserved)
    int refuse_at = 0;              // 1-based reserve call that returns null; 0 never
    bool refuse_after = false;      // with refuse_at: every later reservation fails too
    bool lend_beyond = false;       // lend `available` bytes even when more than was reserved
    int reserves = 0;
    std::vector<StreamCall> calls;
    std::vector<uint8_t> bytes;     // everything committed, in order
    std::vector<uint32_t> commits;  // size of every commit
    bool overflow = false;          // a commit larger than the area the stream lent

    AudioConverterBufstream* get() { return &record; }

    std::vector<uint8_t> area_;  // the area lent by the last reservation
    uint32_t lent_ = 0;
};

// A settings record with the given input side, output = input, and a frame size.
AudioConverterSettings makeSettings(uint8_t channels,
                                    uint8_t bits,
                                    uint8_t format,
                                    uint32_t rate,
                                    uint32_t frame_size = 4096);

}  // namespace testing_host
