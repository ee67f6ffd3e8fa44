#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Packaging check. Builds the three Debian packages (packaging/build-debs.sh), checks their
# contents and metadata, fails on any lintian --pedantic error or warning, installs the package
# build (configured for /usr) into a temporary prefix and moves it, where the tool must run and
# both example hosts must build (find_package and pkg-config, shared and static) with no
# LD_LIBRARY_PATH; then, as root on a machine without the packages, installs them with apt-get,
# builds and runs a C host through pkg-config and both hosts through find_package against /usr,
# runs the tool and reads its man page, and purges them again.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
jobs=$(nproc)
work=$(mktemp -d)
packages=(libaudioconverter11 libaudioconverter-dev audioconv)
installed_debs=0
cleanup() {
  if [ "$installed_debs" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" > /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "-- packaging: $*"; }
fail() { echo "FAIL (packaging): $*" >&2; exit 1; }
warn_flags="-Wall -Wextra -Wpedantic -Werror"
version=$(sed -n 's/^project(AudioConverter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)

step "the Debian copyright file carries the text of LICENSE"
diff <(sed -n '/^Redistribution/,$p' LICENSE | sed '/^$/d') \
  <(awk '/^License: BSD-2-Clause$/ { n++; next } n == 2' packaging/debian/copyright |
    sed 's/^ //; /^\.$/d') > /dev/null || fail "packaging/debian/copyright differs from LICENSE"

step "build the packages (nocheck: the suite ran before)"
DEB_BUILD_OPTIONS=nocheck SCRATCH=$work/scratch JOBS=$jobs packaging/build-debs.sh "$work/debs" \
  > /dev/null
deb() { echo "$work/debs/${1}_${deb_version}_$arch.deb"; }
for p in "${packages[@]}"; do [ -f "$(deb "$p")" ] || fail "no package $p"; done

step "contents and metadata"
# expect_files PACKAGE PATH...: every PATH is in the package.
expect_files() {
  local p=$1 listing
  shift
  listing=$(dpkg-deb -c "$(deb "$p")" | awk '{ print $6 }')
  for f in "$@"; do grep -qxF "./$f" <<< "$listing" || fail "$p lacks /$f"; done
}
lib=usr/lib/$multiarch
expect_files libaudioconverter11 "$lib/libaudioconverter.so.$version" "$lib/libaudioconverter.so.11"
expect_files libaudioconverter-dev usr/include/audio_converter.h usr/include/audio_converter.hpp \
  "$lib/libaudioconverter.so" "$lib/libaudioconverter.a" "$lib/pkgconfig/audioconverter.pc" \
  "$lib/cmake/AudioConverter/AudioConverterConfig.cmake" \
  usr/share/doc/libaudioconverter-dev/html/index.html
expect_files audioconv usr/bin/audioconv usr/share/man/man1/audioconv.1.gz
for p in "${packages[@]}"; do
  expect_files "$p" "usr/share/doc/$p/copyright" "usr/share/doc/$p/changelog.Debian.gz"
  copyright=$(dpkg-deb --fsys-tarfile "$(deb "$p")" | tar -xO "./usr/share/doc/$p/copyright")
  grep -q '^License: BSD-2-Clause' <<< "$copyright" || fail "$p: copyright without the licence"
done
dpkg-deb -c "$(deb libaudioconverter11)" | awk '{ print $6 }' | grep -E '^\./usr/(bin|include)' &&
  fail "libaudioconverter11 holds more than the shared library"
[ "$(dpkg-deb -f "$(deb libaudioconverter11)" Multi-Arch)" = same ] || fail "Multi-Arch: same"
dpkg-deb -I "$(deb libaudioconverter11)" triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "no ldconfig trigger"
dpkg-deb -I "$(deb libaudioconverter11)" shlibs | grep -q "^libaudioconverter 11 " || fail "shlibs"
[ "$(dpkg-deb -I "$(deb libaudioconverter11)" symbols | grep -c '^ audioConverter')" = 12 ] ||
  fail "the symbols file does not list the twelve functions"
dpkg-deb -f "$(deb libaudioconverter-dev)" Depends |
  grep -qF "libaudioconverter11 (= $deb_version)" || fail "-dev does not depend on the same version"
dpkg-deb -f "$(deb audioconv)" Depends | grep -q libsndfile1 || fail "audioconv without libsndfile"
# The runtime library needs the C and C++ runtimes only: no audio-file or codec library.
for dep in $(dpkg-deb -f "$(deb libaudioconverter11)" Depends | tr ',|' '\n\n' | awk '{ print $1 }'); do
  case "$dep" in libc6 | libgcc-s1 | libstdc++6) ;; *) fail "libaudioconverter11 depends on $dep" ;; esac
done

step "lintian --pedantic"
debs=()
for p in "${packages[@]}"; do debs+=("$(deb "$p")"); done
lintian --pedantic --info --display-experimental "${debs[@]}" > "$work/lintian.log" 2>&1 || true
if grep -E '^(E|W): ' "$work/lintian.log"; then fail "lintian errors or warnings (above)"; fi
grep -vE '^(N:|running with root)' "$work/lintian.log" || true

# run_hosts DIR PREFIX: both hosts of DIR use the library under PREFIX and convert alike.
run_hosts() {
  for host in c_host cpp_host; do
    [ -x "$1/$host" ] || fail "$1/$host was not built"
    lib=$(readlink -f "$(ldd "$1/$host" | awk '/libaudioconverter/ { print $3 }')")
    case "$lib" in "$2"*) ;; *) fail "$1/$host loads '$lib', not the one under $2" ;; esac
  done
  sh "$src/examples/run_examples.sh" "$1/c_host" "$1/cpp_host" > "$work/run.log" ||
    { cat "$work/run.log"; fail "the hosts of $1 failed"; }
}

