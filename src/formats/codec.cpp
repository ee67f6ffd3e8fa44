// SPDX-License-Identifier: BSD-2-Clause
#include "formats/codec.h"

#include "audio_converter.h"
#include "formats/aes3_paths.h"
#include "formats/float_paths.h"
#include "formats/pcm_paths.h"

namespace audioconv {

// Each format tests its own AVX-512 flag first, then AVX2, and falls back to the portable loop, so
// one CPU can get different widths for different formats: with avx512 and avx2 set but
// avx512_bytes clear, FLOAT runs the AVX-512 loops while PCM runs the AVX2 ones. PCM_SPLIT has a
// single build and ignores the flags.
Codec codecFor(uint8_t format, const CpuFeatures& cpu) {
    const bool v = cpu.avx2;
    switch (format) {
        case AUDIO_CONVERTER_PCM_SPLIT:
            return {decodePcmSplit, encodePcmSplit, nullptr};
        case AUDIO_CONVERTER_PCM_BE:
            if (cpu.avx512_bytes) return {decodePcmBeAvx512, encodePcmBeAvx512, nullptr};
            return {v ? decodePcmBeAvx2 : decodePcmBePortable,
                    v ? encodePcmBeAvx2 : encodePcmBePortable, nullptr};
        case AUDIO_CONVERTER_AES3:
            // One flag picks both directions. The decode slot stays null, so a caller has to go
            // through aes3_frames for this format.
            if (cpu.avx512vbmi_gfni) return {nullptr, encodeAes3Avx512, decodeAes3FramesAvx512};
            return {nullptr, v ? encodeAes3Avx2 : encodeAes3Portable,
                    v ? decodeAes3FramesAvx2 : decodeAes3FramesPortable};
        case AUDIO_CONVERTER_FLOAT:
            if (cpu.avx512) return {decodeFloatAvx512, encodeFloatAvx512, nullptr};
            return {v ? decodeFloatAvx2 : decodeFloatPortable,
                    v ? encodeFloatAvx2 : encodeFloatPortable, nullptr};
        default:
            if (cpu.avx512_bytes) return {decodePcmAvx512, encodePcmAvx512, nullptr};
            return {v ? decodePcmAvx2 : decodePcmPortable, v ? encodePcmAvx2 : encodePcmPortable,
                    nullptr};
    }
}

}  // namespace audioconv
