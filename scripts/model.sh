#!/usr/bin/env bash
# Builds a model of one target from a PIR alignment whose other entries are
# its templates (their atom files named in the PIR headers):
#
#   scripts/model.sh ALIGNMENT TARGET_CODE OUTPUT_PDB [ATOM_FILES_DIRECTORY]
#
# ATOM_FILES_DIRECTORY (default: the alignment's directory) is where the
# template atom files are looked for. The run is examples/model.top with the
# alignment, the codes and the output file filled in (MODEL_SCRIPT names an
# adapted copy to run instead); its log is written
# beside the model (OUTPUT_PDB.log) with the time and memory it took.
# Exit status 0 only when the model was written.
set -uo pipefail

usage() {
  echo "usage: $0 ALIGNMENT TARGET_CODE OUTPUT_PDB [ATOM_FILES_DIRECTORY]" >&2
  exit 2
}
[ $# -ge 3 ] && [ $# -le 4 ] || usage

root=$(cd "$(dirname "$0")/.." && pwd)
aln=$(realpath -e -- "$1" 2>/dev/null) || { echo "model.sh: no alignment file $1" >&2; exit 2; }
target=$2
out=$(realpath -m -- "$3")
atomdir=$(realpath -m -- "${4:-$(dirname "$aln")}")
[ -d "$(dirname "$out")" ] || { echo "model.sh: no directory $(dirname "$out") for the model" >&2; exit 2; }

# Everything handed to the script goes between single quotes of TOP strings:
# names holding a quote, or characters a file name does not need, are refused.
safe='^[A-Za-z0-9_./+:@,=-]+$'
for value in "$aln" "$out" "$atomdir" "$target"; do
  if ! [[ $value =~ $safe ]]; then
    echo "model.sh: refusing a name with characters other than letters, digits and _./+:@,=-: $value" >&2
    exit 2
  fi
done

# The entry codes in file order; the target goes last.
mapfile -t codes < <(sed -n 's/^>P1;\([^[:space:]]*\).*/\1/p' "$aln")
templates=()
found=0
for c in "${codes[@]}"; do
  if [ "$c" = "$target" ]; then found=1; else templates+=("$c"); fi
done
[ $found = 1 ] || { echo "model.sh: no entry $target in $aln" >&2; exit 2; }
[ ${#templates[@]} -gt 0 ] || { echo "model.sh: $aln has no template entry besides $target" >&2; exit 2; }
for c in "${templates[@]}"; do
  [[ $c =~ $safe ]] || { echo "model.sh: refusing the entry code $c" >&2; exit 2; }
done

# The target's chains: one more than the chain breaks ('/') of its sequence.
# Their identifiers: the first and last chain of the target's PIR header
# (fields 4 and 6) for the first and last chain, the letters after the
# first for the ones between; A, B, C, ... when the header names none.
# Every chain is numbered from 1.
target_entry=$(awk -v code="$target" '
  /^>P1;/ { name = substr($0, 5); sub(/[ \t\r]+$/, "", name); on = (name == code); next }
  on { print; if (index($0, "*")) exit }' "$aln")
target_header=$(head -n 1 <<<"$target_entry")
target_sequence=$(tail -n +2 <<<"$target_entry" | tr -d '[:space:]')
breaks=${target_sequence//[^\/]/}
nchains=$(( ${#breaks} + 1 ))
IFS=: read -r _ _ _ first_chain _ last_chain _ <<<"$target_header"
first_chain=$(tr -d '[:space:]' <<<"$first_chain")
last_chain=$(tr -d '[:space:]' <<<"$last_chain")
letters=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789
[[ ${#first_chain} == 1 && $letters == *"$first_chain"* ]] || first_chain=A
[[ ${#last_chain} == 1 && $letters == *"$last_chain"* ]] || last_chain=""
start=${letters%%"$first_chain"*}
chain_ids=""
start_numbers=""
for ((k = 0; k < nchains; k++)); do
  id=${letters:$(( (${#start} + k) % ${#letters} )):1}
  (( k == nchains - 1 && nchains > 1 )) && [ -n "$last_chain" ] && id=$last_chain
  chain_ids+=" '$id'"
  start_numbers+=" 1"
done

# Block residues ('.') and waters ('w') in the sequences: the template atom
# files are then read with their hetero atoms and waters.
residues=$(awk '/^>P1;/ { header = 1; next } header { header = 0; next } { print }' "$aln")
hetatm=OFF
water=OFF
[[ $residues == *.* ]] && hetatm=ON
[[ $residues == *w* ]] && water=ON

program=${TESSARIN:-$root/build/interpreter/tessarin}
if [ ! -x "$program" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build "$root/build" -j "$(nproc)" --target tessarin >/dev/null || exit 1
fi
export LIBS_LIB6v1=${LIBS_LIB6v1:-$root/build/lib/libs.lib}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
codes_top=""
for c in "${templates[@]}" "$target"; do codes_top+=" '$c'"; done
# The settings of examples/model.top (up to its marker line) are replaced by
# this target's; the rest of the script runs as it stands.
{
  echo "# examples/model.top for $target, written by scripts/model.sh"
  echo "SET OUTPUT_CONTROL = 1 0 1 1 0"
  echo "SET ALIGN_CODES =$codes_top"
  echo "SET ATOM_FILES_DIRECTORY = '$atomdir'"
  echo "SET HETATM_IO = $hetatm, WATER_IO = $water"
  echo "SET FILE = '$aln'"
  echo "DEFINE_STRING VARIABLES = TARGET MODEL_FILE"
  echo "SET TARGET = '$target'"
  echo "SET MODEL_FILE = '$work/model.pdb'"
  echo "SET CHAIN_IDS =$chain_ids, START_RESIDUE_NUMBERS =$start_numbers"
  sed -n '/^# ---- end of the settings ----/,$p' "${MODEL_SCRIPT:-$root/examples/model.top}"
} >"$work/model.top"


log="$out.log"
(cd "$work" && /usr/bin/time -f "Wall time [seconds]: %e
Peak memory [kB]: %M" "$program" model.top) >"$log" 2>&1
status=$?
if [ $status -eq 0 ] && [ -s "$work/model.pdb" ]; then
  mv "$work/model.pdb" "$out"
  echo "model.sh: model of $target written to $out (log: $log)"
  exit 0
fi
echo "model.sh: no model written for $target (exit status $status); see $log" >&2
exit 1
