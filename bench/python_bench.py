#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Throughput of the Python package against the C library's own calls, in one run.

60 s of 48 kHz stereo int32 (sines under noise) to 44.1 kHz, three ways:
  C         audioConverterNew/Init/PutBytes/Done of the shared library through ctypes, in calls
            of 16384 frames (as convert feeds it) and of 4096 frames, output into one
            preallocated numpy array (a handful of callbacks per call);
  convert   audioconverter.convert(samples, 48000, 44100);
  push      audioconverter.Converter.push in 4096-frame pieces, then finish().
Each is timed --reps times in turns (so that a noisy moment falls on all alike); the table shows
medians and best times, as seconds of audio converted per second and as ratios to the faster C
way. Outputs are compared.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py --library build/libaudioconverter.so
"""

from __future__ import annotations

import argparse
import ctypes
import statistics
import time
from pathlib import Path

import numpy as np

import audioconverter as ac
from audioconverter import _settings

IN_RATE, OUT_RATE, CHANNELS = 48000, 44100, 2


class Bufstream(ctypes.Structure):
    pass


AVAILABLE = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.POINTER(Bufstream))
RESERVE = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.POINTER(Bufstream), ctypes.c_uint32)
COMMIT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(Bufstream), ctypes.c_uint32)
SEND_INFO = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(Bufstream), ctypes.c_uint32,
                             ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32)
Bufstream._fields_ = [("available_bytes", AVAILABLE), ("reserve_bytes", RESERVE),
                      ("commit_bytes", COMMIT), ("reserved_3", ctypes.c_void_p),
                      ("reserved_4", ctypes.c_void_p), ("send_info", SEND_INFO)]


class CLibrary:
    """The C calls, with an output stream over one numpy array."""

    def __init__(self, path: str) -> None:
        self.lib = ctypes.CDLL(path)
        self.lib.audioConverterNew.restype = ctypes.c_void_p
        self.lib.audioConverterNew.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        for name in ("audioConverterInit", "audioConverterPutBytes", "audioConverterDone",
                     "audioConverterFree"):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                                ctypes.c_uint32][: 3 if "Put" in name else 2]
        self.lib.audioConverterFree.argtypes = [ctypes.c_void_p]
        self.lib.audioConverterDone.argtypes = [ctypes.c_void_p, ctypes.c_int32]
        side = _settings.input_side(1, 32, CHANNELS, IN_RATE, None, None)
        target = _settings.output_side(side, None, None, None, OUT_RATE, None, None)
        self.record = _settings.build_record(side, target, 1 << 20, None)

    def convert(self, samples: np.ndarray, piece: int) -> np.ndarray:
        out = np.empty(ac.output_frames(len(samples), IN_RATE, OUT_RATE) * CHANNELS + 64,
                       np.int32)
        base = out.ctypes.data
        state = {"used": 0, "size": out.nbytes}
        stream = Bufstream(
            AVAILABLE(lambda s: state["size"] - state["used"]),
            RESERVE(lambda s, size: base + state["used"]),
            COMMIT(lambda s, n: state.__setitem__("used", state["used"] + n) or 0),
            None, None, SEND_INFO(lambda *a: 0))
        converter = self.lib.audioConverterNew(None, self.record)
        self.lib.audioConverterInit(converter, ctypes.byref(stream))
        step = piece * samples.strides[0]
        for at in range(0, samples.nbytes, step):
            self.lib.audioConverterPutBytes(converter, samples.ctypes.data + at,
                                            min(step, samples.nbytes - at))
        self.lib.audioConverterDone(converter, 0)
        self.lib.audioConverterFree(converter)
        return out[: state["used"] // 4].reshape(-1, CHANNELS)


def push_pieces(samples: np.ndarray, piece: int) -> list[np.ndarray]:
    """The output pieces as push and finish return them (joined after the timing)."""
    with ac.Converter(IN_RATE, OUT_RATE, in_dtype=np.int32, in_channels=CHANNELS) as converter:
        parts = [converter.push(samples[i:i + piece]) for i in range(0, len(samples), piece)]
        parts.append(converter.finish())
    return parts


def signal(seconds: float) -> np.ndarray:
    t = np.arange(int(seconds * IN_RATE))[:, np.newaxis] / IN_RATE
    noise = np.random.default_rng(1).uniform(-0.01, 0.01, (len(t), CHANNELS))
    x = 0.5 * np.sin(2 * np.pi * np.array([997.0, 1499.0]) * t) + noise
    return (x * 2**31).astype(np.int32)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    repo = Path(__file__).resolve().parent.parent
    parser.add_argument("--library", default=str(repo / "build" / "libaudioconverter.so"))
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--reps", type=int, default=31)
    parser.add_argument("--piece", type=int, default=4096, help="frames per push")
    args = parser.parse_args()

    samples = signal(args.seconds)
    c = CLibrary(args.library)
    contenders = {
        "C, 16384-frame calls": lambda x: c.convert(x, 16384),
        f"C, {args.piece}-frame calls": lambda x: c.convert(x, args.piece),
        "convert (one-shot)": lambda x: ac.convert(x, IN_RATE, OUT_RATE),
        f"Converter.push ({args.piece} frames)": lambda x: push_pieces(x, args.piece),
    }
    reference = c.convert(samples, len(samples))
    times: dict[str, list[float]] = {name: [] for name in contenders}
    for _ in range(args.reps):
        for name, run in contenders.items():
            started = time.perf_counter()
            out = run(samples)
            times[name].append(time.perf_counter() - started)
            if isinstance(out, list):
                out = np.concatenate(out)
            if not np.array_equal(out, reference):
                raise SystemExit(f"{name}: output differs from the C library's")

    c_ways = list(contenders)[:2]
    c_median = min(statistics.median(times[name]) for name in c_ways)
    c_best = min(min(times[name]) for name in c_ways)
    print(f"{args.seconds:g} s of {IN_RATE} Hz stereo int32 -> {OUT_RATE} Hz, "
          f"library {ac.library_version()}, {args.reps} repetitions")
    print("| way | median ms | x realtime | / C (median) | best ms | / C (best) |")
    print("|---|---|---|---|---|---|")
    for name, measured in times.items():
        median, best = statistics.median(measured), min(measured)
        print(f"| {name} | {median * 1e3:.1f} | {args.seconds / median:.0f} | "
              f"{c_median / median:.2f} | {best * 1e3:.1f} | {c_best / best:.2f} |")


if __name__ == "__main__":
    main()
