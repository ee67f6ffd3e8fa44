// SPDX-License-Identifier: BSD-2-Clause
#include "peers.h"

#include <algorithm>
#include <cmath>

#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace bench {
namespace {

// Output room for one chunk, with slack for what a peer holds back and releases later.
size_t outputRoom(uint32_t chunk_frames, uint32_t in_rate, uint32_t out_rate) {
    // Counted in frames, so callers multiply by the channels. The product is taken in 64 bits,
    // since 100000 frames times 48000 already exceeds 32 bits. For 1024 frames from 44100 to 48000
    // the division gives 1114, and the room is 5210.
    return static_cast<size_t>(uint64_t{chunk_frames} * out_rate / in_rate) + 4096;
}

uint64_t runSoxr(int quality,
                 const std::vector<int32_t>& input,
                 uint32_t channels,
                 uint32_t in_rate,
                 uint32_t out_rate,
                 uint32_t chunk_frames) {
    // Interleaved 32-bit integers on both sides, so soxr does its own conversions inside the call
    // and no float buffers are needed here.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(static_cast<unsigned long>(quality), 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);  // one thread, as the library
    soxr_error_t error = nullptr;
    soxr_t s = soxr_create(in_rate, out_rate, channels, &error, &io, &q, &rt);
    if (s == nullptr || error != nullptr) return 0;
    const size_t room = outputRoom(chunk_frames, in_rate, out_rate);
    // Each call overwrites this buffer from its start; only the frame counts leave the function.
    std::vector<int32_t> out(room * channels);
    // Rounds down, so samples after the last whole frame are not fed.
    const uint64_t frames = input.size() / channels;
    uint64_t produced = 0;
    for (uint64_t pos = 0; pos < frames; pos += chunk_frames) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_frames, frames - pos));
        size_t taken = 0;
        // soxr may take less than it is offered, so the rest of the chunk is offered again from
        // where it stopped.
        while (taken < n) {
            size_t idone = 0;
            size_t odone = 0;
            soxr_process(s, input.data() + (pos + taken) * channels, n - taken, &idone, out.data(),
                         room, &odone);
            taken += idone;
            produced += odone;
            // Neither input taken nor output made means another call would change nothing, and the
            // loop would not end.
            if (idone == 0 && odone == 0) break;
        }
    }
    // A null input tells soxr that the input has ended. It then hands out what it still holds, at
    // most one room per call, until a call gives nothing.
    for (;;) {
        size_t odone = 0;
        soxr_process(s, nullptr, 0, nullptr, out.data(), room, &odone);
        if (odone == 0) break;
        produced += odone;
    }
    soxr_delete(s);
    return produced;
}

uint64_t runSamplerate(int quality,
                       const std::vector<int32_t>& input,
                       uint32_t channels,
                       uint32_t in_rate,
                       uint32_t out_rate,
                       uint32_t chunk_frames) {
    int error = 0;
    SRC_STATE* state = src_new(quality, static_cast<int>(channels), &error);
    if (state == nullptr) return 0;
    const size_t room = outputRoom(chunk_frames, in_rate, out_rate);
    std::vector<float> in_f(size_t{chunk_frames} * channels);
    std::vector<float> out_f(room * channels);
    std::vector<int32_t> out(room * channels);
    const uint64_t frames = input.size() / channels;
    uint64_t produced = 0;
    // The equality lets an empty input through for one pass with n = 0. Otherwise the break on the
    // last chunk comes first: 2500 frames in chunks of 1000 start at 0, 1000 and 2000, and the
    // third, of 500 frames, is the last.
    for (uint64_t pos = 0; pos < frames || pos == frames; pos += chunk_frames) {
        const bool last = pos + chunk_frames >= frames;
        const size_t n =
            pos < frames ? static_cast<size_t>(std::min<uint64_t>(chunk_frames, frames - pos)) : 0;
        // libsamplerate works in float, so the integer samples are converted one chunk at a time
        // and the cost counts as part of the run.
        src_int_to_float_array(input.data() + pos * channels, in_f.data(),
                               static_cast<int>(n * channels));
        size_t taken = 0;
        for (;;) {
            SRC_DATA d{};
            d.data_in = in_f.data() + taken * channels;
            d.input_frames = static_cast<long>(n - taken);
            d.data_out = out_f.data();
            d.output_frames = static_cast<long>(room);
            // Output rate over input rate: 44100 to 48000 gives about 1.088.
            d.src_ratio = static_cast<double>(out_rate) / in_rate;
            // Set on every call for the last chunk, also once its input is used up, since this is
            // what makes libsamplerate release its tail.
            d.end_of_input = last ? 1 : 0;
            if (src_process(state, &d) != 0) {
                // The state is freed before leaving, and the frames counted so far are dropped,
                // because 0 is the sign of failure.
                src_delete(state);
                return 0;
            }
            src_float_to_int_array(out_f.data(), out.data(),
                                   static_cast<int>(d.output_frames_gen * channels));
            taken += static_cast<size_t>(d.input_frames_used);
            produced += static_cast<uint64_t>(d.output_frames_gen);
            // An ordinary chunk is done when its input is taken. The last one goes on with zero
            // input frames until a call generates nothing, which is the flush.
            if (taken >= n && (!last || d.output_frames_gen == 0)) break;
        }
        if (last) break;
    }
    src_delete(state);
    return produced;
}

