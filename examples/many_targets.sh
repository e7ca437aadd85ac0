#!/usr/bin/env bash
# Many targets at once on one machine with GNU parallel: one modelling run
# per line "ALIGNMENT TARGET_CODE" of a list (default targets.txt), JOBS at
# a time (default: one per core). Each run writes TARGET.pdb and
# TARGET.pdb.log into OUTPUT_DIRECTORY (default models/); a failed run does
# not stop the others, and the exit status counts the failed runs.
#
#   bash many_targets.sh [LIST [OUTPUT_DIRECTORY [JOBS]]]
set -uo pipefail
cd "$(dirname "$0")"
list=${1:-targets.txt}
out=${2:-models}
jobs=${3:-0}
mkdir -p "$out"
model_sh=$(realpath ../scripts/model.sh)
# Each line's two fields go to model.sh as separate arguments (--colsep),
# never through a shell string.
grep -v '^[[:space:]]*\(#\|$\)' "$list" |
  parallel --jobs "$jobs" --colsep '[[:space:]]+' --halt never \
    bash "$model_sh" '{1}' '{2}' "$out/{2}.pdb" "$(dirname "$(realpath "$list")")"
