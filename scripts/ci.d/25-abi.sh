#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# ABI guard: compares the shared library's ABI (the exported functions and the public types they
# reach, read from the debug information with abigail-tools) with the committed baseline
# abi/libaudioconverter.so.11.abi. Any change fails: a function removed, a signature or a public
# record's layout changed, and also a function added, which is compatible but must be made on
# purpose (a new version node, then a new baseline). The library's private types do not count.
#   25-abi.sh           check the library of build/ (built with debug information), or of a
#                       fresh debug build of the library when build/ has none
#   25-abi.sh --update  write the baseline from that library instead (commit it with the change)
set -euo pipefail
cd "$(dirname "$0")/../.."
version=$(sed -n 's/^project(AudioConverter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
baseline=abi/libaudioconverter.so.${version%%.*}.abi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lib=build/libaudioconverter.so.$version
if [ ! -f "$lib" ] || ! readelf -S "$lib" | grep -c '\.debug_info' > /dev/null; then
  echo "-- abi: building the library with debug information"
  cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Debug -DAUDIOCONVERTER_BUILD_TESTS=OFF \
    > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
  cmake --build "$work/build" -j"$(nproc)" --target audioconverter > "$work/build.log" ||
    { cat "$work/build.log"; exit 1; }
  lib=$work/build/libaudioconverter.so.$version
fi

if [ "${1:-}" = --update ]; then
  # The types of the public header only (the comparison tells them by their source locations,
  # kept relative to the checkout), with no build paths.
  mkdir -p "$(dirname "$baseline")"
  abidw --no-corpus-path --no-comp-dir-path --type-id-style hash \
    --headers-dir include --drop-private-types "$lib" |
    sed "s|path='$(pwd)/|path='|g" > "$baseline"
  echo "-- abi: wrote $baseline from $lib"
  exit 0
fi

[ -f "$baseline" ] || { echo "FAIL (abi): no baseline $baseline" >&2; exit 1; }
status=0
abidiff --headers-dir2 include --drop-private-types "$baseline" "$lib" > "$work/report.txt" ||
  status=$?
# abidiff's result is a bit field: 1 error, 2 usage, 4 ABI change, 8 incompatible change.
if [ $((status & 3)) -ne 0 ]; then
  cat "$work/report.txt"
  echo "FAIL (abi): abidiff could not compare (status $status)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$work/report.txt"
  echo "FAIL (abi): the ABI differs from $baseline; incompatible changes need a new soname," \
    "an intended compatible one a new baseline (see NEWS.md)" >&2
  exit 1
fi
echo "-- abi: $lib matches $baseline"
