/* SPDX-License-Identifier: BSD-2-Clause */
/**
 * @file audio_converter.h
 * @brief libaudioconverter: converts raw audio between sample formats, bit depths, channel
 * layouts and sample rates in one streaming pass.
 *
 * Calling order for one stream:
 * audioConverterNew() -> audioConverterInit() (or audioConverterInitChannel() per output
 * channel) -> any number of audioConverterPutBytes() (or audioConverterPutBytesOneChannel() /
 * audioConverterNoMoreDataInChannel()) -> audioConverterDone() -> audioConverterFree().
 *
 * Every call that returns int returns 0 on success and 1 on failure. Calls run synchronously on
 * the calling thread; the library starts no threads and keeps no global state. One instance must
 * not be used by two threads at once; separate instances share nothing.
 *
 * Valid C99 and C++. This is the only header a host needs. The shared library
 * (soname libaudioconverter.so.11) exports exactly the twelve functions declared here;
 * audioConverterOutputFrames() is inline and exports nothing.
 */
/**
 * @mainpage libaudioconverter
 *
 * The C interface is audio_converter.h: the settings record AudioConverterSettings, the host's
 * services AudioConverterCallbacks and output streams AudioConverterBufstream, and the twelve
 * exported functions. The API guide (api-guide.md, installed beside this reference) explains the
 * calling order, byte layouts, channel masks, rate conversion and every message.
 */
#ifndef AUDIO_CONVERTER_H
#define AUDIO_CONVERTER_H

#include <stddef.h>
#include <stdint.h>

/** @cond INTERNAL */
#if defined(AUDIOCONVERTER_BUILDING) && (defined(__GNUC__) || defined(__clang__))
#define AUDIOCONVERTER_API __attribute__((visibility("default")))
#else
#define AUDIOCONVERTER_API
#endif
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/** Sample format codes of AudioConverterSettings::in_format and
 * AudioConverterSettings::out_format. */
enum {
    /** Little-endian integers; 8-bit samples unsigned (128 is silence). */
    AUDIO_CONVERTER_PCM = 1,
    /** Pairs of frames: each sample's low 16 bits as big-endian words, its high bits behind. */
    AUDIO_CONVERTER_PCM_SPLIT = 2,
    /** Big-endian integers; 20-bit samples in 3 bytes; counted in pairs of frames. */
    AUDIO_CONVERTER_PCM_BE = 3,
    /** SMPTE 302M packets: 4-byte header, bit-reversed (N+4)-bit subframes in channel pairs. */
    AUDIO_CONVERTER_AES3 = 4,
    /** IEEE 754 single precision, little-endian, full scale 2^31 - 2. */
    AUDIO_CONVERTER_FLOAT = 5
};

/** Code passed to AudioConverterBufstream::send_info after every commit. */
#define AUDIO_CONVERTER_SEND_INFO_CODE 983042u

/**
 * @brief The whole configuration of a converter: a packed record of exactly 4096 bytes,
 * little-endian.
 *
 * Zero output fields take the input's value; a zero input mask takes the default mask of
 * in_channels (1:0x01 2:0x03 3:0x07 4:0x33 5:0x37 6:0x3F 7:0xF7 8:0xFF). Bit k of a mask is
 * speaker position k. The host owns the record; the library only reads it during the call.
 */