step "cmake --install the /usr build into a temporary prefix, then move the prefix"
build=$(echo "$work"/scratch/libaudioconverter-*/obj-*)
cmake --install "$build" --prefix "$work/first" > /dev/null
mv "$work/first" "$work/prefix"
prefix=$work/prefix
libdir=$prefix/lib/$multiarch
unset LD_LIBRARY_PATH
grep -q "^audioconv $version" <<< "$("$prefix/bin/audioconv" version)" || fail "audioconv version"
[ "$(readelf -d "$prefix/bin/audioconv" | sed -n 's/.*RUNPATH.*\[\(.*\)\]/\1/p')" = \
  "\$ORIGIN/../lib/$multiarch" ] || fail "audioconv's RUNPATH"
[ -f "$prefix/share/man/man1/audioconv.1" ] || fail "no man page installed"
grep -c '_IMPORT_PREFIX}/include' "$libdir/cmake/AudioConverter/AudioConverterTargets.cmake" |
  grep -qx 2 || fail "the CMake package does not list its include directory once per target"
grep -q 'INTERFACE_INCLUDE_DIRECTORIES "[^";]*;' \
  "$libdir/cmake/AudioConverter/AudioConverterTargets.cmake" && fail "include directory twice"

cmake -S examples -B "$work/find_package" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$warn_flags" -DCMAKE_CXX_FLAGS="$warn_flags" \
  > /dev/null
cmake --build "$work/find_package" -j"$jobs" > /dev/null
run_hosts "$work/find_package" "$libdir/"

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion audioconverter)" = "$version" ] || fail "pkg-config version"
for d in $(pkg-config --cflags-only-I --libs-only-L audioconverter); do
  [ -d "${d:2}" ] || fail "pkg-config gives $d, which does not exist"
done
mkdir -p "$work/pkg_config"
# shellcheck disable=SC2046 # the flags are meant to split
cc -std=c99 $warn_flags examples/c_host.c $(pkg-config --cflags --libs audioconverter) \
  -Wl,-rpath,"$libdir" -o "$work/pkg_config/c_host"
# shellcheck disable=SC2046
c++ -std=c++20 $warn_flags examples/cpp_host.cpp $(pkg-config --cflags --libs audioconverter) \
  -Wl,-rpath,"$libdir" -o "$work/pkg_config/cpp_host"
run_hosts "$work/pkg_config" "$libdir/"
# shellcheck disable=SC2046
cc -std=c99 $warn_flags -static examples/c_host.c \
  $(pkg-config --static --cflags --libs audioconverter) -o "$work/static_c_host"
echo | "$work/static_c_host" 1 16 2 48000 0 0 0 0 2> /dev/null || fail "the static C host"
unset PKG_CONFIG_PATH

already=0
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed' && already=1
done
if [ "$(id -u)" -ne 0 ] || [ "$already" = 1 ]; then
  step "not root, or a package already installed: no apt-get install"
  step "ok"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
step "apt-get install the runtime library alone, then the other two"
installed_debs=1
apt-get install -y -qq --no-install-recommends "$(deb libaudioconverter11)" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install libaudioconverter11"; }
apt-get install -y -qq --no-install-recommends "$(deb libaudioconverter-dev)" "$(deb audioconv)" \
  > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
[ -z "$(pkg-config --cflags audioconverter)" ] || fail "pkg-config --cflags under /usr is not empty"
[ "$(pkg-config --libs audioconverter | xargs)" = -laudioconverter ] || fail "pkg-config --libs"
mkdir -p "$work/system_pc"
# shellcheck disable=SC2046
cc -std=c99 $warn_flags examples/c_host.c $(pkg-config --cflags --libs audioconverter) \
  -o "$work/system_pc/c_host"
echo | "$work/system_pc/c_host" 1 16 2 48000 0 0 0 0 2> /dev/null || fail "the C host (pkg-config)"
cmake -S examples -B "$work/system" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$warn_flags" \
  -DCMAKE_CXX_FLAGS="$warn_flags" > /dev/null
cmake --build "$work/system" -j"$jobs" > /dev/null
run_hosts "$work/system" "/usr/lib/$multiarch/"
grep -q "^audioconv $version" <<< "$(audioconv version)" || fail "the installed audioconv"
if grep -Eqs '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  step "this machine's dpkg leaves man pages out: man audioconv not checked"
else
  [ "$(man -w audioconv)" = /usr/share/man/man1/audioconv.1.gz ] || fail "man -w audioconv"
  man --warnings -l /usr/share/man/man1/audioconv.1.gz 2>&1 > /dev/null | grep . &&
    fail "man warns about the installed man page"
fi
apt-get purge -y -qq "${packages[@]}" > /dev/null
installed_debs=0
for f in /usr/include/audio_converter.h /usr/bin/audioconv "/usr/lib/$multiarch/libaudioconverter.so.11"; do
  [ ! -e "$f" ] || fail "purging left $f behind"
done
step "ok"
