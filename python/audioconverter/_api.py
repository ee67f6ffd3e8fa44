# SPDX-License-Identifier: BSD-2-Clause
"""convert(), convert_bytes(), Converter and output_frames(): numpy arrays and byte strings in,
the library's conversion in the compiled core, numpy arrays and byte strings out."""

from __future__ import annotations

import operator
from typing import Optional, Sequence, Union

import numpy as np

from . import _core
from ._settings import (
    DEFAULT_MASKS,
    DTYPES,
    Side,
    build_record,
    dtype_code,
    format_code,
    frame_size_for,
    input_side,
    matrix_record,
    output_side,
)

BytesLike = Union[bytes, bytearray, memoryview]
_DTYPE_OF = {code: dtype for dtype, code in DTYPES.items()}


def output_frames(frames: int, in_rate: int, out_rate: int) -> int:
    """Frames the library gives for `frames` input frames of a whole stream with its tail:
    floor(frames * L / M) for the reduced ratio L/M = out_rate/in_rate."""
    if in_rate <= 0 or out_rate <= 0 or frames < 0:
        raise ValueError("rates must be positive and the frame count not negative")
    return frames * out_rate // in_rate


def _frames_of(samples: object, name: str = "samples") -> np.ndarray:
    """A 2-D (frames, channels) view of a 1-D or 2-D array of a supported dtype, in native
    byte order (copied only when it is not)."""
    if isinstance(samples, (bytes, bytearray, memoryview)):
        raise TypeError(
            f"{name} is {type(samples).__name__}: bytes need a byte format, so use "
            "convert_bytes, or a Converter made with in_format"
        )
    array = samples if isinstance(samples, np.ndarray) else np.asarray(samples)
    dtype_code(f"{name}.dtype", array.dtype)
    if array.ndim == 1:
        array = array[:, np.newaxis]
    elif array.ndim != 2:
        raise ValueError(
            f"{name} must be 1-D (mono) or 2-D (frames, channels), not {array.ndim}-D"
        )
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    return array


def _bytes_of(data: object) -> np.ndarray:
    if isinstance(data, np.ndarray):
        raise TypeError("this converter takes bytes (it was made with in_format); got an array")
    try:
        return np.frombuffer(data, dtype=np.uint8)  # type: ignore[call-overload]
    except (TypeError, ValueError):
        raise TypeError(
            f"expected bytes, bytearray or memoryview, not {type(data).__name__}"
        ) from None


class _Plan:
    """Everything a core needs: the record and how its output bytes are shaped."""

    def __init__(
        self,
        source: Side,
        *,
        dtype: object = None,
        out_format: Optional[str] = None,
        bits: Optional[int] = None,
        channels: Optional[int] = None,
        rate: object = None,
        mask: Optional[int] = None,
        order: Optional[Sequence[int]] = None,
        matrix: object = None,
        frame_size: Optional[int] = None,
        separate_input: bool = False,
        separate_output: bool = False,
        arrays_out: bool,
    ) -> None:
        if dtype is not None and (out_format is not None or bits is not None):
            raise ValueError("give either dtype or out_format/out_bits for the output, not both")
        fmt: Optional[int] = None
        if dtype is not None:
            fmt, bits = dtype_code("dtype", dtype)
            arrays_out = True
        elif out_format is not None:
            fmt = format_code("out_format", out_format)
            arrays_out = False
        self.source = source
        self.target = output_side(source, fmt, bits, channels, rate, mask, order)
        self.dtype: Optional[np.dtype] = None
        if arrays_out:
            self.dtype = _DTYPE_OF.get((self.target.format, self.target.bits))
            if self.dtype is None:
                raise ValueError("this output format has no numpy dtype: give out_format")
        gains = None if matrix is None else matrix_record(matrix, source, self.target)
        size, self.packet_frames = frame_size_for(self.target, frame_size)
        self.separate_output = bool(separate_output)
        self.record = build_record(source, self.target, size, gains, bool(separate_input),
                                   self.separate_output)

    def core(self) -> _core.Core:
        return _core.Core(self.record, self.packet_frames)

    def shape(self, out: Union[np.ndarray, list]) -> Union[np.ndarray, bytes, list]:
        """The core's output bytes as the caller gets them: an array (frames, channels) or
        bytes; with separate output a list of one array (frames,) or bytes per channel."""
        if isinstance(out, list):
            if self.dtype is None:
                return [piece.tobytes() for piece in out]
            return [piece.view(self.dtype) for piece in out]
        if self.dtype is None:
            return out.tobytes()
        return out.view(self.dtype).reshape(-1, self.target.channels)


