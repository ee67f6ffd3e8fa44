# SPDX-License-Identifier: BSD-2-Clause
"""libaudioconverter for Python: numpy arrays and raw byte streams in and out.

    import audioconverter as ac
    out = ac.convert(samples, 48000, 44100, dtype="int16", channels=2)
    with ac.Converter(48000, 44100, in_dtype="int32", in_channels=6, channels=2) as conv:
        for piece in pieces:
            sink(conv.push(piece))
        sink(conv.finish())

Errors of the library arrive as SettingsError (its code and message, such as
"V16:Invalid channel mask (51) for (2) output channels.") and ConversionError.
"""

from ._api import Converter, convert, convert_bytes, output_frames
from ._core import ConversionError, SettingsError, library_version

__version__ = "11.4.0"

__all__ = [
    "ConversionError",
    "Converter",
    "SettingsError",
    "convert",
    "convert_bytes",
    "library_version",
    "output_frames",
]
