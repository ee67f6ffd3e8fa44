// SPDX-License-Identifier: BSD-2-Clause
// The extension query: one information function under id 1.
#include <cstring>

#include "audio_converter.h"

namespace audioconv {
namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr char kPlatform[] = "VQPLATFORM_X64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr char kPlatform[] = "VQPLATFORM_ARM";
#else
constexpr char kPlatform[] = "VQPLATFORM_OTH";  // same form, for any other target
#endif
constexpr char kVersion[] = AUDIOCONVERTER_VERSION_TEXT;  // set by the build from its version
static_assert(sizeof kPlatform - 1 == 14 && sizeof kVersion - 1 == 11);

// Items are written without a terminating zero; nothing else in the buffer is touched.
int getInfo(int32_t item, void* out) {
    if (out == nullptr) return 1;
    switch (item) {
        case 5:
            std::memcpy(out, kPlatform, sizeof kPlatform - 1);
            return 0;
        case 4:
            std::memcpy(out, kVersion, sizeof kVersion - 1);
            return 0;
        case 3: {
            const uint32_t value = 1;
            std::memcpy(out, &value, sizeof value);
            return 0;
        }
        default:
            return 1;
    }
}

}  // namespace
}  // namespace audioconv

extern "C" AUDIOCONVERTER_API AudioConverterExtensionFn audioConverterGetAPIExt(int32_t id) {
    if (id != AUDIO_CONVERTER_EXT_GET_INFO) return nullptr;
    return reinterpret_cast<AudioConverterExtensionFn>(&audioconv::getInfo);
}