def _array_plan(frames: np.ndarray, in_rate: object, in_mask, in_order, **output) -> _Plan:
    fmt, bits = DTYPES[frames.dtype.newbyteorder("=")]
    if frames.shape[1] > 255:
        raise ValueError(f"at most 8 channels, not {frames.shape[1]}")
    source = input_side(fmt, bits, frames.shape[1], in_rate, in_mask, in_order)
    return _Plan(source, arrays_out=True, **output)


def convert(
    samples: np.ndarray,
    in_rate: int,
    out_rate: Optional[int] = None,
    *,
    dtype: object = None,
    channels: Optional[int] = None,
    mask: Optional[int] = None,
    in_mask: Optional[int] = None,
    order: Optional[Sequence[int]] = None,
    in_order: Optional[Sequence[int]] = None,
    matrix: object = None,
    discard_tail: bool = False,
) -> np.ndarray:
    """Converts a whole stream of samples and returns the output as an array.

    samples: (frames, channels) array, or 1-D for mono, of uint8 (8-bit PCM, 128 = silence),
        int16, int32 (16- and 32-bit PCM) or float32 (full scale 1.0); any memory layout.
    in_rate, out_rate: sample rates in Hz; out_rate defaults to in_rate.
    dtype: output dtype, one of the four above (default: the input's).
    channels, mask: output layout. Bit k of a mask is speaker position k (FL FR FC LFE BL BR
        SL SR); a count alone takes the library's default mask for it (2: 0x3, 6: 0x3F), a
        mask alone its number of set bits. Default: the input's layout.
    in_mask: input layout when it is not the default of its channel count.
    order, in_order: custom channel orders, entry k the 1-based channel that carries speaker
        position k, 0 where the position is absent.
    matrix: (output channels, input channels) gains replacing the built-in mix.
    discard_tail: drop the resampler's last samples instead of flushing them.

    Returns the frames the library produces, floor(frames * out_rate / in_rate) for a whole
    stream with its tail, as a (frames, channels) array. Raises SettingsError with the
    library's message and code for settings it refuses, TypeError or ValueError for arrays it
    cannot take.
    """
    frames = _frames_of(samples)
    plan = _array_plan(
        frames, in_rate, in_mask, in_order, dtype=dtype, channels=channels, rate=out_rate,
        mask=mask, order=order, matrix=matrix,
    )
    return plan.shape(plan.core().convert(frames, bool(discard_tail)))


def _byte_source(in_format: str, in_bits: int, in_channels: int, in_rate: object, in_mask,
                 in_order) -> Side:
    return input_side(format_code("in_format", in_format), in_bits, in_channels, in_rate,
                      in_mask, in_order)


def _check_whole_frames(source: Side, length: int) -> None:
    """A one-shot byte stream must end on a whole frame (a pair of frames for the pair
    formats); the library would drop the rest without a word. AES3 is checked by its packets."""
    if source.format == 4:
        return
    pairs = source.format in (2, 3)
    unit = _core.frames_to_bytes(2 if pairs else 1, source.format, source.channels, source.bits)
    if unit and length % unit:
        raise ValueError(
            f"{length} bytes are not a whole number of {unit}-byte frames"
            + (" (pairs of frames)" if pairs else "")
        )


