#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The main job: installs what is needed, builds the library and the audioconv tool, and runs a
# real conversion chain on a generated test signal, printing what it did and where the files are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target audioconv >/dev/null
tool=./build/tools/audioconv/audioconv
out=${AUDIOCONV_DEMO_DIR:-build/demo}
mkdir -p "$out"

step() { printf '\n== %s\n' "$*"; }
run() { "$tool" "$@" 2>&1; }  # the tool's summary lines go to standard error

"$tool" version

step "1/4 generate a 10-second 48 kHz 16-bit stereo test signal (997 Hz sine at -6 dBFS)"
run generate "$out/tone_48k_stereo.wav" --signal sine --freq 997 --level -6 \
  --rate 48000 --channels 2 --bits 16 --duration 10

step "2/4 convert it to 44.1 kHz 24-bit 5.1 WAV (the library's built-in stereo-to-5.1 upmix)"
run convert "$out/tone_48k_stereo.wav" "$out/tone_44k1_24bit_5.1.wav" \
  --rate 44100 --bits 24 --mask 5.1

step "3/4 convert it to a 96 kHz 24-bit AES3 stream (SMPTE 302M packets)"
run convert "$out/tone_48k_stereo.wav" "$out/tone_96k_24bit.aes3" \
  --rate 96000 --bits 24 --format aes3

step "4/4 convert the AES3 stream back to a 48 kHz 16-bit stereo WAV"
run convert "$out/tone_96k_24bit.aes3" "$out/tone_back_48k_16bit.wav" \
  --in-format aes3 --in-rate 96000 --rate 48000 --bits 16 --format pcm

step "what the files hold"
show() { run info "$@" | grep -E '^(file|format|channels|layout|rate|bits|packets|frames|duration|bad header):'; echo; }
show "$out/tone_44k1_24bit_5.1.wav"
show "$out/tone_96k_24bit.aes3" --in-rate 96000
show "$out/tone_back_48k_16bit.wav"

step "the files are in $(cd "$out" && pwd)"
ls -l "$out"
