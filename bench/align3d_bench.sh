#!/usr/bin/env bash
# ALIGN3D of the largest structure pair of ../shared/data, cathepsin B
# (1THE chain A, 253 residues) and papain (1PPN, 212 residues), timed side by
# side with TMalign on the same two chain files (whole processes, farm-bench).
#   bash bench/align3d_bench.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
data="$root/../shared/data/structures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '$1=="ATOM" && substr($0,22,1)=="A" && (substr($0,17,1)==" "||substr($0,17,1)=="A")' \
  "$data/1THE.pdb" > "$work/1the_a.pdb"
awk '$1=="ATOM" && (substr($0,17,1)==" "||substr($0,17,1)=="A")' "$data/1PPN.pdb" > "$work/1ppn.pdb"
cat > "$work/align3d.top" <<'TOP'
SET OUTPUT_CONTROL = 0 0 0 0 0
SET ALIGN_CODES = '1the' '1ppn', ATOM_FILES = '1the_a.pdb' '1ppn.pdb'
ALIGN3D
TOP
cd "$work"
LIBS_LIB6v1="$build/lib/libs.lib" farm-bench -n 11 --vs "TMalign 1the_a.pdb 1ppn.pdb" \
  -- "$build/interpreter/tessarin" align3d.top
