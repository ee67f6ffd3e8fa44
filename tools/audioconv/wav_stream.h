// SPDX-License-Identifier: BSD-2-Clause
// WAV into a pipe. libsndfile writes WAV only into something it can seek in, since it fills in the
// RIFF and data sizes at the end. Into a pipe the tool writes the header itself, as ffmpeg does,
// with both sizes at 0xFFFFFFFF ("unknown": readers read to the end of the stream), followed by
// the samples exactly as a WAV file holds them. There is then no 4 GiB limit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sinks.h"

namespace tool {

// The 44-byte header (WAVE_FORMAT_PCM or _IEEE_FLOAT), or with `extensible` the 68-byte one
// (WAVE_FORMAT_EXTENSIBLE with the speakers' channel mask; 0 for an order no mask describes).
std::vector<uint8_t> streamedWavHeader(const SinkFormat& format, bool extensible);

// Writes the header into `raw` (a raw sink on the pipe), then the library's pcm or float bytes.
std::unique_ptr<Sink> makeStreamedWavSink(std::unique_ptr<Sink> raw, const SinkFormat& format,
                                          bool extensible);

}  // namespace tool
