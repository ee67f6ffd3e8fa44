#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Fuzzing as a regression guard. Builds the libFuzzer targets twice with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer: as they ship (on an AVX2 machine the vector
# codecs, mixing and resampling kernel run) and portable (-DAUDIOCONV_PORTABLE_CODECS compiles
# those out, so the loops of CPUs without AVX2 get fuzzed here too). In both it replays every saved
# crash-regression input (fuzz/regressions/), then runs each target for a bounded time from a
# generated seed corpus: FUZZ_SECONDS (default 20), the settings target FUZZ_SETTINGS_SECONDS
# (default three times that: its coverage still grows long after the others' has settled),
# FUZZ_JOBS runs at a time (default 2), longest first. Any crash, sanitizer report, broken
# invariant, leak or timeout fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-20}
settings_seconds=${FUZZ_SETTINGS_SECONDS:-$((3 * seconds))}
jobs=${FUZZ_JOBS:-2}
targets=(settings interleaved channels aes3)
declare -A build_dir=([native]=build-ci-fuzz [portable]=build-ci-fuzz-portable)
declare -A build_flags=([native]="" [portable]=-DAUDIOCONV_PORTABLE_CODECS)
builds=(native portable)
started=$SECONDS

for b in "${builds[@]}"; do
  dir=${build_dir[$b]}
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DAUDIOCONVERTER_WERROR=ON -DAUDIOCONVERTER_FUZZ=ON -DAUDIOCONVERTER_BUILD_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=${build_flags[$b]}" > /dev/null
  cmake --build "$dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" > "$dir.log" 2>&1 ||
    { tail -n 50 "$dir.log"; echo "FAIL (fuzz): the $b build" >&2; exit 1; }
done
built=$SECONDS
echo "-- fuzz: ${builds[*]} builds in $((built - started)) s"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
options=(-max_len=16384 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1)

echo "-- fuzz: saved crash-regression inputs"
for b in "${builds[@]}"; do
  dir=${build_dir[$b]}
  for t in "${targets[@]}"; do
    mapfile -t saved < <(find "fuzz/regressions/$t" -type f ! -name '.*' 2>/dev/null | sort)
    if [ ${#saved[@]} -gt 0 ]; then
      "$dir/fuzz/fuzz_$t" "${options[@]}" "${saved[@]}" > "$dir/regressions-$t.log" 2>&1 ||
        {
          cat "$dir/regressions-$t.log"
          echo "FAIL (fuzz): a saved input of $t fails in the $b build" >&2
          exit 1
        }
    fi
    echo "   $b/$t: ${#saved[@]} inputs"
  done
done

echo "-- fuzz: ${settings_seconds} s for settings, ${seconds} s for the others, per build," \
  "${jobs} at a time"
queue=()  # build/target/seconds, longest first
for b in "${builds[@]}"; do queue+=("$b/settings/$settings_seconds"); done
for t in "${targets[@]:1}"; do for b in "${builds[@]}"; do queue+=("$b/$t/$seconds"); done; done
for b in "${builds[@]}"; do
  dir=${build_dir[$b]}
  rm -rf "$dir/corpus" "$dir/artifacts"
  python3 fuzz/make_corpus.py --out "$dir/corpus"
  mkdir -p "$dir/artifacts"
done

run() { # BUILD TARGET SECONDS
  local dir=${build_dir[$1]}
  "$dir/fuzz/fuzz_$2" "${options[@]}" -max_total_time="$3" \
    -artifact_prefix="$dir/artifacts/$2-" "$dir/corpus/$2" > "$dir/fuzz-$2.log" 2>&1
}
declare -A running=()  # pid -> build/target
failed=0
finish_one() {
  local pid status=0
  wait -n -p pid || status=$?
  local job=${running[$pid]}
  unset "running[$pid]"
  local b=${job%%/*} t=${job#*/}
  local log=${build_dir[$b]}/fuzz-$t.log
  if [ "$status" -eq 0 ]; then
    local runs cov
    runs=$(grep -o 'number_of_executed_units: [0-9]*' "$log" | cut -d' ' -f2)
    cov=$(grep -o 'DONE *cov: [0-9]* ft: [0-9]*' "$log" | sed 's/DONE *//')
    echo "   $job: $runs runs, $cov"
  else
    tail -n 60 "$log"
    echo "FAIL (fuzz): $job found an input; it is in ${build_dir[$b]}/artifacts/ (save it" \
      "under fuzz/regressions/$t/ once fixed)" >&2
    failed=1
  fi
}
for job in "${queue[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do finish_one; done
  IFS=/ read -r b t s <<< "$job"
  run "$b" "$t" "$s" &
  running[$!]=$b/$t
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
echo "-- fuzz: $((SECONDS - started)) s in all ($((SECONDS - built)) s after the builds)"
exit "$failed"
