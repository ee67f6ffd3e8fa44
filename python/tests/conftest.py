# SPDX-License-Identifier: BSD-2-Clause
"""Shared fixtures: test signals and the reference, the audioconv tool of the same tree (an
independent host of the library, driven through raw streams on its standard input/output)."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import Callable

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]


def _audioconv_path() -> Path | None:
    given = os.environ.get("AUDIOCONV")
    if given:
        if not Path(given).is_file():
            raise RuntimeError(f"AUDIOCONV={given} does not exist")
        return Path(given)
    built = REPO / "build" / "tools" / "audioconv" / "audioconv"
    return built if built.is_file() else None


Reference = Callable[..., bytes]


@pytest.fixture(scope="session")
def reference() -> Reference:
    """reference(data, *options) -> bytes: `audioconv convert - -` of raw `data`, with the
    library's own matrices (`--mix library`), as the module uses them."""
    tool = _audioconv_path()
    if tool is None:
        pytest.skip("the audioconv tool is not built (set AUDIOCONV)")

    def run(data: bytes, *options: object) -> bytes:
        done = subprocess.run(
            [str(tool), "convert", "-", "-", "-q", "--mix", "library", *map(str, options)],
            input=data,
            capture_output=True,
            check=False,
        )
        if done.returncode != 0:
            raise AssertionError(f"audioconv failed: {done.stderr.decode()}")
        return done.stdout

    return run


def signal(frames: int, channels: int, dtype: str, seed: int = 1) -> np.ndarray:
    """Noise under a few tones at about -6 dBFS, a different mix on every channel."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)[:, np.newaxis]
    tones = np.sin(2 * np.pi * t * (0.01 + 0.013 * np.arange(channels)))
    x = 0.35 * tones + 0.15 * rng.uniform(-1, 1, (frames, channels))
    kind = np.dtype(dtype)
    if kind == np.float32:
        return x.astype(np.float32)
    if kind == np.uint8:
        return (x * 127 + 128).astype(np.uint8)
    return (x * np.iinfo(kind).max).astype(kind)
