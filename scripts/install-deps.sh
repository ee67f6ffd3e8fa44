#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs every Debian package the build, the tests and the tools need. Both quick-start
# commands and CI run this one list.
set -euo pipefail
packages=(
  build-essential cmake pkg-config binutils dpkg-dev file
  g++ clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libcli11-dev
  valgrind python3
  libavformat-dev libavcodec-dev libavutil-dev ffmpeg flac sox
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-setuptools
  python3-pip python3-venv python3-soundfile python3-dask python3-distributed
  debhelper lintian abigail-tools doxygen pandoc groff-base man-db
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
