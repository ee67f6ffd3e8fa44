// SPDX-License-Identifier: BSD-2-Clause
// Set-up at creation: ratio, filter, priming, and what happens when it cannot be built.
#include "resample/design.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

#include "harness.h"

namespace resample_test {
namespace {

struct DesignCase {
    uint32_t in_rate, out_rate;
    uint32_t up, down;
    double fc;      // cycles per sample at the virtual rate
    double centre;  // h[N]
};
// clang-format off
const DesignCase kDesignCases[] = {
    {44100, 48000, 160, 147, 1.0 / 320, 1.0},
    {48000, 44100, 147, 160, 1.0 / 320, 147.0 / 160},
    {48000, 96000,   2,   1, 0.25,      1.0},
    {96000, 48000,   1,   2, 0.25,      0.5},
    {47999, 48000, 48000, 47999, 0.5 / 48000, 1.0},
    {48000, 47999, 47999, 48000, 0.5 / 48000, 47999.0 / 48000},
    { 8000, 44100, 441,  80, 1.0 / 882, 1.0},
};
// clang-format on

TEST(FilterDesign, RatioTapsAndCentre) {
    for (const auto& c : kDesignCases) {
        SCOPED_TRACE(testing::Message() << c.in_rate << " -> " << c.out_rate);
        Stream s(c.in_rate, c.out_rate, 2);
        ASSERT_NE(s.converter, nullptr);
        const AudioConverter& a = *s.converter;
        EXPECT_EQ(a.resampler.rs_up, c.up);
        EXPECT_EQ(a.resampler.rs_down, c.down);
        EXPECT_EQ(a.resampler.rs_taps, 40 * c.up + 1);
        EXPECT_EQ(a.resampler.rs_history, 20u);
        EXPECT_EQ(a.resampler.rs_channels, 2u);
        const uint32_t n = 20 * c.up;
        EXPECT_DOUBLE_EQ(a.resampler.rs_filter[audioconv::filterSlot(n, c.up)], c.centre);
        // h[N ± 1] = L sin(2 pi fc) / pi × window, so the cutoff shows in the first tap.
        const double window = refBessel(4.5 * std::sqrt(1 - 1.0 / n / n)) / refBessel(4.5);
        EXPECT_NEAR(a.resampler.rs_filter[audioconv::filterSlot(n + 1, c.up)],
                    c.up * std::sin(2 * 3.141592653589793 * c.fc) / 3.141592653589793 * window,
                    1e-12);
    }
}

// The branch-by-branch layout fills every slot of the 40 × L + 1 exactly once, and each
// branch's taps follow one another from its tap 1.
TEST(FilterDesign, BranchLayoutIsAPermutation) {
    for (const uint32_t up : {1u, 2u, 147u, 160u, 441u}) {
        SCOPED_TRACE(testing::Message() << "L = " << up);
        const uint64_t taps = 40ull * up + 1;
        std::vector<int> seen(taps, 0);
        for (uint64_t n = 0; n < taps; ++n) {
            const uint64_t slot = audioconv::filterSlot(n, up);
            ASSERT_LT(slot, taps);
            ++seen[slot];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(taps));
        for (uint32_t p = 0; p < up; ++p)
            for (uint64_t t = 1; t <= 40; ++t)
                ASSERT_EQ(audioconv::filterSlot(t * up - p, up), audioconv::branchSlot(p) + t - 1);
    }
}

// Every coefficient, bit for bit, against the design written out plainly in the test; and the
// two halves mirror each other exactly.
TEST(FilterDesign, CoefficientsBitExactAndSymmetric) {
    const std::pair<uint32_t, uint32_t> ratios[] = {
        {44100, 48000}, {48000, 44100}, {48000, 96000}, {96000, 48000},
        {47999, 48000}, {8000, 44100},  {44100, 8000},  {32000, 48000},
    };
    for (const auto& [in, out] : ratios) {
        SCOPED_TRACE(testing::Message() << in << " -> " << out);
        Stream s(in, out);
        ASSERT_NE(s.converter, nullptr);
        const std::vector<double> want = refFilter(in, out);
        ASSERT_EQ(s.converter->resampler.rs_taps, want.size());
        // h[i] in the natural order of the design.
        const uint32_t up = s.converter->resampler.rs_up;
        const double* filter = s.converter->resampler.rs_filter;
        auto h = [&](size_t i) { return filter[audioconv::filterSlot(i, up)]; };
        size_t differing = 0;
        for (size_t i = 0; i < want.size(); ++i)
            differing += std::bit_cast<uint64_t>(h(i)) != std::bit_cast<uint64_t>(want[i]);
        EXPECT_EQ(differing, 0u);
        const size_t n = want.size() / 2;
        size_t asymmetric = 0;
        for (size_t k = 1; k <= n; ++k)
            asymmetric += std::bit_cast<uint64_t>(h(n + k)) != std::bit_cast<uint64_t>(h(n - k));
        EXPECT_EQ(asymmetric, 0u);
    }
}

// A few coefficients written down once, so that the reference above cannot drift with the code.
TEST(FilterDesign, GoldenCoefficients) {
    struct Golden {
        uint32_t in, out, index;
        double value;
    };
    // clang-format off
    const Golden kGolden[] = {
        {48000, 96000, 41,   0x1.45160dc99f838p-1},   // first odd tap beside the centre
        {48000, 96000, 42,   0x1.63bf6ea7a58b1p-55},  // even taps: sin of a multiple of pi
        {48000, 96000, 0,   -0x1.50aa06ffc0925p-65},  // edge: window 1 / I0(9)
        {44100, 48000, 3201, 0x1.fff786180d842p-1},
        {44100, 48000, 3281, 0x1.40fd4b75ee763p-1},
        {48000, 44100, 2941, 0x1.d65e9a70b4de3p-1},
        {48000, 44100, 0,    0x1.c3293af10d8e7p-17},
        {96000, 48000, 21,   0x1.42824134deab1p-2},
    };
    // clang-format on
    for (const auto& g : kGolden) {
        SCOPED_TRACE(testing::Message() << g.in << " -> " << g.out << " h[" << g.index << "]");
        Stream s(g.in, g.out);
        ASSERT_NE(s.converter, nullptr);
        const uint64_t slot = audioconv::filterSlot(g.index, s.converter->resampler.rs_up);
        EXPECT_EQ(std::bit_cast<uint64_t>(s.converter->resampler.rs_filter[slot]),
                  std::bit_cast<uint64_t>(g.value));
    }
}

// The series stops as soon as the unsquared term is at most 1/10000 of the sum.
TEST(BesselSeries, StopRule) {
    struct Case {
        double y;
        uint32_t terms;
    };
    // y = 0.01: the first term 0.01 is above 1e-4 of the sum, the second (5e-5) is not. Comparing
    // the squared term would stop one term earlier.
    const Case kCases[] = {{0.0, 1}, {0.01, 2}, {4.5, 13}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.y);
        uint32_t terms = 0;
        const double sum = audioconv::besselSeries(c.y, &terms);
        EXPECT_EQ(terms, c.terms);
        int ref_terms = 0;
        EXPECT_EQ(std::bit_cast<uint64_t>(sum),
                  std::bit_cast<uint64_t>(refBessel(c.y, &ref_terms)));
        EXPECT_EQ(ref_terms, static_cast<int>(c.terms));
    }
    EXPECT_EQ(std::bit_cast<uint64_t>(audioconv::besselSeries(4.5)),
              std::bit_cast<uint64_t>(0x1.1165a2fca8a8ap+10));  // I0(9) = 1093.588...
}

TEST(CommonDivisor, MatchesEuclidOnExtremes) {
    struct Case {
        uint32_t a, b, g;
    };
    const Case kCases[] = {
        {44100, 48000, 300},
        {48000, 44100, 300},
        {47999, 48000, 1},
        {96000, 48000, 48000},
        {1, 4294967295u, 1},
        {4294967295u, 1, 1},
        {4294967294u, 2147483647u, 2147483647u},
        {4294967295u, 4294967294u, 1},
        {7, 7, 7},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(audioconv::commonDivisor(c.a, c.b), c.g);
    }
}

// An allocator whose memory is never zero, so that the priming has to write its zeros.
void* dirtyAllocate(void* context, uint64_t size) {
    auto* count = static_cast<int*>(context);
    ++*count;
    void* p = std::malloc(size);
    if (p != nullptr) std::memset(p, 0xA5, size);
    return p;
}
void dirtyRelease(void* /*context*/, void* p) { std::free(p); }

TEST(Priming, EightArraysOfTwoHundredWithTwentyZeros) {
    for (uint8_t channels : {1, 2, 8}) {
        SCOPED_TRACE(static_cast<int>(channels));
        int allocations = 0;
        AudioConverterCallbacks cb{};
        cb.context = &allocations;
        cb.allocate = dirtyAllocate;
        cb.release = dirtyRelease;
        AudioConverterSettings s = testing_host::makeSettings(channels, 16, 1, 44100);
        s.out_sample_rate = 48000;
        AudioConverter* c = audioConverterNew(&cb, &s);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->work_block.capacity, 200u);
        EXPECT_EQ(c->work_block.count, 20u);
        for (const int32_t* array : c->work_block.data) {
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(Samples(array, array + 20), Samples(20, 0));
        }
        EXPECT_EQ(c->resampled_block.capacity, 0u);
        EXPECT_EQ(allocations, 1 + 1 + 8);  // instance, filter, eight arrays
        audioConverterFree(c);
    }
}