#pragma pack(push, 1)
typedef struct AudioConverterSettings {
    uint8_t in_channels;       /**< 1 to 8 (AES3: 2, 4, 6, 8) */
    uint8_t in_bits;           /**< PCM 8/16/24/32; PCM_SPLIT, PCM_BE, AES3 16/20/24; FLOAT 32 */
    uint8_t in_format;         /**< AUDIO_CONVERTER_PCM ... AUDIO_CONVERTER_FLOAT */
    uint32_t in_channel_mask;  /**< 0: default mask of in_channels */
    uint32_t in_sample_rate;   /**< in Hz; must not be 0 */
    uint8_t out_channels;      /**< 0: in_channels */
    uint8_t out_bits;          /**< 0: in_bits */
    uint8_t out_format;        /**< 0: in_format */
    uint32_t out_channel_mask; /**< 0: the (completed) input mask */
    uint32_t out_sample_rate;  /**< in Hz; 0: in_sample_rate */
    uint32_t out_frame_size;   /**< upper bound in bytes of one output turn; must not be 0 */
    uint8_t use_custom_matrix; /**< non-zero: custom_matrix replaces the built-in matrix */
    double custom_matrix[64];  /**< [8a + b]: gain from input position a to output position b */
    uint8_t use_custom_in_order; /**< non-zero: in_order replaces the mask's order */
    uint8_t in_order[8]; /**< entry k: 1-based channel carrying position k, 0 when absent */
    uint8_t use_custom_out_order; /**< non-zero: out_order replaces the mask's order */
    uint8_t out_order[8];    /**< as in_order, for the output */
    uint8_t separate_input;  /**< non-zero: input through audioConverterPutBytesOneChannel() */
    uint8_t separate_output; /**< non-zero: output streams attached by
                                  audioConverterInitChannel() */
    uint8_t reserved[3537];  /**< never read; copied along */
} AudioConverterSettings;
#pragma pack(pop)

/** A function slot of the callbacks record that the library never calls. */
typedef void (*AudioConverterUnusedFn)(void);

/**
 * @brief Host services: 28 pointer-sized slots.
 *
 * Every callback receives `context` first. allocate and release are used only as a pair: when
 * either is NULL (or the record is absent) the library uses malloc and free. report_error
 * receives printf-style formats; without it, validation messages go to standard output and the
 * data calls' messages are dropped.
 */
typedef struct AudioConverterCallbacks {
    void *context; /**< passed first to every callback */
    /**
     * All memory of the instance. Must return memory aligned as malloc's is (at least
     * alignof(max_align_t)), because the library keeps doubles and 64-bit fields in it; with a
     * lesser alignment those accesses are undefined behaviour (a fault on some CPUs).
     * Returns NULL when out of memory: the call that needed the memory then fails.
     */
    void *(*allocate)(void *context, uint64_t size);
    void (*release)(void *context, void *pointer); /**< pointer came from allocate */
    void *reserved_3_5[3]; /**< copied, never called */
    /** Receives the messages, printf-style: the validation codes "V01:" to "V17:" with integer
     * arguments, or a data call's fixed text with no arguments. */
    void (*report_error)(void *context, const char *format, ...);
    AudioConverterUnusedFn reserved_7_9[3]; /**< NULL slots get a do-nothing function */
    void *reserved_10_27[18]; /**< copied, never called */
} AudioConverterCallbacks;

/** The output stream record; see struct AudioConverterBufstream. */
typedef struct AudioConverterBufstream AudioConverterBufstream;
/**
 * @brief The host's output stream.
 *
 * The host owns it; the library keeps a pointer and calls four slots, each with the stream
 * itself first. A turn is: reserve_bytes(size of everything still to deliver), available_bytes()
 * (how much of that area may be written now), then commit_bytes and
 * send_info(stream, written, AUDIO_CONVERTER_SEND_INFO_CODE, NULL, 0). A host may embed this
 * record at the start of its own.
 *
 * The slots run during a delivery, inside a data call on the converter. From them a host may
 * call audioConverterBytesToSamples(), audioConverterSamplesToBytes(),
 * audioConverterGetAPIExt(), audioConverterCheckSettings() and any call on another converter;
 * it must not call audioConverterPutBytes(), audioConverterPutBytesOneChannel(),
 * audioConverterNoMoreDataInChannel() or audioConverterDone() on the same converter: while a
 * delivery is in progress those return 1 with the message "Cannot convert data: called from
 * inside an output stream" and change nothing. Nor may a slot free the converter or attach
 * other streams to it.
 */
struct AudioConverterBufstream {
    /** How many bytes of the area just reserved may be written now. */
    uint32_t (*available_bytes)(AudioConverterBufstream *stream);
    /** Lends an area for `size` bytes, everything still to deliver; NULL refuses and makes
     * the data call return 1 (the samples stay for the next call). */
    uint8_t *(*reserve_bytes)(AudioConverterBufstream *stream, uint32_t size);
    /** Takes `written` bytes from the start of the area; the result is ignored. */
    int (*commit_bytes)(AudioConverterBufstream *stream, uint32_t written);
    void *reserved_3; /**< never called */
    void *reserved_4; /**< never called */
    /** Called after every commit with the same count and AUDIO_CONVERTER_SEND_INFO_CODE;
     * the result is ignored. */
    int (*send_info)(AudioConverterBufstream *stream,
                     uint32_t written,
                     uint32_t code,
                     void *data,
                     uint32_t size);
};

