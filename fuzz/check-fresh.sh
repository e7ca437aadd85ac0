#!/usr/bin/env bash
# Checks that a fuzz target gives every input the same start whatever ran
# before it in the process, so that a finding reproduces from its input file
# alone:
#   check-fresh.sh EXE CORPUS [N]
# Up to N inputs of the corpus (default 40) run in one process in one order
# and then in the reverse order, and the first and the last of them each in a
# fresh process; every input's log must come out the same each time (times
# masked). Prints the first difference and fails when one is found.
set -euo pipefail
exe=$1
corpus=$2
n=${3:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t inputs < <(find "$corpus" -maxdepth 1 -type f | sort | head -n "$n")
[ "${#inputs[@]}" -gt 0 ] || exit 0

# Runs the inputs given in one process; writes one file per input, in order,
# to the folder $1.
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
  grep -v -e '^Closing time' -e '^Total CPU time' -e '^Starting time' "$out/all" |
    awk -v d="$out" '/^==== input$/ { f = sprintf("%s/%05d", d, ++k); printf "" > f; next } { print >> f }'
}

reversed=()
for ((i = ${#inputs[@]} - 1; i >= 0; i--)); do reversed+=("${inputs[$i]}"); done
run_logs "$work/forward" "${inputs[@]}"
run_logs "$work/reverse" "${reversed[@]}"
run_logs "$work/first" "${inputs[0]}"
run_logs "$work/last" "${inputs[${#inputs[@]} - 1]}"

m=${#inputs[@]}
same() {  # same LOG1 LOG2 INPUT
  if ! cmp -s "$1" "$2"; then
    echo "check-fresh: $(basename "$exe"): input $3 logs differently after other inputs"
    diff "$1" "$2" | head -20
    exit 1
  fi
}
[ -f "$work/forward/00001" ] || exit 0  # a target that writes no log
for ((i = 1; i <= m; i++)); do
  same "$work/forward/$(printf %05d "$i")" "$work/reverse/$(printf %05d $((m + 1 - i)))" "${inputs[$((i - 1))]}"
done
same "$work/first/00001" "$work/reverse/$(printf %05d "$m")" "${inputs[0]}"
same "$work/last/00001" "$work/forward/$(printf %05d "$m")" "${inputs[$((m - 1))]}"
echo "check-fresh: $(basename "$exe"): $m inputs alike in any order"
