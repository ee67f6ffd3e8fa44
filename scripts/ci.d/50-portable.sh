#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The whole suite once more with the hand-written AVX2 codecs and mixing compiled out, so that
# the portable loops, which CPUs without AVX2 run, pass every end-to-end test as well as the
# side-by-side ones (the resampling kernel's differential test forces both kernels anyway).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-ci-portable
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DAUDIOCONVERTER_WERROR=ON \
  -DCMAKE_CXX_FLAGS=-DAUDIOCONV_PORTABLE_CODECS > /dev/null
cmake --build "$build" -j"$jobs" > "$build.log" 2>&1 || { tail -n 50 "$build.log"; exit 1; }
AUDIOCONVERTER_LONG_STREAM_SECONDS=2 ctest --test-dir "$build" --output-on-failure -j"$jobs"
