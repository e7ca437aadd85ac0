#!/usr/bin/env bash
# Checks that a fuzz target gives every input the same start whatever ran
# before it in the process, so that a finding reproduces from its input file
# alone:
#   check-fresh.sh EXE CORPUS [N]
# Up to N inputs of the corpus (default 40) run in one process in one order
# and then in the reverse order, and the first and the last of them each in a
# fresh process; every input's log must come out the same each time (times
# and the scratch file's name masked). Prints the first difference and fails
# when one is found.
set -euo pipefail
exe=$1
corpus=$2
n=${3:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy, so that a campaign growing or trimming the corpus meanwhile does
# not matter.
mkdir "$work/inputs"
find "$corpus" -maxdepth 1 -type f | sort | head -n "$n" | xargs -r cp -t "$work/inputs" 2>/dev/null || true
mapfile -t inputs < <(find "$work/inputs" -type f | sort)
[ "${#inputs[@]}" -gt 0 ] || exit 0

# Runs the inputs given in one process and splits the log into one file per
# execution, named by the hash of the input and the execution's number.
run_logs() {
  local out=$1
  shift
  mkdir -p "$out"
  TESSARIN_FUZZ_LOG="$out/all" "$exe" "$@" >"$out/stderr" 2>&1 || {
    echo "check-fresh: $(basename "$exe") failed on the inputs"
    tail -20 "$out/stderr"
    exit 1
  }
  [ -f "$out/all" ] || return 0
  grep -a -v -e '^Closing time' -e '^Total CPU time' -e '^Starting time' "$out/all" |
    sed 's|/dev/shm/tessarin-fuzz-[A-Za-z0-9-]*|SCRATCH|g' |
    awk -v d="$out" '/^==== input / { f = sprintf("%s/%s.%05d", d, $3, ++k); printf "" > f; next }
                     { print >> f }'
}

reversed=()
for ((i = ${#inputs[@]} - 1; i >= 0; i--)); do reversed+=("${inputs[$i]}"); done
run_logs "$work/forward" "${inputs[@]}"
run_logs "$work/reverse" "${reversed[@]}"
run_logs "$work/first" "${inputs[0]}"
run_logs "$work/last" "${inputs[${#inputs[@]} - 1]}"

# Every execution of an input must log what its first execution in the
# forward run logged.
checked=0
declare -A reference=()
for f in "$work"/forward/*.* "$work"/reverse/*.* "$work"/first/*.* "$work"/last/*.*; do
  [ -f "$f" ] || continue
  hash=$(basename "$f")
  hash=${hash%%.*}
  if [ -z "${reference[$hash]:-}" ]; then
    reference[$hash]=$f
    continue
  fi
  if ! cmp -s "${reference[$hash]}" "$f"; then
    echo "check-fresh: $(basename "$exe"): an input logs differently after other inputs"
    echo "  ${reference[$hash]#"$work"/} against ${f#"$work"/}"
    diff -a "${reference[$hash]}" "$f" | head -20
    exit 1
  fi
  checked=$((checked + 1))
done
echo "check-fresh: $(basename "$exe"): ${#inputs[@]} inputs, $checked executions alike"