TEST(Priming, EqualRatesPrepareNothing) {
    testing_host::Host host;
    AudioConverterSettings s = testing_host::makeSettings(2, 16, 1, 48000);  // out rate 0: same
    AudioConverter* c = audioConverterNew(&host.callbacks, &s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->resampler.rs_up, 0u);
    EXPECT_EQ(c->resampler.rs_down, 0u);
    EXPECT_EQ(c->resampler.rs_taps, 0u);
    EXPECT_EQ(c->resampler.rs_filter, nullptr);
    EXPECT_EQ(c->resampler.rs_history, 20u);
    EXPECT_EQ(c->resampler.rs_channels, 2u);
    EXPECT_EQ(c->resampler.rs_in_rate, 48000u);
    EXPECT_EQ(c->resampler.rs_out_rate, 48000u);
    EXPECT_EQ(c->work_block.capacity, 0u);
    EXPECT_EQ(c->work_block.count, 0u);
    for (const int32_t* array : c->work_block.data) EXPECT_EQ(array, nullptr);
    EXPECT_EQ(host.allocator.requests, 1u);  // the instance alone
    audioConverterFree(c);
}

// L above (2^31 - 2) / 40 cannot be built: creation fails before any filter is asked for and
// gives everything back. L at the limit gets as far as the filter request.
TEST(Creation, RatioTooLargeFailsCleanly) {
    {
        testing_host::Host host;
        AudioConverterSettings s = testing_host::makeSettings(1, 16, 1, 1);
        s.out_sample_rate = audioconv::kMaxUp + 1;
        EXPECT_EQ(audioConverterNew(&host.callbacks, &s), nullptr);
        EXPECT_EQ(host.allocator.requests, 1u);
        EXPECT_TRUE(host.allocator.live.empty());
        EXPECT_FALSE(host.allocator.foreign_release);
    }
    {
        testing_host::Host host;
        host.allocator.fail_at = 2;  // the filter: 17 GB, not worth really asking for
        AudioConverterSettings s = testing_host::makeSettings(1, 16, 1, 1);
        s.out_sample_rate = audioconv::kMaxUp;
        EXPECT_EQ(audioConverterNew(&host.callbacks, &s), nullptr);
        ASSERT_EQ(host.allocator.requests, 2u);
        EXPECT_EQ(host.allocator.sizes[1], (40ull * audioconv::kMaxUp + 1) * 8);
        EXPECT_EQ(40ull * audioconv::kMaxUp + 1, 2147483641ull);
        EXPECT_TRUE(host.allocator.live.empty());
    }
}

// Each allocation of the set-up failing in turn: creation returns null and leaks nothing.
TEST(Creation, EveryAllocationFailureReleasesAll) {
    for (uint64_t fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        testing_host::Host host;
        host.allocator.fail_at = fail_at;
        AudioConverterSettings s = testing_host::makeSettings(2, 16, 1, 44100);
        s.out_sample_rate = 48000;
        AudioConverter* c = audioConverterNew(&host.callbacks, &s);
        if (c != nullptr) {
            EXPECT_EQ(fail_at, 11u);  // instance, filter, eight arrays, then none failed
            audioConverterFree(c);
            EXPECT_TRUE(host.allocator.live.empty());
            break;
        }
        EXPECT_EQ(host.allocator.requests, fail_at);
        EXPECT_TRUE(host.allocator.live.empty());
        EXPECT_FALSE(host.allocator.foreign_release);
        ASSERT_LT(fail_at, 20u);
    }
}

}  // namespace
}  // namespace resample_test
