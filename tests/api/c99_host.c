/* SPDX-License-Identifier: BSD-2-Clause */
/* A plain C99 host: compiles against the public header alone and checks the extension query. */
#include <stdio.h>
#include <string.h>

#include "audio_converter.h"

/* Takes one instance from a settings check through creation to release, then reaches the
   information function through the extension query. Every step that fails returns its own nonzero
   code, so the exit status alone tells which one it was. */
int main(void) {
    AudioConverterSettings settings;
    AudioConverterGetInfoFn get_info;
    AudioConverter *converter;
    char version[16];

    memset(&settings, 0, sizeof settings);
    settings.in_channels = 2;
    settings.in_bits = 16;
    settings.in_format = AUDIO_CONVERTER_PCM;
    settings.in_sample_rate = 48000;
    settings.out_frame_size = 4096;
    if (audioConverterCheckSettings(NULL, &settings) != 0) return 1;
    converter = audioConverterNew(NULL, &settings);
    if (converter == NULL) return 2;
    audioConverterFree(converter);

    get_info = (AudioConverterGetInfoFn)audioConverterGetAPIExt(AUDIO_CONVERTER_EXT_GET_INFO);
    if (get_info == NULL) return 3;
    /* The item is written without a terminator, so this zero fill is what ends the string for
       strcmp and printf. */
    memset(version, 0, sizeof version);
    if (get_info(4, version) != 0 || strcmp(version, "11.4.0.3740") != 0) return 4;
    if (audioConverterBytesToSamples(4096, AUDIO_CONVERTER_PCM, 2, 16) != 1024) return 5;
    /* 1000 * 44100 / 48000 is 918.75, and the expected count is rounded down. */
    if (audioConverterOutputFrames(1000, 48000, 44100) != 918) return 6;
    printf("C99 host: library %s\n", version);
    return 0;
}
