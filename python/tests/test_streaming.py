# SPDX-License-Identifier: BSD-2-Clause
"""Converter: a stream pushed in pieces of any size gives exactly the one-shot output, its
instance is freed deterministically, and memory stays flat over a long stream."""

from __future__ import annotations

import threading

import numpy as np
import pytest

import audioconverter as ac
from conftest import signal


def random_cuts(total: int, seed: int) -> list[int]:
    """Piece boundaries, pieces of 0 to about 3000 units, a few of them empty."""
    rng = np.random.default_rng(seed)
    cuts = np.cumsum(rng.integers(0, 3000, total // 500 + 2))
    return [0, *cuts[cuts < total].tolist(), total]


ARRAY_STREAMS = {
    "int32 stereo 48k to 44.1k": ("int32", 2, 48000, dict(out_rate=44100)),
    "5.1 float to int16 stereo 96k": ("float32", 6, 48000,
                                      dict(out_rate=96000, dtype="int16", channels=2)),
    "uint8 mono, discarded tail": ("uint8", 1, 22050, dict(out_rate=8000)),
}


@pytest.mark.parametrize("case", ARRAY_STREAMS.values(), ids=ARRAY_STREAMS.keys())
@pytest.mark.parametrize("seed", [1, 2])
def test_arrays_in_random_pieces_equal_one_shot(case, seed) -> None:
    dtype, channels, rate, keywords = case
    samples = signal(40000, channels, dtype)
    discard = dtype == "uint8"
    expected = ac.convert(samples, rate, discard_tail=discard, **keywords)

    cuts = random_cuts(len(samples), seed)
    output = {k: v for k, v in keywords.items() if k != "out_rate"}
    with ac.Converter(rate, keywords["out_rate"], **output) as converter:
        parts = [converter.push(samples[a:b]) for a, b in zip(cuts, cuts[1:])]
        parts.append(converter.finish(discard_tail=discard))
    assert all(part.dtype == expected.dtype for part in parts)
    assert np.concatenate(parts).tobytes() == expected.tobytes()


BYTE_STREAMS = {
    "pcm16 to aes3 24 at 44.1k": (dict(in_format="pcm", in_bits=16, in_channels=2),
                                  dict(out_format="aes3", out_bits=24, out_rate=44100)),
    "aes3 20 quad to pcm_split 24": (dict(in_format="aes3", in_bits=20, in_channels=4),
                                     dict(out_format="pcm_split", out_bits=24)),
    "pcm_be 20 stereo to int32 arrays": (dict(in_format="pcm_be", in_bits=20, in_channels=2),
                                         dict(dtype="int32", out_rate=32000)),
}


@pytest.mark.parametrize("case", BYTE_STREAMS.values(), ids=BYTE_STREAMS.keys())
def test_bytes_cut_anywhere_equal_one_shot(case) -> None:
    source, target = case
    pcm = signal(30000, source["in_channels"], "int32")
    data = ac.convert_bytes(pcm.tobytes(), in_format="pcm", in_bits=32,
                            in_channels=source["in_channels"], in_rate=48000,
                            out_format=source["in_format"], out_bits=source["in_bits"])
    one_shot = dict(target)
    dtype = one_shot.pop("dtype", None)
    if dtype is None:
        expected = ac.convert_bytes(data, in_rate=48000, **source, **one_shot)
    else:
        as_bytes = ac.convert_bytes(data, in_rate=48000, out_format="pcm", out_bits=32,
                                    **source, **one_shot)
        expected = np.frombuffer(as_bytes, np.int32).reshape(-1, 2)

    cuts = random_cuts(len(data), 7)  # through frames, pairs and AES3 packets alike
    with ac.Converter(48000, target.get("out_rate"), **source,
                      **{k: v for k, v in target.items() if k != "out_rate"}) as converter:
        parts = [converter.push(data[a:b]) for a, b in zip(cuts, cuts[1:])]
        parts.append(converter.finish())
    if dtype is None:
        assert b"".join(parts) == expected
    else:
        assert np.concatenate(parts).tobytes() == expected.tobytes()


def test_the_first_array_sets_the_input_and_others_must_match() -> None:
    converter = ac.Converter(48000, 44100)
    converter.push(np.zeros((100, 2), np.int16))
    with pytest.raises(TypeError):
        converter.push(np.zeros((100, 2), np.int32))
    with pytest.raises(ValueError):
        converter.push(np.zeros((100, 3), np.int16))
    assert converter.finish().shape[1] == 2


def test_a_closed_converter_refuses_every_call() -> None:
    with ac.Converter(48000, in_dtype="int16", in_channels=2) as converter:
        converter.push(np.zeros((10, 2), np.int16))
    assert converter.closed
    for call in (lambda: converter.push(np.zeros((10, 2), np.int16)), converter.finish):
        with pytest.raises(ValueError, match="closed"):
            call()
    converter.close()  # again: nothing happens


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_memory_stays_flat_over_a_long_stream() -> None:
    piece = signal(16384, 2, "int32")
    with ac.Converter(48000, 44100, in_dtype="int32", in_channels=2) as converter:
        for _ in range(20):
            converter.push(piece)
        before = resident_bytes()
        for _ in range(400):  # about two and a quarter minutes of audio
            converter.push(piece)
        grown = resident_bytes() - before
    assert grown < 4 << 20, f"resident memory grew by {grown} bytes"


def test_converters_on_separate_threads_share_nothing() -> None:
    streams = [signal(48000, 2, "int16", seed) for seed in range(4)]
    expected = [ac.convert(s, 48000, 44100) for s in streams]
    results: list = [None] * len(streams)

    def run(i: int) -> None:
        results[i] = ac.convert(streams[i], 48000, 44100)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(streams))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(a, b) for a, b in zip(results, expected))
