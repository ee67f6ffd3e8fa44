// SPDX-License-Identifier: BSD-2-Clause
// Broadcast WAV's bext chunk (description, originator, date, time reference, UMID, loudness,
// coding history). libsndfile reads and writes it for WAV and RF64 files; the tool carries it
// from input to output, its time reference (the file's first sample, counted in samples since
// midnight) counted anew at the output rate.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

class BroadcastInfo {
public:
    static std::optional<BroadcastInfo> read(SNDFILE* file);
    // Writes it, the time reference scaled from `from_rate` to `to_rate`; false when the file
    // type holds no bext chunk.
    bool write(SNDFILE* file, uint32_t from_rate, uint32_t to_rate) const;
    uint64_t timeReference() const;
    // "time reference 172800000 (1:00:00.000 at 48000 Hz), originator ..." for info.
    std::string summary(uint32_t rate) const;

private:
    std::vector<uint8_t> bytes_;  // an SF_BROADCAST_INFO_VAR as libsndfile gives it
};

}  // namespace tool
