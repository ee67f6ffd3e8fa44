#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Runs the two example hosts on one small input. For each conversion both must write the number
# of bytes it promises, and the same bytes. Usage: run_examples.sh C_HOST CPP_HOST
set -eu
c_host=$1
cpp_host=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM

# 1000 stereo frames of 16-bit PCM and 3 bytes of an incomplete frame, which end up dropped.
LC_ALL=C awk 'BEGIN { for (i = 0; i < 4003; i++) printf "%c", (i * 7919 + 13) % 256 }' \
  > "$dir/in.raw"

convert() { # C_HOST_BYTES CPP_HOST_BYTES HOST_ARGUMENTS...
  expected=$1
  expected_cpp=$2
  shift 2
  "$c_host" "$@" < "$dir/in.raw" > "$dir/c.raw" 2> "$dir/c.err" ||
    { s=$?; cat "$dir/c.err"; echo "FAIL: c_host $* exited with $s"; exit 1; }
  "$cpp_host" "$@" < "$dir/in.raw" > "$dir/cpp.raw" ||
    { s=$?; echo "FAIL: cpp_host $* exited with $s"; exit 1; }
  size=$(wc -c < "$dir/c.raw")
  size_cpp=$(wc -c < "$dir/cpp.raw")
  if [ "$size" -ne "$expected" ] || [ "$size_cpp" -ne "$expected_cpp" ]; then
    echo "FAIL: $*: $size and $size_cpp bytes, expected $expected and $expected_cpp"
    exit 1
  fi
  if [ "$expected" -eq "$expected_cpp" ]; then
    cmp "$dir/c.raw" "$dir/cpp.raw" || { echo "FAIL: the hosts differ for $*"; exit 1; }
  fi
  echo "ok: $* -> $size bytes ($(cat "$dir/c.err"))"
}

convert 4000 4000 1 16 2 48000 0 0 0 0      # unchanged: the 1000 whole frames
head -c 4000 "$dir/in.raw" | cmp - "$dir/c.raw" || { echo "FAIL: not unchanged"; exit 1; }
convert 12000 12000 1 16 2 48000 3 24 0 96000 # 24-bit big-endian at twice the rate: 2000 frames
convert 7344 7344 1 16 2 48000 5 32 0 44100   # float at 44.1 kHz: 1000 x 147 / 160 = 918 frames
# AES3: 1000 frames of 7 bytes. Every data call delivers its own packets (4-byte header each, at
# most out_frame_size bytes of frames): c_host makes one call (two packets), cpp_host four.
convert 7008 7016 1 16 2 48000 4 24 0 0

# A refused record: both hosts stop with status 2 and the library's own message.
for host in "$c_host" "$cpp_host"; do
  status=0
  "$host" 5 16 2 48000 0 0 0 0 < /dev/null > /dev/null 2> "$dir/err" || status=$?
  grep -q "V09:Invalid intput bits per sample (16) for FLOAT, should be 32." "$dir/err" &&
    [ "$status" -eq 2 ] || { echo "FAIL: $host accepted 16-bit FLOAT (status $status)"; exit 1; }
done
echo "ok: 16-bit FLOAT refused with V09 by both hosts"
