#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Packaging check. Installs the library into a temporary prefix; builds both example hosts
# against the installed package through find_package(AudioConverter) and through pkg-config
# (shared, and fully static from Libs.private); runs them on a small input; builds the Debian
# package with cpack, checks its contents and metadata and, as root on a machine without the
# package, installs it with dpkg, builds the hosts against /usr and purges it again.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
jobs=$(nproc)
work=$(mktemp -d)
installed_deb=0
cleanup() {
  if [ "$installed_deb" = 1 ]; then dpkg -P libaudioconverter > /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "-- packaging: $*"; }
fail() { echo "FAIL (packaging): $*" >&2; exit 1; }
warn_flags="-Wall -Wextra -Wpedantic -Werror"

# One build of the library, configured for /usr so that it has the Debian layout.
step "configure and build for prefix /usr"
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DAUDIOCONVERTER_BUILD_TESTS=OFF > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j"$jobs" > "$work/build.log" || { cat "$work/build.log"; exit 1; }

step "cmake --install into a temporary prefix"
prefix=$work/prefix
cmake --install "$work/build" --prefix "$prefix" > /dev/null
pc=$(find "$prefix" -name audioconverter.pc)
[ -n "$pc" ] || fail "no audioconverter.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for f in "$prefix/include/audio_converter.h" "$prefix/include/audio_converter.hpp" \
  "$libdir/libaudioconverter.so.11.4.0" "$libdir/libaudioconverter.a" \
  "$libdir/cmake/AudioConverter/AudioConverterConfig.cmake" \
  "$libdir/cmake/AudioConverter/AudioConverterConfigVersion.cmake"; do
  [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
[ "$(readlink "$libdir/libaudioconverter.so")" = libaudioconverter.so.11 ] || fail "dev symlink"
soname=$(objdump -p "$libdir/libaudioconverter.so.11.4.0" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libaudioconverter.so.11 ] || fail "soname is '$soname'"
exports=$(nm -D --defined-only "$libdir/libaudioconverter.so.11.4.0" | awk '$2 == "T"' | wc -l)
[ "$exports" -eq 12 ] || fail "$exports exported functions instead of 12"
if grep -q 'add_executable(audioconv' "$src/tools/audioconv/CMakeLists.txt" 2> /dev/null; then
  [ -x "$prefix/bin/audioconv" ] || fail "the tool audioconv is not installed"
fi

# run_hosts DIR: both hosts of DIR must use the library of $2 (a path prefix) and convert.
run_hosts() {
  for host in c_host cpp_host; do
    [ -x "$1/$host" ] || fail "$1/$host was not built"
    lib=$(readlink -f "$(ldd "$1/$host" | awk '/libaudioconverter/ { print $3 }')")
    case "$lib" in "$2"*) ;; *) fail "$1/$host loads '$lib', not the one under $2" ;; esac
  done
  sh "$src/examples/run_examples.sh" "$1/c_host" "$1/cpp_host" > "$work/run.log" ||
    { cat "$work/run.log"; fail "the hosts of $1 failed"; }
}

step "examples through find_package(AudioConverter)"
cmake -S examples -B "$work/find_package" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$warn_flags" -DCMAKE_CXX_FLAGS="$warn_flags" \
  > /dev/null
cmake --build "$work/find_package" -j"$jobs" > /dev/null
run_hosts "$work/find_package" "$libdir/"

step "examples through pkg-config"
export PKG_CONFIG_PATH=$(dirname "$pc")
[ "$(pkg-config --modversion audioconverter)" = 11.4.0 ] || fail "pkg-config version"
mkdir -p "$work/pkg_config" "$work/static"
# shellcheck disable=SC2046 # the flags are meant to split
cc -std=c99 $warn_flags examples/c_host.c $(pkg-config --cflags --libs audioconverter) \
  -o "$work/pkg_config/c_host"
# shellcheck disable=SC2046
c++ -std=c++20 $warn_flags examples/cpp_host.cpp $(pkg-config --cflags --libs audioconverter) \
  -o "$work/pkg_config/cpp_host"
LD_LIBRARY_PATH=$libdir run_hosts "$work/pkg_config" "$libdir/"
# shellcheck disable=SC2046
cc -std=c99 $warn_flags -static examples/c_host.c \
  $(pkg-config --static --cflags --libs audioconverter) -o "$work/static/c_host"
echo | "$work/static/c_host" 1 16 2 48000 0 0 0 0 2> /dev/null ||
  fail "the static C host does not run"

step "cpack -G DEB"
(cd "$work/build" && cpack -G DEB -B "$work/deb" > "$work/cpack.log") ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/deb/libaudioconverter_11.4.0*.deb)
dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/deb.files"
for f in ./usr/include/audio_converter.h ./usr/include/audio_converter.hpp \
  "./usr/${libdir#"$prefix"/}/libaudioconverter.so.11.4.0" \
  "./usr/${libdir#"$prefix"/}/pkgconfig/audioconverter.pc" \
  "./usr/${libdir#"$prefix"/}/cmake/AudioConverter/AudioConverterConfig.cmake"; do
  grep -qxF "$f" "$work/deb.files" || fail "the package lacks $f"
done
if [ -x "$prefix/bin/audioconv" ]; then
  grep -qxF ./usr/bin/audioconv "$work/deb.files" || fail "the package lacks the tool"
fi
[ "$(dpkg-deb -f "$deb" Version)" = 11.4.0-1 ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no Depends from the shared library"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q shlibs || fail "no shlibs file"

already=$(dpkg-query -W -f='${Status}' libaudioconverter 2> /dev/null || true)
if [ "$(id -u)" -eq 0 ] && [ "$already" != "install ok installed" ]; then
  step "dpkg -i, build the hosts against /usr, dpkg -P"
  dpkg -i "$deb" > "$work/dpkg.log" || { cat "$work/dpkg.log"; fail "dpkg -i"; }
  installed_deb=1
  dpkg -L libaudioconverter | grep -q 'libaudioconverter.so.11$' || fail "dpkg -L"
  cmake -S examples -B "$work/system" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$work/system" -j"$jobs" > /dev/null
  run_hosts "$work/system" /usr/lib/
  unset PKG_CONFIG_PATH
  pkg-config --exists audioconverter || fail "pkg-config does not find the installed package"
  dpkg -P libaudioconverter > /dev/null
  installed_deb=0
  [ ! -e /usr/include/audio_converter.h ] || fail "dpkg -P left the header behind"
else
  step "not root, or libaudioconverter already installed: contents checked, no dpkg -i"
fi
step "ok"
