// SPDX-License-Identifier: BSD-2-Clause
#include "quality_peers.h"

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

namespace quality {
namespace {

using Samples = std::vector<double>;

// The scaled length, rounded down, plus 4096 frames of slack for rounding and flushed samples:
// 48000 frames from 48000 to 44100 Hz get 44100 + 4096 = 48196. The product is taken in 64 bits so
// that long inputs do not overflow it.
size_t outputRoom(size_t frames, uint32_t in_rate, uint32_t out_rate) {
    return static_cast<size_t>(uint64_t{frames} * out_rate / in_rate) + 4096;
}

Samples soxr(int recipe, const Samples& in, uint32_t in_rate, uint32_t out_rate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t q = soxr_quality_spec(static_cast<unsigned long>(recipe), 0);
    // One thread, so that a run does not spread over several cores.
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    Samples out(outputRoom(in.size(), in_rate, out_rate));
    size_t done = 0;
    // Returns an error string, or null on success, hence the inverted look of the test. The call
    // takes the whole signal and flushes by itself; `done` receives the frames written, to which
    // the buffer is then cut.
    if (soxr_oneshot(in_rate, out_rate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                     &done, &io, &q, &rt) != nullptr)
        return {};
    out.resize(done);
    return out;
}

Samples samplerate(int converter, const Samples& in, uint32_t in_rate, uint32_t out_rate) {
    std::vector<float> in_f(in.begin(), in.end());
    std::vector<float> out_f(outputRoom(in.size(), in_rate, out_rate));
    SRC_DATA d{};
    d.data_in = in_f.data();
    d.input_frames = static_cast<long>(in_f.size());
    d.data_out = out_f.data();
    d.output_frames = static_cast<long>(out_f.size());
    // Output over input, the inverse of the order of the rate arguments: 48000 to 44100 gives
    // 0.91875.
    d.src_ratio = static_cast<double>(out_rate) / in_rate;
    if (src_simple(&d, converter, 1) != 0) return {};
    // The buffer was sized with slack, so only the frames reported as generated are copied,
    // widened back to double.
    return Samples(out_f.begin(), out_f.begin() + d.output_frames_gen);
}

Samples speex(int quality, const Samples& in, uint32_t in_rate, uint32_t out_rate) {
    int error = 0;
    SpeexResamplerState* st = speex_resampler_init(1, in_rate, out_rate, quality, &error);
    if (st == nullptr) return {};
    // speexdsp has no flush: its input latency in zeros pushes the held samples out.
    std::vector<float> in_f(in.begin(), in.end());
    in_f.resize(in_f.size() + static_cast<size_t>(speex_resampler_get_input_latency(st)), 0.0f);
    // Sized from the padded input, so the samples pushed out by the zeros have room too.
    std::vector<float> out_f(outputRoom(in_f.size(), in_rate, out_rate));
    size_t taken = 0, made = 0;
    while (taken < in_f.size()) {
        // Both lengths work in two directions: they go in as the input left and the room left, and
        // come back as the samples consumed and produced. The loop goes on from there, since one
        // call need not take everything.
        auto in_len = static_cast<spx_uint32_t>(in_f.size() - taken);
        auto out_len = static_cast<spx_uint32_t>(out_f.size() - made);
        speex_resampler_process_float(st, 0, in_f.data() + taken, &in_len, out_f.data() + made,
                                      &out_len);
        // Without progress on either side the same call would repeat forever, for instance once
        // the output room is used up.
        if (in_len == 0 && out_len == 0) break;
        taken += in_len;
        made += out_len;
    }
    speex_resampler_destroy(st);
    return Samples(out_f.begin(), out_f.begin() + static_cast<long>(made));
}

Samples swresample(int filter_size, const Samples& in, uint32_t in_rate, uint32_t out_rate) {
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    SwrContext* swr = nullptr;
    // The output's layout, format and rate come before the input's.
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_DBL, static_cast<int>(out_rate), &mono,
                            AV_SAMPLE_FMT_DBL, static_cast<int>(in_rate), 0, nullptr) < 0)
        return {};
    // Has to come before swr_init, which builds the filter from the options. A size of 0 leaves
    // the library's default in place.
    if (filter_size > 0) av_opt_set_int(swr, "filter_size", filter_size, 0);
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return {};
    }
    Samples out(outputRoom(in.size(), in_rate, out_rate));
    size_t made = 0;
    const auto* in_plane = reinterpret_cast<const uint8_t*>(in.data());
    // The first pass feeds the whole input, the second passes null input to drain what the context
    // still holds.
    for (int flush = 0; flush < 2; ++flush) {
        for (;;) {
            // Recomputed for each call, because `made` has moved past the samples already written.
            auto* out_plane = reinterpret_cast<uint8_t*>(out.data() + made);
            const int got =
                swr_convert(swr, &out_plane, static_cast<int>(out.size() - made),
                            flush ? nullptr : &in_plane, flush ? 0 : static_cast<int>(in.size()));
            if (got < 0) {
                swr_free(&swr);
                return {};
            }
            made += static_cast<size_t>(got);
            // The input pass stops after one call, as another would feed the same signal again.
            // The flush pass repeats until a call returns nothing.
            if (!flush || got == 0) break;
        }
    }
    swr_free(&swr);
    out.resize(made);
    return out;
}

