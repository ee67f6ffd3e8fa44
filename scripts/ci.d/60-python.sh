#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Python package: the README's install command in a fresh virtual environment that sees only
# Debian's packages, then the pytest suite (the batch example on a 2-worker LocalCluster
# included) against the installed package. The suite's reference, the audioconv tool, comes from
# the build tree, built here when it is not there yet.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
bash scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

audioconv=$src/build/tools/audioconv/audioconv
if [ ! -x "$audioconv" ]; then
  echo "-- python: building audioconv"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUDIOCONVERTER_WERROR=ON > /dev/null
  cmake --build build -j"$(nproc)" --target audioconv > /dev/null
fi

echo "-- python: pip install --no-build-isolation ./python into a new venv"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-build-isolation ./python

# From outside the tree, so that the import finds the installed package only.
cd "$work"
"$work/venv/bin/python" - << 'PY'
import audioconverter, sys
assert audioconverter.__file__.startswith(sys.prefix), audioconverter.__file__
assert audioconverter.library_version() == "11.4.0.3740"
PY
echo "-- python: pytest"
AUDIOCONV=$audioconv "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/python/tests"