/** Opaque converter instance; one thread at a time. */
typedef struct AudioConverter AudioConverter;

/** Extension function type returned by audioConverterGetAPIExt(). */
typedef void (*AudioConverterExtensionFn)(void);
/**
 * The extension with id AUDIO_CONVERTER_EXT_GET_INFO. Writes item 3 (uint32 value 1, 4 bytes),
 * 4 (version text, 11 bytes) or 5 (platform text, 14 bytes) to out, without a terminating zero.
 * @return 0, or 1 for another item or a NULL out.
 */
typedef int (*AudioConverterGetInfoFn)(int32_t item, void *out);
/** Id of the one extension, an AudioConverterGetInfoFn. */
#define AUDIO_CONVERTER_EXT_GET_INFO 1

/**
 * @brief Validates a settings record.
 *
 * Reports at most one message ("V01:" ... "V17:") through callbacks->report_error, or standard
 * output when there is none.
 * @param callbacks the host's services, or NULL
 * @param settings the record to check
 * @return 0 when valid, 1 otherwise (also for a NULL settings)
 */
AUDIOCONVERTER_API int audioConverterCheckSettings(const AudioConverterCallbacks *callbacks,
                                                   const AudioConverterSettings *settings);

/**
 * @brief Creates a converter.
 *
 * Both records are only read during the call. All memory of the instance comes from its
 * allocator.
 * @param callbacks the host's services, or NULL for malloc/free and no message function
 * @param settings the configuration, validated as by audioConverterCheckSettings()
 * @return the instance, or NULL when settings is NULL or invalid, or memory ran out
 */
AUDIOCONVERTER_API AudioConverter *audioConverterNew(const AudioConverterCallbacks *callbacks,
                                                     const AudioConverterSettings *settings);

/** @brief Releases the instance and everything it owns. NULL is ignored. */
AUDIOCONVERTER_API void audioConverterFree(AudioConverter *converter);

/**
 * @brief Attaches the interleaved output stream (not with separate_output).
 *
 * The host keeps ownership; the stream must outlive the data calls. May be called again to
 * replace it.
 */
AUDIOCONVERTER_API int audioConverterInit(AudioConverter *converter,
                                          AudioConverterBufstream *bufstream);

/**
 * @brief Converts interleaved input bytes and delivers the output before returning.
 *
 * Bytes of an incomplete frame are kept for the next call. Not with separate_input.
 * @param converter the instance
 * @param data the input bytes
 * @param length how many bytes data holds
 */
AUDIOCONVERTER_API int audioConverterPutBytes(AudioConverter *converter,
                                              const uint8_t *data,
                                              uint32_t length);

/**
 * @brief Ends the stream: drains what the converter holds and delivers it.
 * @param converter the instance
 * @param discard non-zero drops the resampler's last samples instead of delivering them
 */
AUDIOCONVERTER_API int audioConverterDone(AudioConverter *converter, int32_t discard);

/**
 * @brief Attaches the output stream of one output channel (separate_output only).
 * @param converter the instance
 * @param bufstream the stream, owned by the host, receiving single-channel data
 * @param channel the output channel, 0 to out_channels - 1
 */
AUDIOCONVERTER_API int audioConverterInitChannel(AudioConverter *converter,
                                                 AudioConverterBufstream *bufstream,
                                                 int32_t channel);

/**
 * @brief Feeds the bytes of one input channel (separate_input only).
 *
 * Only whole samples are taken; nothing is carried to the next call.
 * @param converter the instance
 * @param data single-channel input bytes
 * @param length how many bytes data holds
 * @param channel the input speaker position
 */
AUDIOCONVERTER_API int audioConverterPutBytesOneChannel(AudioConverter *converter,
                                                        const uint8_t *data,
                                                        uint32_t length,
                                                        uint8_t channel);

