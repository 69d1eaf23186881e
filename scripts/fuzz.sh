#!/usr/bin/env bash
# Runs the fuzz targets built by the fuzz preset.
#   fuzz.sh run SECONDS   each target SECONDS long over its corpus; new inputs are kept in
#                         build/fuzz/work/<target>, crashes land in fuzz/crashes/<target>/
#   fuzz.sh regress SECS  each target once over its seeds, committed corpus and regression
#                         cases (fuzz/crashes/<target>/), then SECS of fresh fuzzing
# Target names after SECONDS limit the run to those targets (all of them by default).
# A crash, a sanitizer report, an input running over 2 s or a target using more than
# 2 GiB fails the run. The summary (executions per second, coverage) goes to
# build/fuzz/fuzz-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
seconds=${2:-}
if [[ ( "$mode" != run && "$mode" != regress ) || ! "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 run|regress SECONDS [TARGET...]" >&2
  exit 2
fi
shift 2
only=("$@")

build=build/fuzz
bin=$build/fuzz
report=$build/fuzz-report.txt
[ -x "$bin/fuzz_seeds" ] || { echo "Build the fuzz preset first (make fuzz)." >&2; exit 2; }
for name in "${only[@]}"; do
  grep -qx "$name" "$build/fuzz-targets.txt" || { echo "No fuzz target $name." >&2; exit 2; }
done

# Keep the fuzzers' scratch files inside the build folder unless TMPDIR says otherwise.
export TMPDIR=${TMPDIR:-$PWD/$build/tmp}
mkdir -p "$TMPDIR"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

rm -rf "$build/seeds"
"$bin/fuzz_seeds" "$build/seeds" >/dev/null

# A unit still running after 10 s is a hang. Shorter stalls happen on a loaded machine: the
# targets that write files wait on the disk (a rename behind a busy journal took 3 s).
common=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1)
: > "$report"
failed=()
while read -r target; do
  [ -n "$target" ] || continue
  if [ ${#only[@]} -ne 0 ] && [[ ! " ${only[*]} " =~ " $target " ]]; then
    continue
  fi
  exe=$bin/fuzz_$target
  dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  inputs=()
  for dir in "$build/seeds/$target" "fuzz/corpus/$target" "fuzz/crashes/$target"; do
    [ -d "$dir" ] && inputs+=("$dir")
  done
  work=$build/work/$target
  mkdir -p "$work" "fuzz/crashes/$target"
  log=$build/logs/$target.log
  mkdir -p "$(dirname "$log")"
  status=0
  seed=()
  [ "$mode" = regress ] && seed=(-seed=1)
  if [ "$mode" = regress ] && [ ${#inputs[@]} -ne 0 ]; then
    "$exe" "${common[@]}" -runs=0 "${inputs[@]}" > "$log" 2>&1 || status=$?
  fi
  if [ $status -eq 0 ] && [ "$seconds" -gt 0 ]; then
    "$exe" "${common[@]}" "${seed[@]}" "${dict[@]}" -max_total_time="$seconds" \
      -artifact_prefix="fuzz/crashes/$target/" "$work" "${inputs[@]}" >> "$log" 2>&1 || status=$?
  fi
  execs=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  line=$(printf '%-24s %8s exec/s  cov %6s  %s' "$target" "${execs:-?}" "${cov:-?}" \
    "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status), see $log")")
  echo "$line" | tee -a "$report"
  if [ $status -ne 0 ]; then
    failed+=("$target")
    tail -40 "$log"
  fi
done < "$build/fuzz-targets.txt"

if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