uint64_t runSpeex(int quality,
                  const std::vector<int32_t>& input,
                  uint32_t channels,
                  uint32_t in_rate,
                  uint32_t out_rate,
                  uint32_t chunk_frames) {
    int error = 0;
    SpeexResamplerState* st = speex_resampler_init(channels, in_rate, out_rate, quality, &error);
    if (st == nullptr) return 0;
    const size_t room = outputRoom(chunk_frames, in_rate, out_rate);
    std::vector<float> in_f(size_t{chunk_frames} * channels);
    std::vector<float> out_f(room * channels);
    std::vector<int32_t> out(room * channels);
    const uint64_t frames = input.size() / channels;
    uint64_t produced = 0;
    // Scales floats to 32-bit integers and clamps first, since converting a float outside the
    // integer range is undefined. The upper limit rounds to 2147483648 as a float, so 1.0 gives
    // INT32_MAX, while 0.5 gives 1073741824. The lambda captures the buffers by reference and sees
    // each call's new output.
    auto toInt = [&](size_t samples) {
        for (size_t i = 0; i < samples; ++i) {
            const float v = out_f[i] * 2147483648.0f;
            out[i] = v >= 2147483647.0f    ? INT32_MAX
                     : v <= -2147483648.0f ? INT32_MIN
                                           : static_cast<int32_t>(v);
        }
    };
    for (uint64_t pos = 0; pos < frames; pos += chunk_frames) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_frames, frames - pos));
        // Divides by 2 to the 31st, the inverse of the scale in toInt, so full scale becomes 1.0.
        // A float holds 24 significant bits, so the lowest bits of loud samples are rounded away.
        for (size_t i = 0; i < n * channels; ++i)
            in_f[i] = static_cast<float>(input[pos * channels + i]) * (1.0f / 2147483648.0f);
        size_t taken = 0;
        while (taken < n) {
            // Both lengths are in frames per channel and work in two directions: they go in as the
            // input offered and the room, and come back as the input taken and the output written.
            // They must be set again before each call.
            spx_uint32_t in_len = static_cast<spx_uint32_t>(n - taken);
            spx_uint32_t out_len = static_cast<spx_uint32_t>(room);
            speex_resampler_process_interleaved_float(st, in_f.data() + taken * channels, &in_len,
                                                      out_f.data(), &out_len);
            toInt(out_len * channels);
            taken += in_len;
            produced += out_len;
            if (in_len == 0 && out_len == 0) break;
        }
    }
    // The filter's look-ahead: speex has no flush, so zeros push the held samples out.
    const int latency = speex_resampler_get_input_latency(st);
    std::fill(in_f.begin(), in_f.end(), 0.0f);
    // The minimum keeps the read within in_f, which holds one chunk. With a latency of 64 and
    // chunks of 1024, 64 zero frames go in.
    spx_uint32_t in_len =
        static_cast<spx_uint32_t>(std::min<int>(latency, static_cast<int>(chunk_frames)));
    spx_uint32_t out_len = static_cast<spx_uint32_t>(room);
    speex_resampler_process_interleaved_float(st, in_f.data(), &in_len, out_f.data(), &out_len);
    toInt(out_len * channels);
    produced += out_len;
    speex_resampler_destroy(st);
    return produced;
}

