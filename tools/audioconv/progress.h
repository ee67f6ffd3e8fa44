// SPDX-License-Identifier: BSD-2-Clause
// The progress bar on standard error: percentage, speed as a multiple of real time, time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tool {

enum class ProgressMode { kAuto, kOn, kOff };

class Progress {
public:
    // kAuto draws only when standard error is a terminal and the work has run for `delay`
    // seconds, so short jobs never flicker; kOn draws from the start, also into a file or pipe
    // (one line a second there); kOff never draws.
    Progress(ProgressMode mode, double delay_seconds, uint32_t rate,
             std::optional<uint64_t> total_frames);
    // frames: input frames done; fraction: of the whole input, or negative when unknown.
    void update(uint64_t frames, double fraction);
    // Draws the final state (when the bar was shown) and ends its line.
    void finish();
    double elapsedSeconds() const;

private:
    void draw(bool final);

    bool enabled_;
    bool terminal_;
    double delay_;
    uint32_t rate_;
    std::optional<uint64_t> total_frames_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
    bool drawn_ = false;
    uint64_t frames_ = 0;
    double fraction_ = -1.0;
};

std::string formatDuration(double seconds);  // 1:02:03.4 / 2:03.4 / 3.40 s

}  // namespace tool
