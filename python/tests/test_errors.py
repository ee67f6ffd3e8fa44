# SPDX-License-Identifier: BSD-2-Clause
"""Every way a conversion can be refused: the library's settings messages with their codes,
a failed data call, and what is refused before anything reaches the library. Nothing is ever
printed."""

from __future__ import annotations

import numpy as np
import pytest

import audioconverter as ac
from conftest import signal

STEREO16 = np.zeros((64, 2), np.int16)


def pcm_bytes(**keywords):
    arguments = dict(in_format="pcm", in_bits=16, in_channels=2, in_rate=48000)
    arguments.update(keywords)
    return lambda: ac.convert_bytes(bytes(256), **arguments)


SETTINGS_CASES = {
    "V01": (lambda: ac.convert(np.zeros((8, 9), np.int16), 48000),
            "V01:Invalid input channels number (9), range is 1 .. 8."),
    "V02": (lambda: ac.convert(STEREO16, 48000, channels=9),
            "V02:Invalid output channels number (9), range is 1 .. 8."),
    "V05": (pcm_bytes(in_format="aes3", in_channels=3),
            "V05:Invalid intput channels number (3) for AES3, range is 2, 4, 6, 8."),
    "V06": (pcm_bytes(in_format="aes3", in_bits=32),
            "V06:Invalid intput bits per sample (32) for AES3, range is 16, 20, 24."),
    "V07": (pcm_bytes(out_format="aes3", out_channels=3),
            "V07:Invalid output channels number (3) for AES3, range is 2, 4, 6, 8."),
    "V08": (pcm_bytes(out_format="aes3", out_bits=32),
            "V08:Invalid output bits per sample (32) for AES3, range is 16, 20, 24."),
    "V09": (pcm_bytes(in_bits=12),
            "V09:Invalid intput bits per sample (12) for PCM, range is 8, 16, 24, 32."),
    "V10": (pcm_bytes(out_format="float", out_bits=16),
            "V10:Invalid output bits per sample (16) for FLOAT, should be 32."),
    "V11": (pcm_bytes(in_format="pcm_be", in_bits=32),
            "V11:Invalid input bits per sample (32), range is 16, 20, 24."),
    "V12": (pcm_bytes(out_format="pcm_split", out_bits=32),
            "V12:Invalid output bits per sample (32), range is 16, 20, 24."),
    "V13": (lambda: ac.convert(STEREO16, 0), "V13:Invalid input sample rate (0)."),
    "V15": (lambda: ac.convert(STEREO16, 48000, in_mask=0x07),
            "V15:Invalid channel mask (7) for (2) input channels."),
    "V16": (lambda: ac.convert(np.zeros((8, 4), np.int16), 48000, channels=2, mask=0x33),
            "V16:Invalid channel mask (51) for (2) output channels."),
    "V17": (pcm_bytes(frame_size=0), "V17:Invalid out frame size (0)."),
}


@pytest.mark.parametrize("case", SETTINGS_CASES.values(), ids=SETTINGS_CASES.keys())
def test_settings_error_carries_the_library_message_and_code(case, capfd) -> None:
    call, text = case
    with pytest.raises(ac.SettingsError) as caught:
        call()
    assert str(caught.value) == text
    assert caught.value.code == text[:3]
    assert isinstance(caught.value, ValueError)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("in_order", [[1, 1], [1, 3], [1, 2, 3]])
def test_a_broken_channel_order_is_explained(in_order) -> None:
    with pytest.raises(ac.SettingsError, match="channel order") as caught:
        ac.convert(STEREO16, 48000, in_order=in_order)
    assert caught.value.code is None


def test_a_bad_aes3_header_is_a_conversion_error(capfd) -> None:
    with pytest.raises(ac.ConversionError) as caught:
        ac.convert_bytes(b"\xff" * 64, in_format="aes3", in_bits=24, in_channels=2, in_rate=48000)
    assert str(caught.value) == "Cannot convert data: invalid AES3 packet header"
    assert isinstance(caught.value, RuntimeError)
    assert capfd.readouterr() == ("", "")


REFUSED_BEFORE = {
    "int64 samples": (TypeError, lambda: ac.convert(np.zeros((4, 2), np.int64), 48000)),
    "float64 samples": (TypeError, lambda: ac.convert(np.zeros((4, 2)), 48000)),
    "int8 output": (TypeError, lambda: ac.convert(STEREO16, 48000, dtype=np.int8)),
    "3-D samples": (ValueError, lambda: ac.convert(np.zeros((4, 2, 2), np.int16), 48000)),
    "fractional rate": (TypeError, lambda: ac.convert(STEREO16, 44100.5)),
    "negative rate": (ValueError, lambda: ac.convert(STEREO16, 48000, -1)),
    "matrix of the wrong shape": (ValueError, lambda: ac.convert(STEREO16, 48000,
                                                                 matrix=np.eye(3))),
    "order of nine positions": (ValueError, lambda: ac.convert(STEREO16, 48000, order=[1] * 9)),
    "unknown format": (ValueError, pcm_bytes(in_format="wav")),
    "both dtype and out_format": (ValueError, lambda: ac.Converter(
        48000, in_dtype="int16", in_channels=2, dtype="int16", out_format="pcm")),
    "frame size below one frame": (ValueError, pcm_bytes(frame_size=3)),
    "partial frame": (ValueError, lambda: ac.convert_bytes(
        bytes(7), in_format="pcm", in_bits=16, in_channels=2, in_rate=48000)),
    "odd frame of a pair format": (ValueError, lambda: ac.convert_bytes(
        bytes(3), in_format="pcm_be", in_bits=24, in_channels=1, in_rate=48000)),
    "an array to a byte stream": (TypeError, lambda: ac.convert_bytes(
        STEREO16, in_format="pcm", in_bits=16, in_channels=2, in_rate=48000)),
    "bytes to an array stream": (TypeError, lambda: ac.Converter(48000).push(bytes(8))),
}


@pytest.mark.parametrize("case", REFUSED_BEFORE.values(), ids=REFUSED_BEFORE.keys())
def test_bad_input_is_refused_with_a_clear_exception(case) -> None:
    kind, call = case
    with pytest.raises(kind) as caught:
        call()
    assert str(caught.value)
    assert not isinstance(caught.value, ac.SettingsError)


def test_bytes_where_an_array_belongs_points_to_convert_bytes() -> None:
    with pytest.raises(TypeError, match="use convert_bytes, or a Converter made with in_format"):
        ac.convert(b"\0\0\0\0", 48000)


def test_zero_channels_means_the_input_count_as_in_the_library() -> None:
    samples = signal(100, 2, "int16")
    assert np.array_equal(ac.convert(samples, 48000, channels=0), samples)
    data = samples.tobytes()
    assert ac.convert_bytes(data, in_format="pcm", in_bits=16, in_channels=2, in_rate=48000,
                            out_channels=0) == data


def test_nan_in_a_matrix_mixes_to_silence() -> None:
    samples = signal(1000, 2, "int32")
    out = ac.convert(samples, 48000, matrix=[[1.0, 0.0], [np.nan, 0.0]])
    assert np.array_equal(out[:, 0], samples[:, 0])
    assert not out[:, 1].any()