/** @brief Ends the input of one channel; it reads as silence after its remaining samples. */
AUDIOCONVERTER_API int audioConverterNoMoreDataInChannel(AudioConverter *converter,
                                                         int32_t channel);

/**
 * @brief Returns an extension function.
 * @param id AUDIO_CONVERTER_EXT_GET_INFO (cast the result to AudioConverterGetInfoFn)
 * @return the function, or NULL for another id
 */
AUDIOCONVERTER_API AudioConverterExtensionFn audioConverterGetAPIExt(int32_t id);

/**
 * @brief Whole frames that `count` bytes hold, for a format, channel count and depth.
 *
 * Counts frames (one sample of every channel), not single samples. Unsigned 32-bit arithmetic
 * that wraps (byte counts below 2^29 are exact); a zero channel count or depth gives 0. AES3
 * packet headers are not counted; PCM_SPLIT and PCM_BE give even counts (whole pairs of frames).
 * @param count a number of bytes
 * @param format an AUDIO_CONVERTER_PCM ... AUDIO_CONVERTER_FLOAT code
 * @param channels the channel count of the byte stream (1 for a single-channel stream)
 * @param bits the depth
 */
AUDIOCONVERTER_API uint32_t audioConverterBytesToSamples(uint32_t count,
                                                         uint8_t format,
                                                         uint8_t channels,
                                                         uint8_t bits);
/**
 * @brief Bytes that `count` frames take, for a format, channel count and depth.
 *
 * Counts frames (one sample of every channel), not single samples. Unsigned 32-bit arithmetic
 * that wraps. For AES3 the result includes one 4-byte packet header, which
 * audioConverterBytesToSamples() does not count.
 * @param count a number of frames
 * @param format an AUDIO_CONVERTER_PCM ... AUDIO_CONVERTER_FLOAT code
 * @param channels the channel count of the byte stream (1 for a single-channel stream)
 * @param bits the depth
 */
AUDIOCONVERTER_API uint32_t audioConverterSamplesToBytes(uint32_t count,
                                                         uint8_t format,
                                                         uint8_t channels,
                                                         uint8_t bits);

/**
 * @brief Output frames of a whole stream: floor(in_frames x L / M), with L/M the ratio
 * out_rate / in_rate reduced by their greatest common divisor (48000 -> 44100: L = 147,
 * M = 160).
 *
 * This is the count per channel that a stream of `in_frames` input frames yields when it ends
 * with audioConverterDone(converter, 0), however the input was cut into calls; with `discard`
 * non-zero the resampler's last frames are dropped and fewer come out. PCM_SPLIT and PCM_BE
 * output goes in pairs of frames: an odd last frame is completed with a silent one, so the
 * bytes delivered hold the count rounded up to even. Header-only: no library call. Exact for
 * every argument; a result beyond 64 bits gives UINT64_MAX.
 * @param in_frames input frames per channel
 * @param in_rate the input rate in Hz
 * @param out_rate the output rate in Hz; 0 means in_rate, as in the settings record
 * @return output frames per channel; in_frames when the rates are equal, 0 when in_rate is 0
 */
static inline uint64_t audioConverterOutputFrames(uint64_t in_frames,
                                                  uint32_t in_rate,
                                                  uint32_t out_rate) {
    uint32_t a = in_rate, b = out_rate, rest;
    uint64_t up, down, whole, part;
    if (out_rate == 0 || out_rate == in_rate) return in_frames;
    if (in_rate == 0) return 0;
    while (b != 0) {
        rest = a % b;
        a = b;
        b = rest;
    }
    up = out_rate / a;
    down = in_rate / a;
    /* in_frames = whole x M + r: the product splits into whole x L and (r x L) / M, whose
     * product stays below 2^64 since r < M < 2^32 and L < 2^32. */
    whole = in_frames / down;
    part = (in_frames % down) * up / down;
    if (whole > (UINT64_MAX - part) / up) return UINT64_MAX;
    return whole * up + part;
}

