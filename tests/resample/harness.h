// SPDX-License-Identifier: BSD-2-Clause
// Test harness for the resampler: a converter built through audioConverterNew whose work block
// is filled directly (as the decoder and the mixing stage leave it), and a slow reference of
// the whole arithmetic written independently of the library's code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "api/converter.h"
#include "core/sample_block.h"
#include "audio_converter.h"
#include "recording_host.h"
#include "resample/resampler.h"

namespace resample_test {

using Samples = std::vector<int32_t>;

// ---- Reference arithmetic: plain loops in the stated order ----------------------------------

inline double refBessel(double y, int* terms = nullptr) {
    double sum = 1.0;
    double term = 1.0;
    int k = 1;
    for (;;) {
        term = term * (y / k);
        sum = sum + term * term;
        k = k + 1;
        if (!(term > sum * 0.0001)) break;
    }
    if (terms != nullptr) *terms = k - 1;
    return sum;
}

struct RefRatio {
    uint32_t up;
    uint32_t down;
};

inline RefRatio refRatio(uint32_t in_rate, uint32_t out_rate) {
    uint64_t a = in_rate;
    uint64_t b = out_rate;
    while (b != 0) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return {static_cast<uint32_t>(out_rate / a), static_cast<uint32_t>(in_rate / a)};
}

inline std::vector<double> refFilter(uint32_t in_rate, uint32_t out_rate) {
    const RefRatio r = refRatio(in_rate, out_rate);
    const uint64_t taps = 40ull * r.up + 1;
    std::vector<double> h(taps);
    const double pi = 3.141592653589793;
    const double two_pi = 6.283185307179586;
    const double i0b = refBessel(4.5);
    const double lower = in_rate < out_rate ? in_rate : out_rate;
    const double L = r.up;
    const double fc = ((lower * 0.5) / in_rate) / L;
    const uint64_t N = taps / 2;
    h[N] = (fc + fc) * L;
    const double D = (i0b * pi) / L;
    for (uint64_t n = 1; n <= N; ++n) {
        const double rr = double(n) / double(N);
        const double a = std::sqrt(1 - rr * rr) * 9.0 * 0.5;
        const double i0n = refBessel(a);
        const double v = (std::sin((fc * two_pi) * double(n)) * i0n) / (double(n) * D);
        h[N + n] = v;
        h[N - n] = v;
    }
    return h;
}

inline int32_t refClamp(double acc) {
    acc = std::min(acc, 2147483647.0);
    acc = std::max(acc, -2147483648.0);
    return static_cast<int32_t>(std::trunc(acc));
}

// The whole output of a stream of x that ends with a flush: 20 zeros in front (the priming),
// 20 behind (the flush's padding), floor(S × L / M) outputs, output k on position k × M.
inline Samples refStream(const Samples& x,
                         uint32_t in_rate,
                         uint32_t out_rate,
                         const std::vector<double>& h) {
    const RefRatio r = refRatio(in_rate, out_rate);
    const uint64_t L = r.up;
    const uint64_t M = r.down;
    const uint64_t taps = 40 * L + 1;
    Samples padded(20, 0);
    padded.insert(padded.end(), x.begin(), x.end());
    padded.insert(padded.end(), 20, 0);
    const uint64_t total = uint64_t(x.size()) * L / M;
    Samples out(total);
    for (uint64_t k = 0; k < total; ++k) {
        const uint64_t j = k * M;
        double acc = 0.0;
        for (uint64_t i = (j + L - 1) / L; i * L <= j + taps - 1; ++i) {
            const volatile double product = double(padded[i]) * h[L * i - j];
            acc = acc + product;
        }
        out[k] = refClamp(acc);
    }
    return out;
}

// ---- A converter driven stage by stage ---------------------------------------------------

// The resampler stage of a converter over the converter's own blocks.
inline int run(AudioConverter& c, audioconv::SampleBlock** block) {
    return audioconv::runResampler(c.resampler, c.callbacks, c.work_block, c.resampled_block,
                                   block);
}

inline int flush(AudioConverter& c, audioconv::SampleBlock** block, int32_t discard) {
    return audioconv::flushResampler(c.resampler, c.callbacks, c.work_block, c.resampled_block,
                                     block, discard);
}

class Stream {
   public:
    Stream(uint32_t in_rate, uint32_t out_rate, uint8_t channels = 1) {
        AudioConverterSettings s = testing_host::makeSettings(channels, 32, 1, in_rate);
        s.out_sample_rate = out_rate;
        converter = audioConverterNew(&host.callbacks, &s);
        out.resize(channels);
    }
    ~Stream() {
        if (converter != nullptr) audioConverterFree(converter);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Appends x[ch][from .. from + n - 1] behind the work block's count, as the decoder and the
    // mixing stage leave them.
    void append(const std::vector<Samples>& x, size_t from, size_t n) {
        audioconv::SampleBlock& work = converter->work_block;
        ASSERT_EQ(
            audioconv::growSampleBlock(converter->callbacks, work, static_cast<uint32_t>(n), 8),
            0);
        for (size_t ch = 0; ch < x.size(); ++ch)
            if (n != 0) std::memcpy(work.data[ch] + work.count, &x[ch][from], n * 4);
        work.count += static_cast<uint32_t>(n);
    }

    // One data call's resampling; the output is collected and the block emptied, as the output
    // stage does.
    int run() {
        audioconv::SampleBlock* block = nullptr;
        const int r = resample_test::run(*converter, &block);
        if (r == 0) collect(block);
        return r;
    }

    int feed(const std::vector<Samples>& x, size_t from, size_t n) {
        append(x, from, n);
        return run();
    }

    int finish(int32_t discard) {
        audioconv::SampleBlock* block = nullptr;
        const int r = resample_test::flush(*converter, &block, discard);
        EXPECT_EQ(block, &converter->resampled_block);
        if (r == 0) collect(block);
        return r;
    }

    uint32_t lastOutputs() const { return last_outputs_; }

    testing_host::Host host;
    AudioConverter* converter = nullptr;
    std::vector<Samples> out;

   private:
    void collect(audioconv::SampleBlock* block) {
        last_outputs_ = block->count;
        for (size_t ch = 0; ch < out.size(); ++ch)
            out[ch].insert(out[ch].end(), block->data[ch], block->data[ch] + block->count);
        block->count = 0;
    }
    uint32_t last_outputs_ = 0;
};

}  // namespace resample_test