def convert_bytes(
    data: BytesLike,
    *,
    in_format: str,
    in_bits: int,
    in_channels: int,
    in_rate: int,
    out_format: Optional[str] = None,
    out_bits: Optional[int] = None,
    out_channels: Optional[int] = None,
    out_rate: Optional[int] = None,
    frame_size: Optional[int] = None,
    mask: Optional[int] = None,
    in_mask: Optional[int] = None,
    order: Optional[Sequence[int]] = None,
    in_order: Optional[Sequence[int]] = None,
    matrix: object = None,
    discard_tail: bool = False,
) -> bytes:
    """Converts a whole stream of raw bytes in one of the library's five formats.

    Formats: "pcm" (little-endian; 8/16/24/32 bits, 8-bit unsigned), "pcm_split" and "pcm_be"
    (16/20/24), "aes3" (16/20/24 bits, 2/4/6/8 channels, SMPTE 302M packets), "float" (32).
    Output values left out follow the input. frame_size: for AES3 output the bytes of one
    packet with its 4-byte header (default: 1920 frames a packet; every packet but the last is
    full); for the other formats only the size of the library's output chunks. The other
    keywords are those of convert().

    The input must hold whole frames (pairs of frames for pcm_split and pcm_be), else
    ValueError; an AES3 input's incomplete last packet is dropped, as the library drops it.
    """
    source = _byte_source(in_format, in_bits, in_channels, in_rate, in_mask, in_order)
    bytes_in = _bytes_of(data)
    plan = _Plan(
        source, out_format=out_format or in_format, bits=out_bits, channels=out_channels,
        rate=out_rate, mask=mask, order=order, matrix=matrix, frame_size=frame_size,
        arrays_out=False,
    )
    core = plan.core()  # the library's verdict on the settings comes first
    _check_whole_frames(source, len(bytes_in))
    return plan.shape(core.convert(bytes_in, bool(discard_tail)))  # type: ignore


