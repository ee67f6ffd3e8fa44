#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Writes seed corpora for the fuzz targets: out/<target>/seed-NNNN.

The settings target gets packed settings records (valid ones for every format and depth, and
near misses) followed by a little input; the stream targets read their choices from the end of
the bytes and audio from the front, so any bytes make a valid run, and their seeds are
pseudo-random bytes of assorted lengths. The same arguments always give the same files.

    make_corpus.py --out DIR [--small]
"""
import argparse
import os
import random
import struct

DEPTHS = [(1, 8), (1, 16), (1, 24), (1, 32), (2, 16), (2, 20), (2, 24), (3, 16), (3, 20),
          (3, 24), (4, 16), (4, 20), (4, 24), (5, 32)]
DEFAULT_MASKS = [0, 0x01, 0x03, 0x07, 0x33, 0x37, 0x3F, 0xF7, 0xFF]
RATES = [(48000, 48000), (44100, 48000), (48000, 44100), (48000, 96000), (96000, 48000),
         (8000, 48000), (192000, 44100), (11025, 192000), (1, 4294967295), (4294967295, 1),
         (48000, 0)]


def record(in_fmt, in_bits, in_ch, out_fmt, out_bits, out_ch, rates, frame_size, rng,
           in_mask=0, out_mask=0, separate_in=0, separate_out=0, custom=0):
    matrix = [0.0] * 64
    if custom & 4:
        matrix = [rng.choice([0.0, 1.0, -1.0, 0.5, 1e300, float("nan"), float("inf")])
                  for _ in range(64)]
    in_order = [0] * 8
    if custom & 1:
        mask = in_mask or DEFAULT_MASKS[in_ch]
        positions = [k for k in range(8) if mask >> k & 1]
        indices = list(range(1, len(positions) + 1))
        rng.shuffle(indices)
        for k, i in zip(positions, indices):
            in_order[k] = i
    head = struct.pack("<BBBIIBBBIIIB", in_ch, in_bits, in_fmt, in_mask, rates[0], out_ch,
                       out_bits, out_fmt, out_mask, rates[1], frame_size, 1 if custom & 4 else 0)
    body = struct.pack("<64d", *matrix)
    tail = struct.pack("<B8BB8BBB", 1 if custom & 1 else 0, *in_order, 0, *([0] * 8),
                       separate_in, separate_out)
    rec = head + body + tail
    assert len(rec) == 559
    return rec


def channels_for(fmt, rng):
    return rng.choice([2, 4, 6, 8]) if fmt == 4 else rng.randint(1, 8)


def settings_seeds(count, rng):
    seeds = []
    for i in range(count):
        in_fmt, in_bits = DEPTHS[i % len(DEPTHS)]
        in_ch = channels_for(in_fmt, rng)
        if rng.random() < 0.5:
            out_fmt, out_bits, out_ch, out_mask = 0, 0, 0, 0
        else:
            out_fmt, out_bits = rng.choice(DEPTHS)
            out_ch = channels_for(out_fmt, rng)
            out_mask = DEFAULT_MASKS[out_ch]
        rec = record(in_fmt, in_bits, in_ch, out_fmt, out_bits, out_ch, rng.choice(RATES),
                     rng.choice([1, 7, 64, 704, 4096, 65536]), rng, out_mask=out_mask,
                     separate_in=rng.randint(0, 1), separate_out=rng.randint(0, 1),
                     custom=rng.randint(0, 7) if rng.random() < 0.3 else 0)
        if rng.random() < 0.2:  # a near miss: one byte of the fields changed
            b = bytearray(rec)
            b[rng.randrange(27)] ^= 1 << rng.randrange(8)
            rec = bytes(b)
        audio = bytes(rng.randrange(256) for _ in range(rng.choice([0, 16, 200, 1000])))
        fail = rng.choice([0, 0, 1, 2, 3, 5, 8, 200])
        mode = rng.randrange(256)
        seeds.append(rec + audio + bytes([fail, mode]))
    return seeds


def random_seeds(count, rng):
    lengths = [16, 48, 120, 400, 1500, 4000, 12000]
    return [bytes(rng.randrange(256) for _ in range(lengths[i % len(lengths)]))
            for i in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--small", action="store_true", help="a few seeds, for the tests")
    args = parser.parse_args()
    count = 12 if args.small else 160
    targets = {"settings": settings_seeds, "interleaved": random_seeds,
               "channels": random_seeds, "aes3": random_seeds}
    for seed, (name, make) in enumerate(sorted(targets.items())):
        rng = random.Random(1000 + seed)
        folder = os.path.join(args.out, name)
        os.makedirs(folder, exist_ok=True)
        for i, data in enumerate(make(count, rng)):
            with open(os.path.join(folder, "seed-%04d" % i), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
