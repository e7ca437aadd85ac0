#!/usr/bin/env bash
# Builds a model of one target from its templates: `tessarin model` with the
# same arguments, kept for the scripts, Slurm arrays and GNU parallel recipes
# that call this script.
#
#   scripts/model.sh [OPTION...] ALIGNMENT TARGET_CODE OUTPUT_PDB [ATOM_FILES_DIRECTORY]
#   scripts/model.sh [OPTION...] --sequence SEQUENCE_FILE OUTPUT_PDB TEMPLATE_FILE[:CHAIN]...
#
# `tessarin model --help` and docs/modelling.md say what it takes and writes.
# The program is the one TESSARIN names, or build/interpreter/tessarin of this
# checkout, built on first use (once, under a lock, when several runs start
# together).
set -u
if [ -n "${LIBS_LIB6v1:-}" ] && [ ! -r "$LIBS_LIB6v1" ]; then
  echo "model.sh: LIBS_LIB6v1: $LIBS_LIB6v1 is not a readable file" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
program=${TESSARIN:-$root/build/interpreter/tessarin}
if [ -z "${TESSARIN:-}" ] && [ ! -x "$program" ]; then
  mkdir -p "$root/build" && (
    flock 9 || exit 1
    [ -x "$program" ] && exit 0
    echo "model.sh: building the program in $root/build" >&2
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
      cmake --build "$root/build" -j "$(nproc)" --target tessarin >/dev/null
  ) 9>"$root/build/.model-sh.lock" || { echo "model.sh: the program could not be built in $root/build" >&2; exit 1; }
fi
exec "$program" model "$@"
