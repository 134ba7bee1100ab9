#!/usr/bin/env bash
# Runs every fuzz target of a built fuzz tree at once, each for SECONDS, starting from
# its checked-in corpus (which is only read: new inputs go to a work folder in the
# tree). Fails when any target finds a crash, a hang or a broken expectation, and
# names the input that shows it.
set -uo pipefail
seconds=${1:?seconds per target}
tree=${2:?fuzz build tree}
here=$(cd "$(dirname "$0")" && pwd)
per_input_limit=${FUZZ_INPUT_TIMEOUT:-10}

failed=0
passed_targets=0
failed_targets=0
pids=()
targets=()
while read -r target; do
  [ -n "$target" ] || continue
  work="$tree/fuzz-work/$target"
  mkdir -p "$work/corpus" "$work/findings"
  "$tree/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout="$per_input_limit" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
    "$work/corpus" "$here/corpus/$target" >"$work/log" 2>&1 &
  pids+=($!)
  targets+=("$target")
done <"$tree/fuzz_targets.txt"

for i in "${!pids[@]}"; do
  target=${targets[$i]}
  log="$tree/fuzz-work/$target/log"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    echo "fuzz $target: ${runs:-?} inputs, nothing found"
    passed_targets=$((passed_targets + 1))
  else
    failed=1
    echo "fuzz $target: FOUND A FAULT (log: $log)"
    failed_targets=$((failed_targets + 1))
    grep -E 'ERROR|SUMMARY|expectation|Test unit written' "$log" | head -5
  fi
done
echo "fuzz: $passed_targets passed, $failed_targets failed"
exit $failed
