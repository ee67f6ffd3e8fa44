#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The suite of the main build once more on each narrower vector path this CPU has: on an
# AVX-512 machine the AVX2 paths, on an AVX2 machine the portable ones, chosen at run time
# through AUDIOCONVERTER_VECTOR_PATHS, which the build of scripts/test.sh honours (the widest
# path ran there). About 10 s per
# path on two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
jobs=$(nproc)
grep -q '^AUDIOCONVERTER_VECTOR_PATH_SWITCH:BOOL=ON' "$build/CMakeCache.txt" || {
  echo "   $build was configured without AUDIOCONVERTER_VECTOR_PATH_SWITCH: nothing to narrow"
  exit 1
}
paths=()
grep -qw avx512f /proc/cpuinfo && paths+=(avx2)
grep -qw avx2 /proc/cpuinfo && paths+=(portable)
for path in "${paths[@]}"; do
  echo "   vector paths: $path"
  AUDIOCONVERTER_VECTOR_PATHS=$path AUDIOCONVERTER_LONG_STREAM_SECONDS=2 \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" > "$build/vector-paths-$path.log" 2>&1 \
    || { tail -n 60 "$build/vector-paths-$path.log"; exit 1; }
done
