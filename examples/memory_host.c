/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * A memory-to-memory C host: converts one second of a generated 1 kHz tone, 16-bit PCM stereo at
 * 48000 Hz, into 24-bit PCM stereo at 44100 Hz held in a growing buffer, then checks the result.
 *
 *   memory_host
 *
 * It shows a complete host: the message callback installed (without it the library would print
 * validation messages on standard output and drop the data calls' ones), a bufstream whose four
 * functions append to a buffer that grows, input fed in blocks, and the frame count the rates
 * promise. Exit status 0 when every frame arrived.
 */
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "audio_converter.h"

enum { IN_RATE = 48000, OUT_RATE = 44100, CHANNELS = 2, BLOCK_FRAMES = 4800 };

/* The callbacks' context: the library's last message, formatted, for the host's own report. */
typedef struct {
    char text[512];
    unsigned count;
} Messages;

static void keepMessage(void *context, const char *format, ...) {
    Messages *messages = (Messages *)context;
    va_list args;
    va_start(args, format); /* printf-style: validation passes int arguments, data calls none */
    vsnprintf(messages->text, sizeof messages->text, format, args);
    va_end(args);
    messages->count++;
}

/* The output: a buffer that grows to hold everything. The library's record comes first, so the
 * pointer it passes to the four functions below is this struct. */
typedef struct {
    AudioConverterBufstream record;
    uint8_t *bytes;
    size_t used;      /* bytes committed so far */
    size_t allocated;
    uint32_t lent;    /* bytes the last reservation made room for */
    unsigned turns;   /* commits, as send_info reports them */
} MemoryStream;

/* `size` is the byte count of everything still to deliver: make room for all of it, so that the
 * library can hand it over in as few turns as out_frame_size allows. NULL would refuse. */
static uint8_t *reserveBytes(AudioConverterBufstream *stream, uint32_t size) {
    MemoryStream *out = (MemoryStream *)stream;
    size_t needed = out->used + size;
    if (needed > out->allocated) {
        size_t grown = needed > 2 * out->allocated ? needed : 2 * out->allocated;
        uint8_t *bytes = (uint8_t *)realloc(out->bytes, grown);
        if (bytes == NULL) return NULL; /* the data call then returns 1 */
        out->bytes = bytes;
        out->allocated = grown;
    }
    out->lent = size;
    return out->bytes + out->used;
}

static uint32_t availableBytes(AudioConverterBufstream *stream) {
    return ((MemoryStream *)stream)->lent;
}

/* Only bookkeeping here: a stream function must not make a data call on the converter that
 * called it (the library refuses it). Act on the output after the data call has returned. */
static int commitBytes(AudioConverterBufstream *stream, uint32_t written) {
    ((MemoryStream *)stream)->used += written;
    return 0;
}

/* Follows every commit with the same byte count and AUDIO_CONVERTER_SEND_INFO_CODE. */
static int sendInfo(AudioConverterBufstream *stream, uint32_t written, uint32_t code, void *data,
                    uint32_t size) {
    MemoryStream *out = (MemoryStream *)stream;
    (void)written, (void)data, (void)size;
    if (code == AUDIO_CONVERTER_SEND_INFO_CODE) out->turns++;
    return 0;
}

/* 24-bit little-endian sample i of the output. */
static long sample24(const uint8_t *p) {
    long v = (long)p[0] | (long)p[1] << 8 | (long)p[2] << 16;
    return v >= 1L << 23 ? v - (1L << 24) : v;
}

int main(void) {
    static uint8_t input[IN_RATE * CHANNELS * 2];
    const double pi = 3.141592653589793;
    AudioConverterSettings settings;
    AudioConverterCallbacks callbacks;
    Messages messages = {"", 0};
    MemoryStream out;
    AudioConverter *converter;
    uint32_t frame, expected_frames, out_frames;
    long peak = 0;
    size_t i;
    int failed;

    for (frame = 0; frame < IN_RATE; ++frame) { /* a 1 kHz tone at half scale on both sides */
        int v = (int)lrint(16384.0 * sin(2.0 * pi * 1000.0 * frame / IN_RATE));
        for (i = 0; i < CHANNELS; ++i) {
            input[(frame * CHANNELS + i) * 2] = (uint8_t)(v & 0xFF);
            input[(frame * CHANNELS + i) * 2 + 1] = (uint8_t)((v >> 8) & 0xFF);
        }
    }

    memset(&settings, 0, sizeof settings); /* zero: defaults, no custom matrix or order */
    settings.in_format = AUDIO_CONVERTER_PCM;
    settings.in_bits = 16;
    settings.in_channels = CHANNELS;
    settings.in_sample_rate = IN_RATE;
    settings.out_bits = 24; /* format, channels and mask as the input's */
    settings.out_sample_rate = OUT_RATE;
    settings.out_frame_size = 65536;

    memset(&callbacks, 0, sizeof callbacks); /* allocate and release NULL: malloc and free */
    callbacks.context = &messages;
    callbacks.report_error = keepMessage;

    converter = audioConverterNew(&callbacks, &settings);
    if (converter == NULL) { /* a refused record says why; memory running out says nothing */
        fprintf(stderr, "memory_host: %s\n", messages.count ? messages.text : "no converter");
        return 2;
    }

    memset(&out, 0, sizeof out);
    out.record.available_bytes = availableBytes;
    out.record.reserve_bytes = reserveBytes;
    out.record.commit_bytes = commitBytes;
    out.record.send_info = sendInfo;
    failed = audioConverterInit(converter, &out.record);

    /* Blocks of 100 ms: the library holds a call's frames as eight 32-bit arrays, so moderate
     * blocks keep its memory small; the output does not depend on how the input is cut. */
    for (frame = 0; !failed && frame < IN_RATE; frame += BLOCK_FRAMES) {
        uint32_t bytes = audioConverterSamplesToBytes(BLOCK_FRAMES, AUDIO_CONVERTER_PCM,
                                                      CHANNELS, 16);
        failed = audioConverterPutBytes(converter, input + (size_t)frame * CHANNELS * 2, bytes);
    }
    if (!failed) failed = audioConverterDone(converter, 0);
    audioConverterFree(converter);

    /* floor(frames x L / M) with 44100 / 48000 = 147 / 160 in lowest terms. */
    expected_frames = (uint32_t)((uint64_t)IN_RATE * 147 / 160);
    if (failed) fprintf(stderr, "memory_host: %s\n", messages.count ? messages.text : "failed");
    out_frames = audioConverterBytesToSamples((uint32_t)out.used, AUDIO_CONVERTER_PCM, CHANNELS,
                                              24); /* counts frames, not single samples */
    for (i = 0; i + 3 <= out.used; i += 3) {
        long v = labs(sample24(out.bytes + i));
        if (v > peak) peak = v;
    }
    free(out.bytes);
    printf("memory_host: %u frames in, %u frames out (%u expected) in %u turns, peak %.1f dBFS\n",
           (unsigned)IN_RATE, (unsigned)out_frames, (unsigned)expected_frames, out.turns,
           peak > 0 ? 20.0 * log10((double)peak / 8388608.0) : -999.0);
    return failed || out_frames != expected_frames || peak < 4000000 || peak > 4300000;
}
