// SPDX-License-Identifier: BSD-2-Clause
#include "batch.h"

#include <audio_converter.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "progress.h"
#include "signals.h"
#include "tool_error.h"

namespace tool {
namespace {

// Converts a list of files into one folder on a pool of threads. runBatch prepares the folder and
// a job for each input, then starts workers that claim jobs through a shared counter and call
// runConvert on their own copy of the command. Meanwhile the calling thread polls the jobs and
// redraws the combined bar, with one mutex guarding what both sides touch. After the workers are
// joined, unfinished jobs are marked as interrupted, the table goes to standard error and the
// highest exit code is returned.
struct FileJob {
    std::string input, output;
    int code = kExitOk;
    std::string message;  // the error, or the warnings' count
    ConversionOptions::Result result;
    double fraction = 0.0;  // of this file, while it runs
    bool done = false;
};

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares device and inode, so links and different spellings of one file count as the same. A
// path that stat cannot reach, such as an output not yet made, gives false.
bool samePath(const std::string& a, const std::string& b) {
    struct stat sa = {}, sb = {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The combined bar: files done, the mean fraction of all files, the time and the audio done.
class BatchProgress {
public:
    // In automatic mode the bar appears when standard error is a terminal; kOn draws it elsewhere
    // too, as separate lines.
    BatchProgress(ProgressMode mode, size_t files)
        : enabled_(mode == ProgressMode::kOn ||
                   (mode == ProgressMode::kAuto && ::isatty(STDERR_FILENO))),
          terminal_(::isatty(STDERR_FILENO)),
          files_(files),
          start_(std::chrono::steady_clock::now()) {}

    // The caller holds the lock while workers run, since this reads their jobs. The final call
    // skips the time limit but still respects enabled_.
    void draw(const std::vector<FileJob>& jobs, bool final) {
        const auto now = std::chrono::steady_clock::now();
        if (!enabled_ ||
            (!final && now - last_ < std::chrono::milliseconds(terminal_ ? 250 : 1000))) {
            return;
        }
        last_ = now;
        size_t done = 0;
        double sum = 0.0, audio = 0.0;
        for (const FileJob& j : jobs) {
            done += j.done ? 1 : 0;
            // A finished file counts as 1 even if it failed, and a negative fraction counts as 0.
            // With 4 files, two done and one at 0.5, the sum is 2.5 and the bar shows 62%.
            sum += j.done ? 1.0 : std::max(j.fraction, 0.0);
            // The result is copied into the job when its file ends, so a running file adds nothing
            // here yet.
            audio += j.result.audio_seconds;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char line[160];
        std::snprintf(line, sizeof line, "%zu of %zu files, %3d%%, %s elapsed, %s of audio done",
                      done, files_, static_cast<int>(100.0 * sum / static_cast<double>(files_)),
                      formatDuration(elapsed).c_str(), formatDuration(audio).c_str());
        // On a terminal the line is rewritten in place: return to column one, print, clear the
        // rest. The newline comes with the final draw, so later output starts on a fresh line.
        if (terminal_) {
            std::fprintf(stderr, "\r%s\x1b[K%s", line, final ? "\n" : "");
        } else {
            std::fprintf(stderr, "progress: %s\n", line);
        }
        std::fflush(stderr);
    }

private:
    bool enabled_;
    bool terminal_;
    size_t files_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
};

void printTable(const std::vector<FileJob>& jobs) {
    size_t width = 4;
    for (const FileJob& j : jobs) width = std::max(width, j.input.size());
    std::fprintf(stderr, "%-*s  %-6s  %10s  %10s  %8s  %s\n", static_cast<int>(width), "file",
                 "result", "frames", "audio", "speed", "output");
    for (const FileJob& j : jobs) {
        if (j.code == kExitOk) {
            char speed[32];
            // A run too short to measure shows 0.0x instead of dividing by zero; 60 seconds of
            // audio in 2 seconds shows 30.0x.
            std::snprintf(speed, sizeof speed, "%.1fx",
                          j.result.elapsed_seconds > 0
                              ? j.result.audio_seconds / j.result.elapsed_seconds
                              : 0.0);
            std::fprintf(stderr, "%-*s  %-6s  %10llu  %10s  %8s  %s\n", static_cast<int>(width),
                         j.input.c_str(), "ok",
                         static_cast<unsigned long long>(j.result.frames_out),
                         formatDuration(j.result.audio_seconds).c_str(), speed, j.output.c_str());
        } else {
            char result[16];
            std::snprintf(result, sizeof result, "exit %d", j.code);
            std::fprintf(stderr, "%-*s  %-6s  %s\n", static_cast<int>(width), j.input.c_str(),
                         result, j.message.c_str());
        }
    }
}

}  // namespace

// Keeps the input's stem and picks the extension from the options, else from the input:
// "in/a.b.flac" for folder "out" gives "out/a.b.flac". A name with no dot, or with its last dot in
// front as in ".take", is kept whole and gets "raw" by default.
std::string batchOutputName(const std::string& input, const std::string& output_dir,
                            const ConversionOptions& options) {
    std::string name = baseName(input);
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "raw" : name.substr(dot + 1);
    if (options.output_type) {
        // Raw output in AES3 format is named "aes3"; any other chosen type serves as the extension
        // itself.
        ext = *options.output_type == "raw" && options.out_format == AUDIO_CONVERTER_AES3
                  ? "aes3"
                  : *options.output_type;
    } else if (options.out_format == AUDIO_CONVERTER_AES3) {
        ext = "aes3";
    }
    std::string dir = output_dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + stem + "." + ext;
}

int runBatch(const BatchCommand& command) {
    // A missing folder is made, with its parents, as `mkdir -p` would: `-o flac/` then just
    // works, as it reads.
    std::error_code made;
    std::filesystem::create_directories(command.output_dir, made);
    struct stat st = {};
    // The stat decides, not the error code from the creation, so a folder that already exists is
    // accepted.
    if (::stat(command.output_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw ToolError(kExitOutput,
                        "cannot make the output folder '" + command.output_dir + "'" +
                            (made ? ": " + made.message() : std::string(": it is not a folder")));
    }
    std::vector<FileJob> jobs(command.inputs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Checked before a thread starts, so a "-" anywhere in the list stops the batch with
        // nothing converted.
        if (command.inputs[i] == "-") {
            throw ToolError(kExitUsage, "batch mode (-o) reads files, not standard input");
        }
        jobs[i].input = command.inputs[i];
        jobs[i].output = batchOutputName(command.inputs[i], command.output_dir,
                                         command.convert.options);
    }
    // hardware_concurrency may return 0 when the count is unknown; at least one worker is needed
    // for the jobs to finish. The cap by job count means 3 files on 8 processors get 3 threads.
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = static_cast<unsigned>(
        std::min<size_t>(command.jobs == 0 ? cpus : command.jobs, jobs.size()));
    const bool quiet = command.convert.options.quiet;
    BatchProgress progress(quiet ? ProgressMode::kOff : command.convert.options.progress,
                           jobs.size());
    std::mutex lock;  // guards the jobs' progress fields and the bar
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic increment gives each index to one worker. An interruption seen after the
        // claim leaves that job not done, which the loop after the join relies on.
        for (size_t i = next++; i < jobs.size() && !interrupted(); i = next++) {
            FileJob& job = jobs[i];
            // A copy per job, because the paths, result pointer and callback set below differ
            // between threads running at once.
            ConvertCommand c = command.convert;
            c.input = job.input;
            c.options.output = job.output;
            c.options.progress = ProgressMode::kOff;
            c.options.summary = false;
            ConversionOptions::Result result;
            c.options.result = &result;
            c.options.on_progress = [&](double fraction) {
                // The calling thread reads the fraction while drawing, so the write needs the
                // lock.
                std::lock_guard<std::mutex> hold(lock);
                job.fraction = fraction;
            };
            int code = kExitOk;
            std::string message;
            // An exception leaving a thread's function would end the whole process; here it
            // becomes this job's code and message, and the worker goes on to the next file.
            try {
                // Must come before runConvert, which is given the output path. It catches, for
                // instance, a batch written to the inputs' own folder with the extension
                // unchanged.
                if (samePath(job.input, job.output)) {
                    throw ToolError(kExitOutput, "the output would replace the input");
                }
                runConvert(c);
            } catch (const ToolError& e) {
                code = e.code();
                message = e.what();
            } catch (const std::exception& e) {
                code = kExitInternal;
                message = std::string("internal error: ") + e.what();
            }
            // Code, message, result and done change under one hold, so the bar sees a job either
            // running or complete. Holding on through the print keeps the error line from mixing
            // with a redraw.
            std::lock_guard<std::mutex> hold(lock);
            job.code = code;
            job.message = message;
            job.result = result;
            job.done = true;
            if (code != kExitOk) {
                std::fprintf(stderr, "audioconv: %s: %s\n", job.input.c_str(), message.c_str());
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock);
            const bool all = std::all_of(jobs.begin(), jobs.end(),
                                         [](const FileJob& j) { return j.done; });
            if (all || (interrupted() && next >= jobs.size())) break;
            progress.draw(jobs, false);
        }
        // Stops the drawing at once on an interruption; the join below still waits for files in
        // progress.
        if (interrupted()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Past this point no worker remains, so the jobs are read and changed without the lock.
    for (std::thread& t : pool) t.join();
    progress.draw(jobs, true);
    int worst = kExitOk;
    for (FileJob& j : jobs) {
        if (!j.done) {  // never started: the run was interrupted
            j.code = kExitInterrupted;
            j.message = "not converted (interrupted)";
        }
        // The largest code wins whatever the order of the files: codes 0, 3 and 1 would return 3.
        worst = std::max(worst, j.code);
    }
    // Quiet drops the table, while the error lines printed by the workers still appear.
    if (!quiet) printTable(jobs);
    return worst;
}

}  // namespace tool
