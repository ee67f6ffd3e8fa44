# SPDX-License-Identifier: BSD-2-Clause
"""Type stub of the compiled module audioconverter._core."""

from typing import Optional, Union

import numpy as np
import numpy.typing as npt

Buffer = Union[bytes, bytearray, memoryview, npt.NDArray[np.generic]]

class SettingsError(ValueError):
    """The library refused the settings: str(err) is its message, err.code its code."""

    code: Optional[str]

class ConversionError(RuntimeError):
    """A data call of the library failed; str(err) is its message."""

    code: None

# One array of output bytes, or one per output channel when the record sets separate_output.
Output = Union[npt.NDArray[np.uint8], list[npt.NDArray[np.uint8]]]

class Core:
    """One converter instance: a 4096-byte settings record in, output bytes out."""

    def __init__(self, record: bytes, aes3_packet_frames: int) -> None: ...
    def push(self, input: Buffer) -> Output: ...
    def convert(self, input: Buffer, discard: bool) -> Output: ...
    def push_channel(self, position: int, input: Buffer) -> Output: ...
    def end_channel(self, position: int) -> Output: ...
    def finish(self, discard: bool) -> Output: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...

def bytes_to_frames(count: int, format: int, channels: int, bits: int) -> int: ...
def frames_to_bytes(count: int, format: int, channels: int, bits: int) -> int: ...
def library_version() -> str: ...
