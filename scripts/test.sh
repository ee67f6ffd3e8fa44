#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs what is needed, configures, builds and runs every test (warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUDIOCONVERTER_WERROR=ON \
  -DAUDIOCONVERTER_VECTOR_PATH_SWITCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