/** @cond INTERNAL */
/* Compile-time checks of the records that cross the interface (64-bit targets). */
#if defined(__cplusplus)
#define AUDIO_CONVERTER_CHECK(name, cond) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define AUDIO_CONVERTER_CHECK(name, cond) _Static_assert(cond, #name)
#else
#define AUDIO_CONVERTER_CHECK(name, cond) \
    typedef char audio_converter_check_##name[(cond) ? 1 : -1]
#endif
AUDIO_CONVERTER_CHECK(settings_size, sizeof(AudioConverterSettings) == 4096);
AUDIO_CONVERTER_CHECK(in_channels, offsetof(AudioConverterSettings, in_channels) == 0);
AUDIO_CONVERTER_CHECK(in_bits, offsetof(AudioConverterSettings, in_bits) == 1);
AUDIO_CONVERTER_CHECK(in_format, offsetof(AudioConverterSettings, in_format) == 2);
AUDIO_CONVERTER_CHECK(in_channel_mask, offsetof(AudioConverterSettings, in_channel_mask) == 3);
AUDIO_CONVERTER_CHECK(in_sample_rate, offsetof(AudioConverterSettings, in_sample_rate) == 7);
AUDIO_CONVERTER_CHECK(out_channels, offsetof(AudioConverterSettings, out_channels) == 11);
AUDIO_CONVERTER_CHECK(out_bits, offsetof(AudioConverterSettings, out_bits) == 12);
AUDIO_CONVERTER_CHECK(out_format, offsetof(AudioConverterSettings, out_format) == 13);
AUDIO_CONVERTER_CHECK(out_channel_mask, offsetof(AudioConverterSettings, out_channel_mask) == 14);
AUDIO_CONVERTER_CHECK(out_sample_rate, offsetof(AudioConverterSettings, out_sample_rate) == 18);
AUDIO_CONVERTER_CHECK(out_frame_size, offsetof(AudioConverterSettings, out_frame_size) == 22);
AUDIO_CONVERTER_CHECK(use_custom_matrix,
                      offsetof(AudioConverterSettings, use_custom_matrix) == 26);
AUDIO_CONVERTER_CHECK(custom_matrix, offsetof(AudioConverterSettings, custom_matrix) == 27);
AUDIO_CONVERTER_CHECK(use_custom_in_order,
                      offsetof(AudioConverterSettings, use_custom_in_order) == 539);
AUDIO_CONVERTER_CHECK(in_order, offsetof(AudioConverterSettings, in_order) == 540);
AUDIO_CONVERTER_CHECK(use_custom_out_order,
                      offsetof(AudioConverterSettings, use_custom_out_order) == 548);
AUDIO_CONVERTER_CHECK(out_order, offsetof(AudioConverterSettings, out_order) == 549);
AUDIO_CONVERTER_CHECK(separate_input, offsetof(AudioConverterSettings, separate_input) == 557);
AUDIO_CONVERTER_CHECK(separate_output, offsetof(AudioConverterSettings, separate_output) == 558);
AUDIO_CONVERTER_CHECK(reserved, offsetof(AudioConverterSettings, reserved) == 559);
AUDIO_CONVERTER_CHECK(callbacks_size, sizeof(AudioConverterCallbacks) == 224);
AUDIO_CONVERTER_CHECK(allocate, offsetof(AudioConverterCallbacks, allocate) == 8);
AUDIO_CONVERTER_CHECK(release, offsetof(AudioConverterCallbacks, release) == 16);
AUDIO_CONVERTER_CHECK(report_error, offsetof(AudioConverterCallbacks, report_error) == 48);
AUDIO_CONVERTER_CHECK(reserved_7_9, offsetof(AudioConverterCallbacks, reserved_7_9) == 56);
AUDIO_CONVERTER_CHECK(bufstream_size, sizeof(AudioConverterBufstream) == 48);
AUDIO_CONVERTER_CHECK(reserve_bytes, offsetof(AudioConverterBufstream, reserve_bytes) == 8);
AUDIO_CONVERTER_CHECK(commit_bytes, offsetof(AudioConverterBufstream, commit_bytes) == 16);
AUDIO_CONVERTER_CHECK(send_info, offsetof(AudioConverterBufstream, send_info) == 40);
#undef AUDIO_CONVERTER_CHECK
/** @endcond */

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_CONVERTER_H */