// Rounds to `bits` bits (to nearest, saturating), as a host writing integers would.
void quantize(Samples& samples, unsigned bits) {
    // 32 bits leaves the peer's floating-point output as it is, not rounded to a 32-bit grid.
    if (bits >= 32) return;
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
    for (double& v : samples) {
        const double q = std::round(v * scale);
        // The positive end is one step short of full scale: at 16 bits the scale is 32768, so +1.0
        // becomes 32767/32768 while -1.0 stays -1.0.
        v = (q >= scale ? scale - 1 : q < -scale ? -scale : q) / scale;
    }
}

}  // namespace

// Within each library the settings must run from the lowest quality up, because matchQuality takes
// the first that is good enough. The last value is handed to that library's function above: a
// recipe, a converter type, a quality level or a filter size.
std::vector<bench::PeerSetting> qualityPeerSettings() {
    return {
        {"soxr QQ", bench::kSoxr, SOXR_QQ},
        {"soxr MQ", bench::kSoxr, SOXR_MQ},
        {"soxr HQ", bench::kSoxr, SOXR_HQ},
        {"soxr VHQ", bench::kSoxr, SOXR_VHQ},
        {"samplerate SINC_FASTEST", bench::kSamplerate, SRC_SINC_FASTEST},
        {"samplerate SINC_MEDIUM", bench::kSamplerate, SRC_SINC_MEDIUM_QUALITY},
        {"samplerate SINC_BEST", bench::kSamplerate, SRC_SINC_BEST_QUALITY},
        {"speex q3", bench::kSpeex, 3},
        {"speex q5", bench::kSpeex, 5},
        {"speex q8", bench::kSpeex, 8},
        {"speex q10", bench::kSpeex, 10},
        {"swresample default", bench::kSwresample, 0},
        {"swresample filter 40", bench::kSwresample, 40},
    };
}

// The setting is captured by value, so the returned function may outlive `peer`. A failed
// conversion comes back as an empty vector, which quantize leaves empty.
Resampler peerResampler(const bench::PeerSetting& peer) {
    return [peer](const Samples& in, uint32_t in_rate, uint32_t out_rate, unsigned out_bits) {
        Samples out;
        switch (peer.library) {
            case bench::kSoxr:
                out = soxr(peer.quality, in, in_rate, out_rate);
                break;
            case bench::kSamplerate:
                out = samplerate(peer.quality, in, in_rate, out_rate);
                break;
            case bench::kSpeex:
                out = speex(peer.quality, in, in_rate, out_rate);
                break;
            // Takes every library value not named above, so a newly added peer needs its own case
            // or it would run as swresample.
            default:
                out = swresample(peer.quality, in, in_rate, out_rate);
                break;
        }
        quantize(out, out_bits);
        return out;
    };
}

}  // namespace quality
