// SPDX-License-Identifier: BSD-2-Clause
#include "broadcast_info.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace tool {
namespace {

// libsndfile keeps at most 16 KiB; it refuses a record as large as that, so the history is
// passed with its own size.
using Bext = SF_BROADCAST_INFO_VAR(16000);

// A fixed-size text field, which need not end in a zero byte.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

// Any answer other than SF_TRUE counts as no chunk, so a file without one and a failed query look
// the same to the caller.
std::optional<BroadcastInfo> BroadcastInfo::read(SNDFILE* file) {
    Bext bext = {};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) != SF_TRUE) {
        return std::nullopt;
    }
    BroadcastInfo info;
    // The whole fixed-size record is kept, history area included, because write, timeReference and
    // summary each copy sizeof(Bext) bytes out of it without checking the length.
    info.bytes_.resize(sizeof bext);
    std::memcpy(info.bytes_.data(), &bext, sizeof bext);
    return info;
}

// Works on a local copy, so the stored record keeps the input's time reference and one object can
// be written to several files at different rates.
bool BroadcastInfo::write(SNDFILE* file, uint32_t from_rate, uint32_t to_rate) const {
    Bext bext;
    std::memcpy(&bext, bytes_.data(), sizeof bext);
    // A zero from_rate leaves the reference as it is instead of dividing by zero. For 48000 to
    // 44100, 172800000 becomes 158760000, which is still one hour after midnight.
    if (from_rate != to_rate && from_rate != 0) {
        const auto scaled = static_cast<uint64_t>(
            std::llroundl(static_cast<long double>(timeReference()) * to_rate / from_rate));
        // The 64-bit count is stored in two 32-bit halves: 5000000000 gives high 1 and low
        // 705032704.
        bext.time_reference_low = static_cast<uint32_t>(scaled);
        bext.time_reference_high = static_cast<uint32_t>(scaled >> 32);
    }
    // The history size comes from the record itself; the limit keeps the size passed below inside
    // the local struct.
    bext.coding_history_size =
        std::min<uint32_t>(bext.coding_history_size, sizeof bext.coding_history);
    const size_t size = offsetof(Bext, coding_history) + bext.coding_history_size;
    return sf_command(file, SFC_SET_BROADCAST_INFO, &bext, static_cast<int>(size)) == SF_TRUE;
}

uint64_t BroadcastInfo::timeReference() const {
    Bext bext;
    std::memcpy(&bext, bytes_.data(), sizeof bext);
    return static_cast<uint64_t>(bext.time_reference_high) << 32 | bext.time_reference_low;
}

std::string BroadcastInfo::summary(uint32_t rate) const {
    Bext bext;
    std::memcpy(&bext, bytes_.data(), sizeof bext);
    const uint64_t reference = timeReference();
    const double seconds = rate != 0 ? static_cast<double>(reference) / rate : 0.0;
    char clock[64];
    // Hours are not wrapped at 24, minutes and seconds are wrapped at 60: 3725.5 seconds print as
    // 1:02:05.500. A rate of 0 gives 0:00:00.000.
    std::snprintf(clock, sizeof clock, "%llu:%02llu:%06.3f",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60) % 60, std::fmod(seconds, 60.0));
    std::string text = "time reference " + std::to_string(reference) + " (" + clock + " at " +
                       std::to_string(rate) + " Hz)";
    const std::string originator = field(bext.originator, sizeof bext.originator);
    const std::string date = field(bext.origination_date, sizeof bext.origination_date);
    if (!originator.empty()) text += ", originator " + originator;
    // The time of day is shown only together with a date.
    if (!date.empty()) {
        text += ", made " + date + " " +
                field(bext.origination_time, sizeof bext.origination_time);
    }
    return text;
}

}  // namespace tool
