// SPDX-License-Identifier: BSD-2-Clause
// Validation: the first failing check reports its coded message and the record is refused.
#include <bit>
#include <cstring>

#include "audio_converter.h"
#include "settings/settings.h"

namespace audioconv {
namespace {

using Sink = void (*)(void*, const char*, ...);

constexpr uint8_t kPcm = AUDIO_CONVERTER_PCM;
constexpr uint8_t kPcmSplit = AUDIO_CONVERTER_PCM_SPLIT;
constexpr uint8_t kPcmBe = AUDIO_CONVERTER_PCM_BE;
constexpr uint8_t kAes3 = AUDIO_CONVERTER_AES3;
constexpr uint8_t kFloat = AUDIO_CONVERTER_FLOAT;

bool isAes3ChannelCount(unsigned c) { return c == 2 || c == 4 || c == 6 || c == 8; }
bool isTwentyBitFamily(unsigned b) { return b == 16 || b == 20 || b == 24; }
bool isPcmDepth(unsigned b) { return b == 8 || b == 16 || b == 24 || b == 32; }
// Bits above the low eight are ignored, as an order has only eight entries: 0x3F and 0x13F both
// give 6.
unsigned positionCount(uint32_t mask) { return std::popcount(mask & 0xFFu); }

// A custom order gives each set mask bit its own channel from 1 to the channel count.
bool orderIsValid(const uint8_t order[8], uint32_t mask, unsigned channels) {
    // With mask 0x33 and four channels, {1,2,0,0,3,4,0,0} passes; {1,2,0,0,3,3,0,0} fails at k =
    // 5, because order[4] already holds 3.
    for (unsigned k = 0; k < 8; ++k) {
        const unsigned p = order[k];
        const bool present = (mask >> k) & 1u;
        // Refuses both mismatches: a channel number on a clear mask bit and a zero on a set one.
        if (present != (p != 0)) return false;
        if (p == 0) continue;
        if (p > channels) return false;
        for (unsigned lower = 0; lower < k; ++lower)
            if (order[lower] == p) return false;
    }
    // Unused channels are not noticed here: mask 0x03 with order {1,2} passes for four channels
    // too, and the later bit count refuses it.
    return true;
}

// Runs the ordered checks on the completed copy; returns 1 after reporting the first failure.
int checkCompleted(const AudioConverterSettings& s, Sink sink, void* context) {
    // Reports and yields 1 in one expression, so that each check can return it directly and
    // nothing after the first failure runs.
    auto fail = [&](const char* format, auto... args) {
        // The formats use %d, so every argument is passed through the varargs as an int; a mask
        // with bit 31 set therefore prints as a negative number.
        sink(context, format, static_cast<int>(args)...);
        return 1;
    };
    // The input channel count has no check here because the caller has already tested it.
    if (s.out_channels < 1 || s.out_channels > 8)
        return fail("V02:Invalid output channels number (%d), range is 1 .. %d.", s.out_channels, 8);
    if (s.in_format < 1 || s.in_format > 5)
        return fail("V03:Invalid input format (%d), range is 1 .. 5.", s.in_format);
    if (s.out_format < 1 || s.out_format > 5)
        return fail("V04:Invalid output format (%d), range is 1 .. 5.", s.out_format);
    if (s.in_format == kAes3 && !isAes3ChannelCount(s.in_channels))
        return fail("V05:Invalid intput channels number (%d) for AES3, range is 2, 4, 6, 8.",
                    s.in_channels);
    if (s.in_format == kAes3 && !isTwentyBitFamily(s.in_bits))
        return fail("V06:Invalid intput bits per sample (%d) for AES3, range is 16, 20, 24.",
                    s.in_bits);
    if (s.out_format == kAes3 && !isAes3ChannelCount(s.out_channels))
        return fail("V07:Invalid output channels number (%d) for AES3, range is 2, 4, 6, 8.",
                    s.out_channels);
    if (s.out_format == kAes3 && !isTwentyBitFamily(s.out_bits))
        return fail("V08:Invalid output bits per sample (%d) for AES3, range is 16, 20, 24.",
                    s.out_bits);
    if (s.in_format == kPcm && !isPcmDepth(s.in_bits))
        return fail("V09:Invalid intput bits per sample (%d) for PCM, range is 8, 16, 24, 32.",
                    s.in_bits);
    if (s.out_format == kPcm && !isPcmDepth(s.out_bits))
        return fail("V10:Invalid output bits per sample (%d) for PCM, range is 8, 16, 24, 32.",
                    s.out_bits);
    // V09 and V10 are shared with the PCM depth checks, so the code alone does not tell the two
    // cases apart; the text does.
    if (s.in_format == kFloat && s.in_bits != 32)
        return fail("V09:Invalid intput bits per sample (%d) for FLOAT, should be 32.", s.in_bits);
    if (s.out_format == kFloat && s.out_bits != 32)
        return fail("V10:Invalid output bits per sample (%d) for FLOAT, should be 32.",
                    s.out_bits);
    if ((s.in_format == kPcmSplit || s.in_format == kPcmBe) && !isTwentyBitFamily(s.in_bits))
        return fail("V11:Invalid input bits per sample (%d), range is 16, 20, 24.", s.in_bits);
    if ((s.out_format == kPcmSplit || s.out_format == kPcmBe) && !isTwentyBitFamily(s.out_bits))
        return fail("V12:Invalid output bits per sample (%d), range is 16, 20, 24.", s.out_bits);
    // The input rate has no default. A zero output rate was filled from it, so once this passes
    // both rates are nonzero.
    if (s.in_sample_rate == 0) return fail("V13:Invalid input sample rate (%d).", 0);
    // The order rules fail silently.
    if (s.use_custom_in_order != 0 && !orderIsValid(s.in_order, s.in_channel_mask, s.in_channels))
        return 1;
    if (s.use_custom_out_order != 0 &&
        !orderIsValid(s.out_order, s.out_channel_mask, s.out_channels))
        return 1;
    // Comes after the order checks, so a custom order can hide this message: mask 0x07 with two
    // channels and order {1,2,3} is refused silently, as 3 exceeds the channel count.
    if (positionCount(s.in_channel_mask) != s.in_channels)
        return fail("V15:Invalid channel mask (%d) for (%d) input channels.", s.in_channel_mask,
                    s.in_channels);
    if (positionCount(s.out_channel_mask) != s.out_channels)
        return fail("V16:Invalid channel mask (%d) for (%d) output channels.", s.out_channel_mask,
                    s.out_channels);
    // No default rule fills the frame size, so a zero from the caller arrives here unchanged.
    if (s.out_frame_size == 0) return fail("V17:Invalid out frame size (%d).", 0);
    return 0;
}

}  // namespace
}  // namespace audioconv

