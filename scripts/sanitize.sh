#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds under AddressSanitizer + UndefinedBehaviorSanitizer with clang and with g++ and runs every
# test in both; any report fails the run. Both compilers, because their intrinsic headers differ
# in which unaligned loads and stores are plain typed accesses that the sanitizer checks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for compiler in clang g++; do
  case "$compiler" in
    clang) build=build-sanitize; cc=clang; cxx=clang++ ;;
    g++) build=build-sanitize-gcc; cc=gcc; cxx=g++ ;;
  esac
  echo "== sanitizers with $compiler"
  CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DAUDIOCONVERTER_WERROR=ON -DAUDIOCONVERTER_SANITIZE=ON
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" --output-on-failure -j"$jobs"
done
