#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Fuzzing as a regression guard. Builds the libFuzzer targets with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer, replays every saved crash-regression input (fuzz/regressions/),
# then runs each target for a bounded time (FUZZ_SECONDS, default 50) from a generated seed
# corpus, two at a time. Any crash, sanitizer report, broken invariant, leak or timeout fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-50}
build=build-ci-fuzz
targets=(settings interleaved channels aes3)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAUDIOCONVERTER_WERROR=ON -DAUDIOCONVERTER_FUZZ=ON -DAUDIOCONVERTER_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
options=(-max_len=16384 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1)

echo "-- fuzz: saved crash-regression inputs"
for t in "${targets[@]}"; do
  mapfile -t saved < <(find "fuzz/regressions/$t" -type f ! -name '.*' 2>/dev/null | sort)
  if [ ${#saved[@]} -gt 0 ]; then
    "$build/fuzz/fuzz_$t" "${options[@]}" "${saved[@]}" > "$build/regressions-$t.log" 2>&1 ||
      {
        cat "$build/regressions-$t.log"
        echo "FAIL (fuzz): a saved input of $t fails" >&2
        exit 1
      }
  fi
  echo "   $t: ${#saved[@]} inputs"
done

echo "-- fuzz: ${seconds}s per target"
rm -rf "$build/corpus" "$build/artifacts"
python3 fuzz/make_corpus.py --out "$build/corpus"
mkdir -p "$build/artifacts"
run() {
  "$build/fuzz/fuzz_$1" "${options[@]}" -max_total_time="$seconds" \
    -artifact_prefix="$build/artifacts/$1-" "$build/corpus/$1" > "$build/fuzz-$1.log" 2>&1
}
failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for t in "${targets[@]:i:2}"; do run "$t" & pids+=("$!:$t"); done
  for p in "${pids[@]}"; do
    if wait "${p%%:*}"; then
      t=${p#*:}
      runs=$(grep -o 'number_of_executed_units: [0-9]*' "$build/fuzz-$t.log" | cut -d' ' -f2)
      echo "   $t: $runs runs"
    else
      t=${p#*:}
      tail -n 60 "$build/fuzz-$t.log"
      echo "FAIL (fuzz): $t found an input; it is in $build/artifacts/ (save it under" \
        "fuzz/regressions/$t/ once fixed)" >&2
      failed=1
    fi
  done
done
exit "$failed"
