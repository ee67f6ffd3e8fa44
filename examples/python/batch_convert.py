#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Converts every audio file of a folder tree to one rate, depth and layout, one task per file
on a Dask distributed cluster.

    batch_convert.py SOURCE DEST --rate 44100 --bits 16 --channels 2
    batch_convert.py SOURCE DEST --rate 48000 --address tcp://scheduler:8786

Files are read and written with soundfile (libsndfile); DEST mirrors SOURCE's tree, each output
in the input's container type. Each file streams through audioconverter.Converter in blocks,
so a worker holds a few blocks of audio whatever the length of the file. Without --address a
LocalCluster of --workers processes starts on this machine. A file that fails is reported in
the summary and the batch goes on; the exit code is 1 when any file failed.
"""

from __future__ import annotations

import argparse
import contextlib
import logging
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable, Optional

import soundfile

import audioconverter

BLOCK_FRAMES = 65536

# libsndfile subtype -> the dtype it is read in without losing a bit.
READ_DTYPES = {"PCM_U8": "int16", "PCM_S8": "int16", "PCM_16": "int16", "PCM_24": "int32",
               "PCM_32": "int32", "FLOAT": "float32", "DOUBLE": "float32"}
# --bits -> (dtype the library gives, subtype written)
OUTPUTS = {"16": ("int16", "PCM_16"), "24": ("int32", "PCM_24"), "32": ("int32", "PCM_32"),
           "float": ("float32", "FLOAT")}


@dataclass
class Job:
    source: Path
    target: Path
    rate: int
    bits: str
    channels: Optional[int]
    mask: Optional[int]


@dataclass
class Done:
    source: Path
    frames_in: int
    frames_out: int
    layout: str
    seconds: float


def convert_file(job: Job) -> Done:
    """One task: streams one file through a Converter into its output file."""
    started = time.perf_counter()
    with soundfile.SoundFile(str(job.source)) as source:
        read_dtype = READ_DTYPES.get(source.subtype, "float32")
        out_dtype, subtype = OUTPUTS[job.bits]
        converter = audioconverter.Converter(
            source.samplerate, job.rate, in_dtype=read_dtype, in_channels=source.channels,
            dtype=out_dtype, channels=job.channels, mask=job.mask)
        out_channels = job.channels or (bin(job.mask).count("1") if job.mask else source.channels)
        job.target.parent.mkdir(parents=True, exist_ok=True)
        frames_out = 0
        with converter, soundfile.SoundFile(
            str(job.target), "w", samplerate=job.rate, channels=out_channels,
            subtype=subtype, format=source.format,
        ) as target:
            for block in source.blocks(BLOCK_FRAMES, dtype=read_dtype, always_2d=True):
                out = converter.push(block)
                target.write(out)
                frames_out += len(out)
            out = converter.finish()
            target.write(out)
            frames_out += len(out)
        return Done(job.source, source.frames, frames_out,
                    f"{source.channels} ch {source.samplerate} Hz -> {out_channels} ch "
                    f"{job.rate} Hz {job.bits}", time.perf_counter() - started)


def audio_files(root: Path) -> list[Path]:
    extensions = {"." + name.lower() for name in soundfile.available_formats()}
    return sorted(p for p in root.rglob("*") if p.is_file() and p.suffix.lower() in extensions)


def show_progress(done: int, total: int, failed: int) -> None:
    width = 30
    filled = width * done // max(total, 1)
    sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{total} files"
                     + (f", {failed} failed" if failed else ""))
    if done == total:
        sys.stderr.write("\n")
    sys.stderr.flush()


def summary(rows: Iterable[tuple[str, str, str]]) -> str:
    rows = [("file", "result", "detail"), *rows]
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    lines = ["  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip() for row in rows]
    lines.insert(1, "  ".join("-" * w for w in widths))
    return "\n".join(lines)


def run(args: argparse.Namespace) -> int:
    from distributed import Client, LocalCluster, as_completed

    source_root, target_root = Path(args.source), Path(args.dest)
    files = audio_files(source_root)
    jobs = [Job(f, target_root / f.relative_to(source_root), args.rate, args.bits,
                args.channels, args.mask) for f in files]
    with contextlib.ExitStack() as stack:
        if args.address:
            client = stack.enter_context(Client(args.address))
        else:
            # Failures are reported in the summary; the workers' own log lines would repeat them.
            cluster = stack.enter_context(LocalCluster(
                n_workers=args.workers, threads_per_worker=1, processes=True,
                dashboard_address=None, silence_logs=logging.ERROR))
            client = stack.enter_context(Client(cluster))
        futures = client.map(convert_file, jobs, pure=False)
        names = {f.key: job.source.relative_to(source_root).as_posix()
                 for f, job in zip(futures, jobs)}
        results: dict[str, tuple[str, str]] = {}
        failed = 0
        progress = args.progress if args.progress is not None else sys.stderr.isatty()
        for count, future in enumerate(as_completed(futures), 1):
            name = names[future.key]
            try:
                done: Done = future.result()
                results[name] = ("ok", f"{done.frames_in} -> {done.frames_out} frames, "
                                       f"{done.layout}, {done.seconds:.2f} s")
            except Exception as error:  # a failed file is reported, the batch goes on
                failed += 1
                results[name] = ("FAILED", f"{type(error).__name__}: {error}")
            if progress:
                show_progress(count, len(futures), failed)
    print(summary((name, *results[name]) for name in sorted(results)))
    print(f"{len(results) - failed} of {len(results)} files converted")
    return 1 if failed else 0


def main(argv: Optional[list[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", help="folder tree of audio files")
    parser.add_argument("dest", help="folder for the converted files (mirrors SOURCE)")
    parser.add_argument("--rate", type=int, required=True, help="output sample rate in Hz")
    parser.add_argument("--bits", choices=OUTPUTS, default="16", help="output depth")
    parser.add_argument("--channels", type=int, help="output channels (default layout)")
    parser.add_argument("--mask", type=lambda s: int(s, 0), help="output channel mask")
    parser.add_argument("--address", help="scheduler address; default: a LocalCluster")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                        help="progress bar on standard error (default: on a terminal)")
    return run(parser.parse_args(argv))


if __name__ == "__main__":
    sys.exit(main())
