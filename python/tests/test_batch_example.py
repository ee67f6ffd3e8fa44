# SPDX-License-Identifier: BSD-2-Clause
"""The batch example on a LocalCluster of 2 worker processes: every good file converted as
convert() converts it, a broken file reported without stopping the others."""

from __future__ import annotations

import os
import re
import subprocess
import sys

import numpy as np
import pytest

import audioconverter as ac
from conftest import REPO, signal

soundfile = pytest.importorskip("soundfile")
pytest.importorskip("distributed")

EXAMPLE = REPO / "examples" / "python" / "batch_convert.py"

# name -> (samples, rate, subtype)
INPUTS = {
    "a/stereo.wav": (signal(30000, 2, "int16"), 48000, "PCM_16"),
    "a/b/surround.flac": (signal(20000, 6, "int32", seed=2), 96000, "PCM_24"),
    "mono.wav": (signal(25000, 1, "float32", seed=3), 22050, "FLOAT"),
}


def test_batch_converts_a_folder_on_two_workers(tmp_path) -> None:
    source, target = tmp_path / "in", tmp_path / "out"
    for name, (samples, rate, subtype) in INPUTS.items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        soundfile.write(str(source / name), samples, rate, subtype=subtype)
    (source / "broken.wav").write_bytes(b"RIFF not really")

    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run(
        [sys.executable, str(EXAMPLE), str(source), str(target), "--rate", "44100",
         "--bits", "16", "--channels", "2", "--workers", "2", "--progress"],
        capture_output=True, text=True, env=environment, timeout=240,
    )
    assert done.returncode == 1, done.stderr  # the broken file
    assert "3 of 4 files converted" in done.stdout
    assert re.search(r"^broken\.wav +FAILED +LibsndfileError", done.stdout, re.MULTILINE)
    assert "4/4 files, 1 failed" in done.stderr

    for name in INPUTS:
        original, rate = soundfile.read(str(source / name), dtype=INPUTS[name][0].dtype)
        written, out_rate = soundfile.read(str(target / name), dtype="int16", always_2d=True)
        assert out_rate == 44100
        expected = ac.convert(original, rate, 44100, dtype="int16", channels=2)
        assert np.array_equal(written, expected), name
