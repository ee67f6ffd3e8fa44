# SPDX-License-Identifier: BSD-2-Clause
"""Outputs of convert() and convert_bytes() against audioconv for the same settings, byte for
byte, and the frame count of a whole stream."""

from __future__ import annotations

import numpy as np
import pytest

import audioconverter as ac
from conftest import signal

RAW = {"uint8": ("pcm", 8), "int16": ("pcm", 16), "int32": ("pcm", 32), "float32": ("float", 32)}

# 4.0 (positions FL FR BL BR) to stereo: front at 0.5, back at 0.25 on its own side. As the tool
# takes it: row = input position, column = output position.
QUAD_MATRIX = [[0.5, 0, 0.25, 0], [0, 0.5, 0, 0.25]]
QUAD_MATRIX_ROWS = "0.5 0 0 0 0 0 0 0; 0 0.5 0 0 0 0 0 0; " + "0 0 0 0 0 0 0 0; " * 2 + (
    "0.25 0 0 0 0 0 0 0; 0 0.25 0 0 0 0 0 0"
)

# (input dtype, channels, in rate, keywords of convert, options of the tool beyond the input)
ARRAY_CASES = {
    "int16 stereo 48k to 44.1k": ("int16", 2, 48000, dict(out_rate=44100), ["-r", 44100]),
    "int32 stereo 48k to 44.1k": ("int32", 2, 48000, dict(out_rate=44100), ["-r", 44100]),
    "float32 mono 44.1k to 48k": ("float32", 1, 44100, dict(out_rate=48000), ["-r", 48000]),
    "uint8 mono 8k to int16 16k": (
        "uint8", 1, 8000, dict(out_rate=16000, dtype="int16"), ["-r", 16000, "-b", 16],
    ),
    "int32 5.1 to int16 stereo": (
        "int32", 6, 48000, dict(dtype="int16", channels=2), ["-b", 16, "-c", 2],
    ),
    "int16 stereo to float32 5.1 at 96k": (
        "int16", 2, 48000, dict(out_rate=96000, dtype="float32", mask=0x3F),
        ["-r", 96000, "-f", "float", "-b", 32, "--mask", "0x3F"],
    ),
    "custom matrix, quad to stereo": (
        "int32", 4, 48000, dict(channels=2, matrix=QUAD_MATRIX),
        ["-c", 2, "--matrix", QUAD_MATRIX_ROWS],
    ),
    "reordered 5.1 output": (
        "int16", 6, 48000, dict(order=[1, 2, 5, 6, 3, 4]), ["--order", "1,2,5,6,3,4"],
    ),
    "reordered input, stereo swapped": (
        "int32", 2, 32000, dict(in_order=[2, 1], out_rate=48000),
        ["--in-order", "2,1", "-r", 48000],
    ),
    "FL FR FC LFE input mask to stereo": (
        "float32", 4, 48000, dict(in_mask=0x0F, channels=2),
        ["--in-mask", "0x0F", "-c", 2],
    ),
    "discarded tail, 48k to 32k": (
        "int16", 2, 48000, dict(out_rate=32000, discard_tail=True),
        ["-r", 32000, "--discard-tail"],
    ),
}


@pytest.mark.parametrize("case", ARRAY_CASES.values(), ids=ARRAY_CASES.keys())
def test_convert_equals_the_tool(case, reference) -> None:
    dtype, channels, rate, keywords, options = case
    samples = signal(5000, channels, dtype)
    out = ac.convert(samples, rate, **keywords)

    fmt, bits = RAW[dtype]
    expected = reference(
        samples.tobytes(), "--in-format", fmt, "--in-bits", bits, "--in-channels", channels,
        "--in-rate", rate, *options,
    )
    out_dtype = np.dtype(keywords.get("dtype", dtype))
    assert out.dtype == out_dtype and out.ndim == 2
    assert out.tobytes() == expected


@pytest.mark.parametrize("layout", [np.asfortranarray, lambda view: view])
def test_every_memory_layout_gives_the_same_output(layout) -> None:
    every_other = signal(3000, 4, "int16")[:, ::2]
    expected = ac.convert(np.ascontiguousarray(every_other), 48000, 44100)
    assert ac.convert(layout(every_other), 48000, 44100).tobytes() == expected.tobytes()


def test_versions_are_the_library_s() -> None:
    assert ac.library_version() == "11.4.0.3740"
    assert ac.__version__ == "11.4.0"


def test_mono_1d_equals_mono_2d() -> None:
    mono = signal(4000, 1, "float32")
    assert np.array_equal(ac.convert(mono[:, 0], 48000, 22050), ac.convert(mono, 48000, 22050))


@pytest.mark.parametrize("frames, in_rate, out_rate", [(5000, 48000, 44100), (100, 48000, 96000),
                                                        (7, 44100, 8000), (0, 48000, 44100)])
def test_a_whole_stream_gives_floor_of_frames_times_ratio(frames, in_rate, out_rate) -> None:
    out = ac.convert(signal(frames, 2, "int16"), in_rate, out_rate)
    assert out.shape == (ac.output_frames(frames, in_rate, out_rate), 2)


# (input format, bits, channels, convert_bytes keywords, tool options for the output)
BYTE_CASES = {
    "pcm16 stereo to aes3 24": (
        "pcm", 16, 2, dict(out_format="aes3", out_bits=24), ["-f", "aes3", "-b", 24],
    ),
    "pcm24 quad to aes3 20 at 44.1k, 1000-byte packets": (
        "pcm", 24, 4, dict(out_format="aes3", out_bits=20, out_rate=44100, frame_size=1000),
        ["-f", "aes3", "-b", 20, "-r", 44100, "--frame-size", 1000],
    ),
    "aes3 20 quad to pcm24 at 44.1k": (
        "aes3", 20, 4, dict(out_format="pcm", out_bits=24, out_rate=44100),
        ["-f", "pcm", "-b", 24, "-r", 44100],
    ),
    "aes3 24 5.1 to aes3 16 stereo": (
        "aes3", 24, 6, dict(out_bits=16, out_channels=2), ["-b", 16, "-c", 2],
    ),
    "pcm_split 20 stereo to pcm_be 24 at 32k": (
        "pcm_split", 20, 2, dict(out_format="pcm_be", out_bits=24, out_rate=32000),
        ["-f", "pcm-be", "-b", 24, "-r", 32000],
    ),
    "pcm_be 20 mono to float": (
        "pcm_be", 20, 1, dict(out_format="float"), ["-f", "float", "-b", 32],
    ),
    "pcm24 stereo to pcm_split 16": (
        "pcm", 24, 2, dict(out_format="pcm_split"), ["-f", "pcm-split", "-b", 24],
    ),
}


@pytest.mark.parametrize("case", BYTE_CASES.values(), ids=BYTE_CASES.keys())
def test_convert_bytes_equals_the_tool(case, reference) -> None:
    fmt, bits, channels, keywords, options = case
    # The input stream itself comes from the tool, so that it is the library's own layout.
    pcm = signal(6000, channels, "int32").tobytes()
    data = reference(pcm, "--in-format", "pcm", "--in-bits", 32, "--in-channels", channels,
                     "-f", fmt.replace("_", "-"), "-b", bits)
    out = ac.convert_bytes(data, in_format=fmt, in_bits=bits, in_channels=channels,
                           in_rate=48000, **keywords)
    expected = reference(data, "--in-format", fmt.replace("_", "-"), "--in-bits", bits,
                         "--in-channels", channels, "--in-rate", 48000, *options)
    assert out == expected