// Returns 0 when the settings are accepted and 1 when they are refused. The defaults are filled
// into a local copy, so the caller's record stays as it was and does not show the completed
// values.
extern "C" AUDIOCONVERTER_API int audioConverterCheckSettings(
    const AudioConverterCallbacks* callbacks,
    const AudioConverterSettings* settings) {
    using namespace audioconv;
    void* context = callbacks != nullptr ? callbacks->context : nullptr;
    // Missing callbacks and a missing report_error both fall back to standard output, where the
    // context is ignored.
    Sink sink = callbacks != nullptr && callbacks->report_error != nullptr ? callbacks->report_error
                                                                             : printMessage;
    // Refused without a message, and before the copy below reads through the pointer.
    if (settings == nullptr) return 1;
    AudioConverterSettings copy;
    // Starting from a full copy keeps the caller's nonzero fields, since the default rules write
    // only where the given field is zero.
    std::memcpy(&copy, settings, sizeof copy);
    // The channel count comes first: the default mask is looked up by it.
    if (copy.in_channels < 1 || copy.in_channels > 8) {
        sink(context, "V01:Invalid input channels number (%d), range is 1 .. %d.",
             static_cast<int>(copy.in_channels), 8);
        return 1;
    }
    // Has to run before the checks, which would otherwise refuse a zero that merely asks for the
    // default: out_format 0 would fail V04.
    applyDefaultRules(copy, *settings);
    return checkCompleted(copy, sink, context);
}