class Converter:
    """Streaming conversion: push() pieces of any size, finish() at the end. The output of a
    stream split anywhere equals that of convert() on the whole.

    With in_format (and in_bits, in_channels) the input is raw bytes; otherwise arrays, whose
    dtype and channel count come from in_dtype/in_channels or from the first array pushed.
    The output is an array when the input is (or when dtype is given), else bytes in
    out_format. Other keywords as in convert() and convert_bytes().

    separate_input: the input comes one speaker position at a time, through push_channel()
    and end_channel() (the library's separate channels mode; needs in_channels and in_dtype or
    in_format). separate_output: every call returns a list with one output per channel, each
    a 1-D array or bytes.

    Use it as a context manager, or call close(): the library's instance is freed then.
    One Converter serves one thread at a time.
    """

    def __init__(
        self,
        in_rate: int,
        out_rate: Optional[int] = None,
        *,
        in_dtype: object = None,
        in_channels: Optional[int] = None,
        in_format: Optional[str] = None,
        in_bits: Optional[int] = None,
        dtype: object = None,
        out_format: Optional[str] = None,
        out_bits: Optional[int] = None,
        channels: Optional[int] = None,
        mask: Optional[int] = None,
        in_mask: Optional[int] = None,
        order: Optional[Sequence[int]] = None,
        in_order: Optional[Sequence[int]] = None,
        matrix: object = None,
        frame_size: Optional[int] = None,
        separate_input: bool = False,
        separate_output: bool = False,
    ) -> None:
        self._core: Optional[_core.Core] = None
        self._plan: Optional[_Plan] = None
        self._closed = False
        self._ended: set[int] = set()
        self._in_rate = in_rate
        self._in = (in_mask, in_order)
        self._output = dict(
            dtype=dtype, out_format=out_format, bits=out_bits, channels=channels,
            rate=out_rate, mask=mask, order=order, matrix=matrix, frame_size=frame_size,
            separate_input=separate_input, separate_output=separate_output,
        )
        if separate_input and in_channels is None:
            raise TypeError("separate_input needs in_channels (and in_dtype or in_format)")
        self._bytes_in = in_format is not None
        self._in_dtype: Optional[np.dtype] = None
        self._in_channels = in_channels
        if self._bytes_in:
            if in_dtype is not None:
                raise ValueError("give either in_dtype or in_format for the input, not both")
            if in_bits is None or in_channels is None:
                raise TypeError("in_format needs in_bits and in_channels")
            source = _byte_source(in_format, in_bits, in_channels, in_rate, in_mask, in_order)
            self._start(source, arrays_out=dtype is not None)
        elif in_dtype is not None:
            dtype_code("in_dtype", in_dtype)
            self._in_dtype = np.dtype(in_dtype).newbyteorder("=")
            if in_channels is not None:
                self._start_arrays(np.empty((0, in_channels), self._in_dtype))

    def _start(self, source: Side, arrays_out: bool) -> None:
        self._plan = _Plan(source, arrays_out=arrays_out, **self._output)
        self._core = self._plan.core()

    def _start_arrays(self, frames: np.ndarray) -> None:
        self._in_dtype = frames.dtype
        self._in_channels = frames.shape[1]
        self._plan = _array_plan(frames, self._in_rate, *self._in, **self._output)
        self._core = self._plan.core()

    def _ready(self) -> _core.Core:
        if self._closed:
            raise ValueError("the Converter is closed")
        assert self._core is not None
        return self._core

    def push(self, samples_or_bytes: Union[np.ndarray, BytesLike]
             ) -> Union[np.ndarray, bytes, list]:
        """Converts the next piece of the stream; returns the output that is ready."""
        core = self._core
        if (  # the common case, checked at the cost of a few attribute reads
            core is not None
            and not self._closed
            and type(samples_or_bytes) is np.ndarray
            and samples_or_bytes.ndim == 2
            and samples_or_bytes.dtype == self._in_dtype
            and samples_or_bytes.shape[1] == self._in_channels
        ):
            return self._plan.shape(core.push(samples_or_bytes))  # type: ignore[union-attr]
        if self._closed:
            raise ValueError("the Converter is closed")
        if self._bytes_in:
            data = _bytes_of(samples_or_bytes)
        else:
            data = _frames_of(samples_or_bytes)
            if self._core is None:
                self._start_arrays(data)
            elif data.dtype != self._in_dtype or data.shape[1] != self._in_channels:
                kind = TypeError if data.dtype != self._in_dtype else ValueError
                raise kind(
                    f"this stream takes {self._in_dtype} with {self._in_channels} channels, "
                    f"not {data.dtype} with {data.shape[1]}"
                )
        assert self._plan is not None
        return self._plan.shape(self._ready().push(data))

    def push_channel(self, position: int, samples_or_bytes: Union[np.ndarray, BytesLike]
                     ) -> Union[np.ndarray, bytes, list]:
        """Separate input: the next samples of speaker position `position` (0 FL ... 7 SR), a
        1-D array of the input dtype or bytes of one channel. Returns the output that is ready:
        the library converts when every channel still expected holds enough samples."""
        core = self._ready()
        if self._bytes_in:
            data = _bytes_of(samples_or_bytes)
        else:
            data = _frames_of(samples_or_bytes)
            if data.shape[1] != 1 or data.dtype != self._in_dtype:
                raise (TypeError if data.dtype != self._in_dtype else ValueError)(
                    f"push_channel takes one channel of {self._in_dtype}, not "
                    f"{data.shape[1]} of {data.dtype}"
                )
        assert self._plan is not None
        return self._plan.shape(core.push_channel(self._open_position(position), data))

    def _open_position(self, position: object) -> int:
        """A speaker position of the input layout whose input has not ended."""
        number = operator.index(position)
        assert self._plan is not None
        source = self._plan.source
        if source.order is not None:
            present = 0 <= number <= 7 and source.order[number] != 0
        else:
            mask = source.mask or DEFAULT_MASKS.get(source.channels, 0)
            present = 0 <= number <= 7 and bool(mask >> number & 1)
        if not present:
            raise ValueError(f"speaker position {number} is not in the input layout")
        if number in self._ended:
            raise ValueError(f"the input of speaker position {number} has ended")
        return number

    def end_channel(self, position: int) -> Union[np.ndarray, bytes, list]:
        """Separate input: speaker position `position` has no more samples; it reads as
        silence from its end on. Returns the output that is ready."""
        core = self._ready()
        assert self._plan is not None
        number = self._open_position(position)
        out = self._plan.shape(core.end_channel(number))
        self._ended.add(number)
        return out

    def finish(self, discard_tail: bool = False) -> Union[np.ndarray, bytes, list]:
        """Ends the stream and returns the rest of the output; the Converter is closed then."""
        if self._core is None and not self._closed:
            raise ValueError("nothing was pushed: the input's dtype and channels are unknown")
        core = self._ready()
        assert self._plan is not None
        try:
            return self._plan.shape(core.finish(bool(discard_tail)))
        finally:
            self.close()

    def close(self) -> None:
        """Frees the library's instance; further calls raise ValueError."""
        if self._core is not None:
            self._core.close()
        self._closed = True

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self) -> "Converter":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()
