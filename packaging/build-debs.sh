#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the three Debian packages (libaudioconverter11, libaudioconverter-dev, audioconv, plus
# their -dbgsym packages) with debhelper from the files of this checkout, into OUTDIR (default
# build-debs/). The tree is copied to a scratch folder with packaging/debian as its debian/, so
# the checkout stays clean. DEB_BUILD_OPTIONS passes through (nocheck skips the test suite);
# JOBS sets the parallel build (default: all cores); SCRATCH=DIR builds in DIR and keeps it (the
# CMake build, configured for /usr, is then DIR/libaudioconverter-<version>/obj-<triplet>).
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-debs}")
version=$(sed -n 's/^project(AudioConverter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "${deb_version%-*}" = "$version" ] ||
  { echo "packaging/debian/changelog is at $deb_version, the project at $version" >&2; exit 1; }

if [ -n "${SCRATCH:-}" ]; then
  work=$(realpath -m "$SCRATCH")
  rm -rf "$work" && mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
tree=$work/libaudioconverter-$version
mkdir -p "$tree"
# Tracked files and new ones not ignored; files deleted in the checkout are skipped.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done |
  tar -c --null -T - | tar -x -C "$tree"
rm -rf "$tree/debian"
cp -r packaging/debian "$tree/debian"

jobs=${JOBS:-$(nproc)}
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$jobs"
if ! (cd "$tree" && dpkg-buildpackage -b -us -uc) > "$work/build.log" 2>&1; then
  grep -E -m 20 "error:|warning:" "$work/build.log" || true
  tail -n 20 "$work/build.log"
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi
mkdir -p "$out"
rm -f "$out"/*.deb
mv "$work"/*.deb "$out/"
cp "$work/build.log" "$out/build.log"
ls "$out"/*.deb
