#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly from its seed
# corpus. Any crash, leak, hang or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
jobs=$(nproc)
CXX=clang++ cmake -S . -B build-fuzz -DTESSARIN_FUZZ=ON -DTESSARIN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
pids=()
names=()
for exe in build-fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  corpus="$work/$name"
  mkdir -p "$corpus"
  bash fuzz/seeds.sh "${name#fuzz_}" "$corpus"
  # The run, then a check that the inputs it kept behave alike whatever ran
  # before them (a finding must reproduce from its input alone).
  (cd "$work" && mkdir -p "art_$name" && \
    "$OLDPWD/$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="art_$name/" -print_final_stats=1 "$corpus" \
      >"$work/$name.log" 2>&1 && \
    bash "$OLDPWD/fuzz/check-fresh.sh" "$OLDPWD/$exe" "$corpus" 20 >>"$work/$name.log" 2>&1) &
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
