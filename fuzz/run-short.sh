#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly from its seed
# corpus. Any crash, leak, hang or sanitizer report fails the run.
#
# FUZZ_BUILD_DIR names the build tree (default build-fuzz; CI hands it the
# sanitized tree it has built already). The targets share one budget of wall
# time, FUZZ_BUDGET seconds (default 120): as many run at once as there are
# cores, each for its share of the budget (at least 5 seconds), so the stage
# takes about the same time on a small machine as on a large one.
# FUZZ_SECONDS, when set, gives every target that many seconds instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=$(nproc)
# A tree configured already (the sanitized tree of CI) keeps its own
# settings; configuring it again here would build it a second time.
if [ ! -f "$build/CMakeCache.txt" ]; then
  CXX=clang++ cmake -S . -B "$build" -DTESSARIN_FUZZ=ON -DTESSARIN_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs"

targets=("$(realpath "$build")"/fuzz/fuzz_*)
if [ -n "${FUZZ_SECONDS:-}" ]; then
  seconds=$FUZZ_SECONDS
else
  budget=${FUZZ_BUDGET:-120}
  seconds=$(( budget * jobs / ${#targets[@]} ))
  [ "$seconds" -ge 5 ] || seconds=5
fi
echo "fuzz: ${#targets[@]} targets, $seconds s each, $jobs at once"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
pids=()
names=()
for exe in "${targets[@]}"; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  corpus="$work/$name"
  mkdir -p "$corpus"
  bash fuzz/seeds.sh "${name#fuzz_}" "$corpus"
  # The run, then a check that the inputs it kept behave alike whatever ran
  # before them (a finding must reproduce from its input alone).
  (cd "$work" && mkdir -p "art_$name" && \
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="art_$name/" -print_final_stats=1 "$corpus" \
      >"$work/$name.log" 2>&1 && \
    bash "$OLDPWD/fuzz/check-fresh.sh" "$exe" "$corpus" 20 >>"$work/$name.log" 2>&1) &
  pids+=($!)
  names+=("$name")
  # keep at most $jobs targets running at once
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/${names[$i]}.log" | grep -o '[0-9]*$' || true)
    echo "fuzz ${names[$i]}: ok, ${runs:-?} executions"
  else
    echo "fuzz ${names[$i]}: FINDING"
    tail -40 "$work/${names[$i]}.log"
    status=1
  fi
done
exit $status
