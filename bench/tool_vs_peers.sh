#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# audioconv against sox (its default, and -D without dither) and ffmpeg on 10-minute files: 48k ->
# 44.1k and equal-rate 24 -> 16 bits, stereo and 5.1, each program timed in the same run (best
# wall time of REPS runs) and given as a ratio to audioconv's time. Not run in CI: it writes about
# 2 GB and takes minutes.
#   bench/tool_vs_peers.sh [path/to/audioconv]     (REPS=3, SECONDS_OF_AUDIO=600 by default)
set -euo pipefail
tool=$(realpath "${1:-build/tools/audioconv/audioconv}")
reps=${REPS:-3}
length=${SECONDS_OF_AUDIO:-600}
for program in sox ffmpeg; do
  command -v "$program" > /dev/null || { echo "$program is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Best wall time in seconds of REPS runs of the command.
best() {
  local best_time="" t start end
  for _ in $(seq "$reps"); do
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
  done
  echo "$best_time"
}

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

echo "| Conversion | Layout | audioconv (s) | sox / audioconv | sox -D / audioconv | ffmpeg / audioconv |"
echo "|---|---|---|---|---|---|"
for layout in stereo 5.1; do
  "$tool" generate in.wav --mask "$layout" --signal noise --level -20 --bits 24 --rate 48000 \
    --duration "$length" -q
  for conversion in rate depth; do
    if [ "$conversion" = rate ]; then
      name="48k -> 44.1k, 24-bit"
      t_tool=$(best "$tool" convert in.wav out.wav -r 44100 -q)
      t_sox=$(best sox in.wav out.wav rate 44100)
      t_soxd=$(best sox -D in.wav out.wav rate 44100)
      t_ff=$(best ffmpeg -v error -y -i in.wav -ar 44100 -c:a pcm_s24le out.wav)
    else
      name="48k, 24 -> 16 bits"
      t_tool=$(best "$tool" convert in.wav out.wav -b 16 -q)
      t_sox=$(best sox in.wav -b 16 out.wav)
      t_soxd=$(best sox -D in.wav -b 16 out.wav)
      t_ff=$(best ffmpeg -v error -y -i in.wav -c:a pcm_s16le out.wav)
    fi
    printf '| %s | %s | %.2f | %s | %s | %s |\n' "$name" "$layout" "$t_tool" \
      "$(ratio "$t_sox" "$t_tool")" "$(ratio "$t_soxd" "$t_tool")" "$(ratio "$t_ff" "$t_tool")"
  done
  rm -f in.wav out.wav
done