uint64_t runSwresample(int filter_size,
                       const std::vector<int32_t>& input,
                       uint32_t channels,
                       uint32_t in_rate,
                       uint32_t out_rate,
                       uint32_t chunk_frames) {
    // The same default layout serves input and output, so swresample only changes the rate and
    // does not mix channels.
    AVChannelLayout layout;
    av_channel_layout_default(&layout, static_cast<int>(channels));
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S32, static_cast<int>(out_rate), &layout,
                            AV_SAMPLE_FMT_S32, static_cast<int>(in_rate), 0, nullptr) < 0)
        return 0;
    // Must come before swr_init, which builds the resampler from the options. A size of 0 leaves
    // swresample's own default in place.
    if (filter_size > 0) av_opt_set_int(swr, "filter_size", filter_size, 0);
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return 0;
    }
    const size_t room = outputRoom(chunk_frames, in_rate, out_rate);
    std::vector<int32_t> out(room * channels);
    // Interleaved samples fill a single plane, so one pointer stands for the whole array of planes
    // swr_convert expects.
    auto* out_plane = reinterpret_cast<uint8_t*>(out.data());
    const uint64_t frames = input.size() / channels;
    uint64_t produced = 0;
    for (uint64_t pos = 0; pos < frames; pos += chunk_frames) {
        const int n = static_cast<int>(std::min<uint64_t>(chunk_frames, frames - pos));
        const auto* in_plane = reinterpret_cast<const uint8_t*>(input.data() + pos * channels);
        // One call per chunk is enough: swr_convert takes all the input and keeps inside whatever
        // does not fit the output. It returns frames per channel, or a negative error.
        const int got = swr_convert(swr, &out_plane, static_cast<int>(room), &in_plane, n);
        if (got < 0) break;
        produced += static_cast<uint64_t>(got);
    }
    // With a null input swr_convert drains what it has buffered; zero means empty and a negative
    // value an error, and both end the loop.
    for (;;) {
        const int got = swr_convert(swr, &out_plane, static_cast<int>(room), nullptr, 0);
        if (got <= 0) break;
        produced += static_cast<uint64_t>(got);
    }
    swr_free(&swr);
    av_channel_layout_uninit(&layout);
    return produced;
}

}  // namespace

// The third value has meaning only for the library beside it: 3 is a quality level for speex,
// while 40 is a filter length for swresample and 0 there keeps the default.
std::vector<PeerSetting> peerSettings() {
    return {
        {"soxr QQ", kSoxr, SOXR_QQ},
        {"soxr MQ", kSoxr, SOXR_MQ},
        {"soxr HQ", kSoxr, SOXR_HQ},
        {"soxr VHQ", kSoxr, SOXR_VHQ},
        {"samplerate SINC_FASTEST", kSamplerate, SRC_SINC_FASTEST},
        {"samplerate SINC_MEDIUM", kSamplerate, SRC_SINC_MEDIUM_QUALITY},
        {"speex q3", kSpeex, 3},
        {"speex q5", kSpeex, 5},
        {"speex q8", kSpeex, 8},
        {"swresample default", kSwresample, 0},
        {"swresample filter 40", kSwresample, 40},
    };
}

uint64_t runPeer(const PeerSetting& peer,
                 const std::vector<int32_t>& input,
                 uint32_t channels,
                 uint32_t in_rate,
                 uint32_t out_rate,
                 uint32_t chunk_frames) {
    // The library code picks the runner, which alone interprets the quality. Any code other than
    // the first three goes to swresample.
    switch (peer.library) {
        case kSoxr:
            return runSoxr(peer.quality, input, channels, in_rate, out_rate, chunk_frames);
        case kSamplerate:
            return runSamplerate(peer.quality, input, channels, in_rate, out_rate, chunk_frames);
        case kSpeex:
            return runSpeex(peer.quality, input, channels, in_rate, out_rate, chunk_frames);
        default:
            return runSwresample(peer.quality, input, channels, in_rate, out_rate, chunk_frames);
    }
}

}  // namespace bench
