#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The test suite under valgrind memcheck: every test program, and the fuzz replay programs over
# the saved crash-regression inputs and a small generated corpus, on an optimised build without
# sanitizers. Any memcheck error (invalid access, use of uninitialised values, a leak, a bad
# free) fails the run. The long-stream tests run a short stream here.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-ci-valgrind
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUDIOCONVERTER_WERROR=ON > /dev/null
cmake --build "$build" -j"$jobs" > "$build.log" 2>&1 || { tail -n 50 "$build.log"; exit 1; }
rm -rf "$build/vg-corpus" "$build/vg-logs"
python3 fuzz/make_corpus.py --small --out "$build/vg-corpus"
mkdir -p "$build/vg-logs"
# GoogleTest prints the raw bytes of value-parameterised test parameters when it registers
# them, padding included; that read of uninitialised padding is the test framework's.
cat > "$build/vg-logs/gtest.supp" <<'SUPP'
{
   gtest-prints-parameter-padding-value
   Memcheck:Value8
   ...
   fun:*PrintBytesInObjectTo*
}
{
   gtest-prints-parameter-padding-cond
   Memcheck:Cond
   ...
   fun:*PrintBytesInObjectTo*
}
SUPP

commands=()
for exe in "$build"/tests/test_*; do
  [ -x "$exe" ] && [ -f "$exe" ] && commands+=("$exe")
done
for t in settings interleaved channels aes3; do
  commands+=("$build/fuzz/fuzz_${t}_replay fuzz/regressions/$t $build/vg-corpus/$t")
done

export AUDIOCONVERTER_LONG_STREAM_SECONDS=2
export build
printf '%s\n' "${commands[@]}" | xargs -P "$jobs" -I{} sh -c '
  log="$build/vg-logs/$(basename "$(echo "{}" | cut -d" " -f1)").log"
  if valgrind -q --error-exitcode=99 --suppressions="$build/vg-logs/gtest.supp" \
       --leak-check=full --show-leak-kinds=definite,indirect \
       --errors-for-leak-kinds=definite,indirect {} > "$log" 2>&1; then
    echo "   clean: {}"
  else
    tail -n 80 "$log"; echo "FAIL (valgrind): {}" >&2; exit 1
  fi' || exit 1
