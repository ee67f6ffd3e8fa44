# SPDX-License-Identifier: BSD-2-Clause
"""The library's settings record, built from the keywords of convert(), convert_bytes() and
Converter. Values the library itself checks go to it unchanged, so that its own messages (V01 to
V17) reach the caller; only what cannot be put into the record at all is refused here."""

from __future__ import annotations

import operator
import struct
from dataclasses import dataclass
from typing import Optional, Sequence

import numpy as np

from . import _core

FORMATS = {"pcm": 1, "pcm_split": 2, "pcm_be": 3, "aes3": 4, "float": 5}
AES3 = FORMATS["aes3"]

# numpy dtype -> (format code, bits): 8-bit PCM is unsigned, FLOAT is float32.
DTYPES = {
    np.dtype(np.uint8): (1, 8),
    np.dtype(np.int16): (1, 16),
    np.dtype(np.int32): (1, 32),
    np.dtype(np.float32): (5, 32),
}

# The depths each format takes, for the library's validation and for the default output depth.
BITS = {1: (8, 16, 24, 32), 2: (16, 20, 24), 3: (16, 20, 24), 4: (16, 20, 24), 5: (32,)}

# The library's default channel mask of each channel count.
DEFAULT_MASKS = {1: 0x01, 2: 0x03, 3: 0x07, 4: 0x33, 5: 0x37, 6: 0x3F, 7: 0xF7, 8: 0xFF}

# Output chunks of plain formats; any size gives the same bytes.
PLAIN_FRAME_SIZE = 1 << 20
AES3_PACKET_FRAMES = 1920  # 40 ms at 48 kHz
AES3_MAX_PAYLOAD = 65535

# The packed little-endian record: 559 bytes of fields, then the reserved rest of 4096.
_RECORD = struct.Struct("<BBBIIBBBIIIB64dB8BB8BBB3537x")
assert _RECORD.size == 4096


def _unsigned(name: str, value: object, bits: int) -> int:
    number = operator.index(value)  # TypeError for floats and strings
    if not 0 <= number < 1 << bits:
        raise ValueError(f"{name} must be between 0 and {(1 << bits) - 1}, not {number}")
    return number


def format_code(name: str, value: str) -> int:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be one of {', '.join(map(repr, FORMATS))}, not {value!r}")
    try:
        return FORMATS[value.lower()]
    except KeyError:
        raise ValueError(
            f"{name} must be one of {', '.join(map(repr, FORMATS))}, not {value!r}"
        ) from None


def dtype_code(name: str, dtype: object) -> tuple[int, int]:
    """(format, bits) of a numpy dtype the library has a format for."""
    try:
        resolved = np.dtype(dtype)
    except TypeError:
        raise TypeError(f"{name}: {dtype!r} is not a numpy dtype") from None
    code = DTYPES.get(resolved.newbyteorder("="))
    if code is None:
        raise TypeError(
            f"{name} must be uint8, int16, int32 or float32, not {resolved}"
        )
    return code


def _order(name: str, order: Optional[Sequence[int]]) -> Optional[tuple[int, ...]]:
    if order is None:
        return None
    entries = [_unsigned(name, entry, 8) for entry in order]
    if len(entries) > 8:
        raise ValueError(f"{name} has one entry per speaker position, at most 8, not {len(entries)}")
    return tuple(entries + [0] * (8 - len(entries)))


def _positions(mask: int, order: Optional[tuple[int, ...]], channels: int) -> list[int]:
    """The speaker position of each channel (-1 where none is known)."""
    positions = [-1] * channels
    if order is None:
        set_bits = [k for k in range(8) if mask >> k & 1]
        for channel, position in enumerate(set_bits[:channels]):
            positions[channel] = position
    else:
        for position, channel in enumerate(order):
            if 1 <= channel <= channels:
                positions[channel - 1] = position
    return positions


@dataclass
class Side:
    """One stream of a conversion, as the record holds it (0: the library's default)."""

    format: int
    bits: int
    channels: int
    rate: int
    mask: int = 0
    order: Optional[tuple[int, ...]] = None

    @property
    def frame_bytes(self) -> float:
        return _core.frames_to_bytes(2, self.format, self.channels, self.bits) / 2


