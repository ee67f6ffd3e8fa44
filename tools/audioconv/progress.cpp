// SPDX-License-Identifier: BSD-2-Clause
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace tool {

namespace {

// The bar's times, always as a clock ("0:07", "5:46", "1:02:03") so that they keep one form
// while they grow.
std::string formatClock(double seconds) {
    // The test comes before the cast because converting a negative or NaN double to an unsigned
    // integer is undefined; draw() passes -1 for an unknown time left and so gets "?".
    if (!std::isfinite(seconds) || seconds < 0) return "?";
    const auto whole = static_cast<unsigned long long>(seconds);
    // For 3723 s this gives h = 1, m = 62 % 60 = 2 and s = 3, printed as "1:02:03".
    const unsigned long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    char text[64];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", h, m, s);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", m, s);
    }
    return text;
}

}  // namespace

std::string formatDuration(double seconds) {
    char text[64];
    if (!std::isfinite(seconds) || seconds < 0) return "?";
    if (seconds >= 60.0) return formatClock(seconds);
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// A rate of 0 becomes 1 because draw() divides by it, and kOn forces the delay to 0, which
// finish() tests.
Progress::Progress(ProgressMode mode, double delay_seconds, uint32_t rate,
                   std::optional<uint64_t> total_frames)
    : enabled_(mode == ProgressMode::kOn || (mode == ProgressMode::kAuto && isatty(STDERR_FILENO))),
      terminal_(isatty(STDERR_FILENO) != 0),
      delay_(mode == ProgressMode::kOn ? 0.0 : delay_seconds),
      rate_(rate == 0 ? 1 : rate),
      total_frames_(total_frames),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

double Progress::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// The state is stored before any early return, so finish() draws the latest counts even when this
// call draws nothing.
void Progress::update(uint64_t frames, double fraction) {
    frames_ = frames;
    fraction_ = fraction;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - start_).count() < delay_) return;
    const double since = std::chrono::duration<double>(now - last_draw_).count();
    // The first draw skips this limit; later ones come at most ten times a second on a terminal,
    // once a second elsewhere.
    if (drawn_ && since < (terminal_ ? 0.1 : 1.0)) return;
    draw(false);
}

void Progress::finish() {
    // With no delay the final state is drawn even if update() never drew.
    if (!drawn_ && !(enabled_ && delay_ == 0.0)) return;
    // A negative fraction stays as it is, so draw() keeps to the form without a bar.
    if (fraction_ >= 0.0) fraction_ = 1.0;
    draw(true);
}

void Progress::draw(bool final) {
    last_draw_ = std::chrono::steady_clock::now();
    drawn_ = true;
    const double elapsed = elapsedSeconds();
    const double audio = static_cast<double>(frames_) / rate_;
    const double speed = elapsed > 0.0 ? audio / elapsed : 0.0;
    char speed_text[32];
    std::snprintf(speed_text, sizeof speed_text, "%.1fx", speed);

    std::string line;
    if (fraction_ >= 0.0) {
        unsigned width = 80;
        struct winsize ws = {};
        if (terminal_ && ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
            width = ws.ws_col;
        }
        const unsigned bar = width > 70 ? 30 : (width > 50 ? 15 : 5);
        const auto filled = static_cast<unsigned>(std::lround(fraction_ * bar));
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction_ * 100.0));
        std::string bar_text(filled, '#');
        bar_text.append(bar - std::min(filled, bar), '-');
        // Assumes a steady pace: 25% done after 10 s leaves 10 * 0.75 / 0.25 = 30 s.
        const double left =
            speed > 0.0 && fraction_ > 0.0 ? elapsed * (1.0 - fraction_) / fraction_ : -1.0;
        line = std::string(percent) + " [" + bar_text + "] " + formatClock(audio) + "  " +
               speed_text + " real time  " + (final ? "done" : "left " + formatClock(left));
    } else {
        line = formatClock(audio) + " of audio  " + speed_text + " real time";
    }
    if (terminal_) {
        // The escape erases what a longer previous line left behind.
        std::fprintf(stderr, "\r%s\x1b[K%s", line.c_str(), final ? "\n" : "");
    } else {
        std::fprintf(stderr, "progress: %s\n", line.c_str());
    }
    std::fflush(stderr);
}

}  // namespace tool
