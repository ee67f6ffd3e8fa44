/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * A minimal C host: converts raw audio from standard input to standard output.
 *
 *   c_host [IN_FORMAT IN_BITS IN_CHANNELS IN_RATE OUT_FORMAT OUT_BITS OUT_CHANNELS OUT_RATE]
 *
 * Formats: 1 PCM, 2 PCM_SPLIT, 3 PCM_BE, 4 AES3, 5 FLOAT; an output value of 0 takes the input's.
 * Without arguments: 16-bit PCM stereo at 48000 Hz to 32-bit FLOAT at 44100 Hz.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "audio_converter.h"

/* The host's allocator, counting blocks; every callback receives the record's context first. */
typedef struct {
    unsigned long allocations;
    unsigned long held;
} Memory;

static void *hostAllocate(void *context, uint64_t size) {
    Memory *memory = (Memory *)context;
    void *block = malloc((size_t)size);
    if (block != NULL) {
        memory->allocations++;
        memory->held++;
    }
    return block;
}

static void hostRelease(void *context, void *block) {
    ((Memory *)context)->held--;
    free(block);
}

static void hostReport(void *context, const char *format, ...) {
    va_list args;
    (void)context;
    va_start(args, format);
    fputs("c_host: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

/* A bufstream over a growable buffer. The library's record comes first, so the pointer the
 * library passes back is this host's stream. */
typedef struct {
    AudioConverterBufstream record;
    uint8_t *data;
    size_t size;     /* bytes committed and not yet written out */
    size_t capacity;
    uint32_t lent;   /* bytes of the last reservation */
} GrowableStream;

static uint8_t *reserveBytes(AudioConverterBufstream *stream, uint32_t size) {
    GrowableStream *out = (GrowableStream *)stream;
    if (size < 65536) size = 65536; /* a per-channel stream gets only a share of what is lent */
    if (out->capacity - out->size < size) {
        size_t capacity = 2 * (out->size + size);
        uint8_t *data = (uint8_t *)realloc(out->data, capacity);
        if (data == NULL) return NULL; /* refuses: the data call returns 1 */
        out->data = data;
        out->capacity = capacity;
    }
    out->lent = size;
    return out->data + out->size;
}

static uint32_t availableBytes(AudioConverterBufstream *stream) {
    return ((GrowableStream *)stream)->lent; /* all of the reservation may be written */
}

static int commitBytes(AudioConverterBufstream *stream, uint32_t written) {
    ((GrowableStream *)stream)->size += written;
    return 0;
}

static int sendInfo(AudioConverterBufstream *stream, uint32_t written, uint32_t code, void *data,
                    uint32_t size) {
    (void)stream, (void)written, (void)code, (void)data, (void)size; /* nothing to say */
    return 0;
}

static int writeOut(GrowableStream *out, unsigned long *total) { /* 0: all written */
    size_t written = fwrite(out->data, 1, out->size, stdout), size = out->size;
    *total += (unsigned long)written;
    out->size = 0;
    return written != size;
}

int main(int argc, char **argv) {
    static uint8_t block[4096];
    unsigned long v[8] = {AUDIO_CONVERTER_PCM, 16, 2, 48000, AUDIO_CONVERTER_FLOAT, 32, 0, 44100};
    unsigned long bytes_in = 0, bytes_out = 0;
    AudioConverterSettings settings;
    AudioConverterCallbacks callbacks;
    Memory memory = {0, 0};
    GrowableStream out;
    AudioConverter *converter;
    size_t n = 0;
    int i, failed = 0;

    if (argc != 1 && argc != 9) {
        fprintf(stderr, "usage: %s [IN_FORMAT IN_BITS IN_CHANNELS IN_RATE OUT_FORMAT OUT_BITS "
                        "OUT_CHANNELS OUT_RATE]\n", argv[0]);
        return 64;
    }
    for (i = 1; i < argc; ++i) v[i - 1] = strtoul(argv[i], NULL, 10);

    memset(&settings, 0, sizeof settings); /* zero: defaults, no custom matrix or order */
    settings.in_format = (uint8_t)v[0];
    settings.in_bits = (uint8_t)v[1];
    settings.in_channels = (uint8_t)v[2];
    settings.in_sample_rate = (uint32_t)v[3];
    settings.out_format = (uint8_t)v[4];
    settings.out_bits = (uint8_t)v[5];
    settings.out_channels = (uint8_t)v[6];
    settings.out_sample_rate = (uint32_t)v[7];
    settings.out_frame_size = 4096;

    memset(&callbacks, 0, sizeof callbacks);
    callbacks.context = &memory;
    callbacks.allocate = hostAllocate;
    callbacks.release = hostRelease;
    callbacks.report_error = hostReport;

    converter = audioConverterNew(&callbacks, &settings);
    if (converter == NULL) return 2; /* validation has reported why, if it says */

    memset(&out, 0, sizeof out);
    out.record.available_bytes = availableBytes;
    out.record.reserve_bytes = reserveBytes;
    out.record.commit_bytes = commitBytes;
    out.record.send_info = sendInfo;
    failed = audioConverterInit(converter, &out.record);

    while (!failed && (n = fread(block, 1, sizeof block, stdin)) > 0) {
        bytes_in += (unsigned long)n;
        failed = audioConverterPutBytes(converter, block, (uint32_t)n) || writeOut(&out, &bytes_out);
    }
    if (!failed) failed = audioConverterDone(converter, 0) || writeOut(&out, &bytes_out);

    audioConverterFree(converter);
    free(out.data);
    fprintf(stderr, "c_host: %lu bytes in, %lu bytes out, %lu allocations, %lu not returned\n",
            bytes_in, bytes_out, memory.allocations, memory.held);
    return failed || memory.held != 0 ? 1 : 0;
}
