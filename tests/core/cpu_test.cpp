// SPDX-License-Identifier: BSD-2-Clause
// The one CPU probe decides every path at creation. A build with AUDIOCONV_PORTABLE_CODECS must
// report no vector unit, so that the codecs, the mixing loops and the resampling kernel all take
// their portable forms (the CI run of that build and the fuzzers over it rely on this).
#include <gtest/gtest.h>

#include "audio_converter.h"
#include "core/cpu.h"
#include "formats/codec.h"
#include "formats/pcm_paths.h"
#include "mixing/mix_paths.h"
#include "mixing/mixing.h"
#include "resample/kernel_simd.h"

namespace {

TEST(Cpu, PortableBuildTakesEveryPortablePath) {
#if defined(AUDIOCONV_PORTABLE_CODECS)
    const audioconv::CpuFeatures cpu = audioconv::probeCpu();
    EXPECT_FALSE(cpu.avx2);
    const audioconv::ResampleKernel portable = audioconv::resampleChannelsPortable;
    EXPECT_EQ(audioconv::chooseResampleKernel(cpu), portable);
    EXPECT_EQ(audioconv::codecFor(AUDIO_CONVERTER_PCM, cpu).decode, audioconv::decodePcmPortable);
    AudioConverterSettings settings{};
    settings.in_channels = settings.out_channels = 1;
    settings.in_channel_mask = settings.out_channel_mask = 1;
    audioconv::MixPlan plan{};
    audioconv::setupChannels(settings, cpu, plan);
    EXPECT_EQ(plan.mix_loop, audioconv::mixMatrixPortable);
    EXPECT_EQ(plan.reorder_loop, audioconv::reorderPortable);
#else
    GTEST_SKIP() << "not a portable build";
#endif
}

// Each wider path runs on the narrower ones' instructions too (the AVX-512 codecs fall back to
// the AVX2 ones for the forms they leave out), so a record must never claim one without them.
TEST(Cpu, WiderPathsComeWithTheNarrowerOnes) {
    const audioconv::CpuFeatures cpu = audioconv::probeCpu();
    EXPECT_TRUE(!cpu.avx512_bytes || cpu.avx512);
    EXPECT_TRUE(!cpu.avx512 || cpu.avx2);
}

}  // namespace
