#!/usr/bin/env bash
# Many targets at once on one machine with GNU parallel: one modelling run
# per line "ALIGNMENT TARGET_CODE" of a list (default targets.txt), JOBS at
# a time (default: one per core). Each run writes TARGET.pdb and
# TARGET.pdb.log into OUTPUT_DIRECTORY (default out/models/); a failed run
# does not stop the others, and the exit status counts the failed runs.
#
#   bash many_targets.sh [LIST [OUTPUT_DIRECTORY [JOBS]]]
set -uo pipefail
# LIST and OUTPUT_DIRECTORY, when given, are taken from where the script is
# run (the defaults lie beside it); the alignments that LIST names, from
# LIST's own directory, and each target's templates are looked for beside
# its alignment.
here=$(dirname "$(realpath "$0")")
list=$here/targets.txt
out=$here/out/models
[ $# -lt 1 ] || list=$(realpath -m -- "$1")
[ $# -lt 2 ] || out=$(realpath -m -- "$2")
jobs=${3:-0}
tessarin=${TESSARIN:-$here/../build/interpreter/tessarin}
[[ $tessarin != */* ]] || tessarin=$(realpath -m -- "$tessarin")
[ -f "$list" ] || { echo "many_targets.sh: no list $list" >&2; exit 2; }
mkdir -p "$out" || exit 2
# The files that the environment names for the program, from where the
# script is run too (the program by a path, not a command name).
for v in LIBS_LIB6v1 MODEL_SCRIPT TESSARIN; do
  [ -n "${!v:-}" ] && { [ $v != TESSARIN ] || [[ ${!v} == */* ]]; } && export "$v=$(realpath -m -- "${!v}")"
done
cd "$(dirname "$list")" || exit 2
# Each line's two fields go to the program as separate arguments (--colsep),
# never through a shell string; each run builds its one model on one core.
grep -v '^[[:space:]]*\(#\|$\)' "$list" |
  parallel --jobs "$jobs" --colsep '[[:space:]]+' --halt never \
    "$tessarin" model --quiet --jobs 1 '{1}' '{2}' "$out/{2}.pdb"