def input_side(
    format: int, bits: int, channels: int, rate: object, mask: Optional[int], order
) -> Side:
    return Side(
        format=format,
        bits=_unsigned("in_bits", bits, 8),
        channels=_unsigned("in_channels", channels, 8),
        rate=_unsigned("in_rate", rate, 32),
        mask=_unsigned("in_mask", 0 if mask is None else mask, 32),
        order=_order("in_order", order),
    )


def output_side(
    source: Side,
    format: Optional[int],
    bits: Optional[int],
    channels: Optional[int],
    rate: object,
    mask: Optional[int],
    order,
) -> Side:
    """The output stream; absent values follow the input (a depth the output format does not
    take becomes the nearest one it does). A channel count without a mask takes the library's
    default layout for that count, a mask without a count its number of bits."""
    if channels is not None:  # 0 is the library's "as many as the input"
        channels = _unsigned("channels", channels, 8) or None
    if mask is not None:
        mask = _unsigned("mask", mask, 32)
        if channels is None:
            channels = bin(mask & 0xFF).count("1")
    elif channels is not None and channels != source.channels:
        mask = DEFAULT_MASKS.get(channels, 0)
    format = source.format if format is None else format
    if bits is None:
        allowed = BITS.get(format, (source.bits,))
        bits = min(allowed, key=lambda b: (abs(b - source.bits), -b))
    return Side(
        format=format,
        bits=_unsigned("bits", bits, 8),
        channels=source.channels if channels is None else channels,
        rate=source.rate if rate is None else _unsigned("out_rate", rate, 32),
        mask=mask or 0,
        order=_order("order", order),
    )


def matrix_record(matrix: object, source: Side, target: Side) -> list[float]:
    """The 8 x 8 record (input position a, output position b at 8a + b) from an
    (output channels x input channels) array of gains."""
    gains = np.asarray(matrix, dtype=np.float64)
    if gains.shape != (target.channels, source.channels):
        raise ValueError(
            f"matrix must have shape (output channels, input channels) = "
            f"({target.channels}, {source.channels}), not {gains.shape}"
        )
    in_mask = source.mask or DEFAULT_MASKS.get(source.channels, 0)
    out_mask = target.mask or in_mask
    rows = _positions(in_mask, source.order, source.channels)
    columns = _positions(out_mask, target.order, target.channels)
    record = [0.0] * 64
    for o, b in enumerate(columns):
        for i, a in enumerate(rows):
            if a >= 0 and b >= 0:
                record[8 * a + b] = float(gains[o, i])
    return record


def frame_size_for(target: Side, frame_size: Optional[int]) -> tuple[int, int]:
    """(out_frame_size, frames per AES3 packet). For AES3 the frame size is the size of one
    packet, its 4-byte header included; for the other formats only the chunking of delivery."""
    aes3_frame = target.channels * (target.bits + 4) // 8 if target.format == AES3 else 0
    if frame_size is None:
        if aes3_frame == 0:
            return PLAIN_FRAME_SIZE, 0
        frame_size = 4 + AES3_PACKET_FRAMES * aes3_frame
    frame_size = _unsigned("frame_size", frame_size, 32)
    if frame_size == 0:
        return 0, 1  # the library refuses it with its own message
    unit = 1 if target.format == AES3 else 2 if target.format in (2, 3) else 1
    need = _core.frames_to_bytes(unit, target.format, target.channels, target.bits)
    if target.channels != 0 and frame_size < need:
        raise ValueError(
            f"frame_size {frame_size} is too small: one output chunk must hold at least "
            f"{need} bytes"
        )
    if target.format != AES3 or aes3_frame == 0:
        return frame_size, 0
    packet_frames = min((frame_size - 4) // aes3_frame, AES3_MAX_PAYLOAD // aes3_frame)
    return 4 + packet_frames * aes3_frame, packet_frames


def build_record(
    source: Side,
    target: Side,
    frame_size: int,
    matrix: Optional[list[float]],
    separate_input: bool = False,
    separate_output: bool = False,
) -> bytes:
    return _RECORD.pack(
        source.channels,
        source.bits,
        source.format,
        source.mask,
        source.rate,
        target.channels,
        target.bits,
        target.format,
        target.mask,
        target.rate,
        frame_size,
        1 if matrix is not None else 0,
        *(matrix if matrix is not None else [0.0] * 64),
        1 if source.order is not None else 0,
        *(source.order or (0,) * 8),
        1 if target.order is not None else 0,
        *(target.order or (0,) * 8),
        1 if separate_input else 0,
        1 if separate_output else 0,
    )
