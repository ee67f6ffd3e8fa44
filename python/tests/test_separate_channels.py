# SPDX-License-Identifier: BSD-2-Clause
"""The library's separate channels mode: input one speaker position at a time, output one
stream per channel. Both give what the interleaved conversion gives."""

from __future__ import annotations

import numpy as np
import pytest

import audioconverter as ac
from conftest import signal

# (dtype, input mask, in rate, output keywords)
PLANAR_CASES = {
    "stereo int16 48k to 44.1k": ("int16", 0x03, 48000, dict(out_rate=44100)),
    "quad int32, positions 0 1 4 5": ("int32", 0x33, 48000, dict()),
    "5.1 float to int16 stereo 32k": ("float32", 0x3F, 48000,
                                      dict(out_rate=32000, dtype="int16", channels=2)),
}


@pytest.mark.parametrize("case", PLANAR_CASES.values(), ids=PLANAR_CASES.keys())
def test_planar_input_in_random_pieces_equals_interleaved(case) -> None:
    dtype, mask, rate, keywords = case
    positions = [k for k in range(8) if mask >> k & 1]
    samples = signal(20000, len(positions), dtype)
    expected = ac.convert(samples, rate, **keywords)

    rng = np.random.default_rng(5)
    output = {k: v for k, v in keywords.items() if k != "out_rate"}
    parts = []
    with ac.Converter(rate, keywords.get("out_rate"), in_dtype=dtype,
                      in_channels=len(positions), separate_input=True, **output) as converter:
        fed = [0] * len(positions)
        while min(fed) < len(samples):
            channel = int(rng.integers(len(positions)))
            end = min(len(samples), fed[channel] + int(rng.integers(1, 2500)))
            parts.append(converter.push_channel(positions[channel],
                                                samples[fed[channel]:end, channel]))
            fed[channel] = end
        parts.append(converter.finish())
    assert np.concatenate(parts).tobytes() == expected.tobytes()


def test_an_ended_channel_reads_as_silence() -> None:
    samples = signal(9000, 2, "int16")
    shorter = samples.copy()
    shorter[6000:, 1] = 0
    expected = ac.convert(shorter, 48000, 44100)

    with ac.Converter(48000, 44100, in_dtype="int16", in_channels=2,
                      separate_input=True) as converter:
        parts = [converter.push_channel(1, samples[:6000, 1]), converter.end_channel(1),
                 converter.push_channel(0, samples[:, 0])]
        with pytest.raises(ValueError, match="ended"):
            converter.push_channel(1, samples[:10, 1])
        parts.append(converter.finish())
    assert np.concatenate(parts).tobytes() == expected.tobytes()


@pytest.mark.parametrize("out_format, dtype", [(None, "int32"), ("pcm_be", None)])
def test_separate_output_gives_each_channel_alone(out_format, dtype) -> None:
    samples = signal(12000, 6, "int32")
    interleaved = ac.convert(samples, 48000, 96000)
    keywords = dict(out_format=out_format, out_bits=24) if out_format else dict(dtype=dtype)
    with ac.Converter(48000, 96000, in_dtype="int32", in_channels=6, separate_output=True,
                      **keywords) as converter:
        pieces = [converter.push(samples[i:i + 5000]) for i in range(0, len(samples), 5000)]
        pieces.append(converter.finish())
    for channel in range(6):
        parts = [piece[channel] for piece in pieces]
        if dtype:
            assert np.array_equal(np.concatenate(parts), interleaved[:, channel])
        else:
            be24 = ac.convert_bytes(np.ascontiguousarray(interleaved[:, channel]).tobytes(),
                                    in_format="pcm", in_bits=32, in_channels=1, in_rate=96000,
                                    out_format="pcm_be", out_bits=24)
            assert b"".join(parts) == be24


MODE_ERRORS = {
    "push to separate input": (
        dict(separate_input=True), lambda c: c.push(np.zeros((8, 2), np.int16)),
        "Cannot converter data: mixing separate channels mode and non-separate channels mode"),
    "push_channel to interleaved input": (
        dict(), lambda c: c.push_channel(0, np.zeros(8, np.int16)),
        "Cannot converter data: mixing separate channels mode and non-separate channels mode"),
    "end_channel of interleaved input": (
        dict(), lambda c: c.end_channel(0),
        "Cannot finish converting data for a channel: mixing separate channels mode and "
        "non-separate channels mode"),
}


@pytest.mark.parametrize("case", MODE_ERRORS.values(), ids=MODE_ERRORS.keys())
def test_calls_of_the_other_mode_raise_the_library_message(case) -> None:
    keywords, call, text = case
    with ac.Converter(48000, in_dtype="int16", in_channels=2, **keywords) as converter:
        with pytest.raises(ac.ConversionError) as caught:
            call(converter)
    assert str(caught.value) == text


def test_separate_modes_refuse_what_they_cannot_do() -> None:
    with pytest.raises(ac.ConversionError, match="AES3 input is not supported"):
        with ac.Converter(48000, in_format="aes3", in_bits=24, in_channels=2,
                          separate_input=True) as converter:
            converter.push_channel(0, bytes(70))
    with pytest.raises(ValueError, match="channel pairs"):
        ac.Converter(48000, in_dtype="int16", in_channels=2, out_format="aes3",
                     separate_output=True)
    with ac.Converter(48000, in_dtype="int16", in_channels=2, separate_input=True) as converter:
        with pytest.raises(ValueError, match="not in the input layout"):
            converter.push_channel(4, np.zeros(8, np.int16))
        with pytest.raises(ValueError):
            converter.push_channel(0, np.zeros((8, 2), np.int16))
