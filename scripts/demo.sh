#!/usr/bin/env bash
# The main job: installs what is needed, builds, and runs a small host against the library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target c99_host
./build/tests/c99_host
