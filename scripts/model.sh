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
# Exit status 0 only when the model was written; 2 for bad arguments (an
# output that is a directory or would replace an input among them); 1 when
# no model could be written, and an old OUTPUT_PDB is then left as it was.
# The program is built on first use (once, under a lock, when several runs
# start together). SIGTERM, SIGINT and SIGHUP stop the program as well.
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
for f in "$out" "$out.log"; do
  if [ -d "$f" ]; then
    echo "model.sh: $f is a directory; give the name of the model file to write" >&2
    exit 2
  fi
done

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

# The model and its log must not replace an input: the alignment, the
# script, or an atom file of an entry as the program looks for it (the
# name in the header in the atom files directory, with the extensions
# .atm, .pdb, .ent and .crd, with a "pdb" prefix, and compressed).
inputs=("$aln" "${MODEL_SCRIPT:-$root/examples/model.top}")
while IFS= read -r file; do
  [ -n "$file" ] || continue
  for dir in "" "$atomdir/"; do
    [[ $file == /* && -n $dir ]] && continue
    for ext in "" .atm .pdb .ent .crd; do
      for stem in "$dir$file$ext" "${dir}pdb$file$ext"; do inputs+=("$stem" "$stem.Z"); done
    done
  done
done < <(awk '/^>P1;/ { header = 1; next }
  header { header = 0; n = split($0, f, ":"); if (n >= 2) { sub(/^[ \t]+/, "", f[2]); sub(/[ \t\r]+$/, "", f[2]); print f[2] } }' "$aln")
for f in "$out" "$out.log"; do
  for input in "${inputs[@]}"; do
    if [ -e "$input" ] && [ "$f" -ef "$input" ]; then
      echo "model.sh: refusing to write $f over the input file $input" >&2
      exit 2
    fi
  done
done

# Block residues ('.') and waters ('w') in the sequences: the template atom
# files are then read with their hetero atoms and waters. Only the sequence
# lines count (from the line after an entry's header to the one that ends
# with "*"), not the headers, comments or text between the entries.
residues=$(awk '
  /^>P1;/ { state = 1; next }
  state == 1 { state = 2; next }
  state == 2 { line = $0; sub(/[ \t\r]+$/, "", line)
               if (line ~ /\*$/) { sub(/\*$/, "", line); state = 0 }
               print line }' "$aln")
hetatm=OFF
water=OFF
[[ $residues == *.* ]] && hetatm=ON
[[ $residues == *w* ]] && water=ON

exec 3>&2  # the terminal's standard error, for messages while the program's goes to the log
work=""
part=""
pid=""
trap 'rm -rf "$work"; [ -z "$part" ] || rm -f "$part"' EXIT
# A signal stops the program too (its whole process group) before the work
# folder and any part of the model are removed.
stop() {
  trap - TERM INT HUP
  [ -z "$pid" ] || { kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  echo "model.sh: stopped by a signal; no model written" >&3
  exit $((128 + $1))
}
trap 'stop 15' TERM
trap 'stop 2' INT
trap 'stop 1' HUP

# Runs "$@" in the background in a process group of its own and waits for
# it, so that a signal to this script reaches the trap at once; returns the
# command's status.
run_waiting() {
  if command -v setsid >/dev/null; then setsid "$@" & else "$@" & fi
  pid=$!
  wait "$pid"
  local status=$?
  pid=""
  return $status
}

# The program is built on first use. Runs started together build it once:
# the first one builds under a lock in the build directory, the others wait
# for it and find it built.
program=${TESSARIN:-$root/build/interpreter/tessarin}
if [ -z "${TESSARIN:-}" ]; then
  mkdir -p "$root/build" || exit 1
  if ! (
    flock 9 || exit 1
    [ -x "$program" ] && exit 0
    echo "model.sh: building the program in $root/build" >&2
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
      cmake --build "$root/build" -j "$(nproc)" --target tessarin >/dev/null
  ) 9>"$root/build/.model-sh.lock"; then
    echo "model.sh: the program could not be built in $root/build" >&2
    exit 1
  fi
fi
[[ $program != */* ]] || program=$(realpath -m -- "$program")
[ -x "$program" ] || command -v "$program" >/dev/null || { echo "model.sh: no program $program" >&2; exit 1; }
export LIBS_LIB6v1=${LIBS_LIB6v1:-$root/build/lib/libs.lib}

work=$(mktemp -d) || exit 1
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
cd "$work" || exit 1
run_waiting /usr/bin/time -f "Wall time [seconds]: %e
Peak memory [kB]: %M" "$program" model.top >"$log" 2>&1
status=$?
if [ $status -eq 0 ] && [ -s "$work/model.pdb" ]; then
  # The model goes to a temporary beside the output first and takes its
  # name only once it is there whole: the output is never a cut file, and an
  # old one stays until the new one replaces it.
  if part=$(mktemp "$(dirname "$out")/.$(basename "$out").XXXXXX") &&
    chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$part" &&
    cat "$work/model.pdb" >"$part" && mv -f -- "$part" "$out"; then
    part=""
    echo "model.sh: model of $target written to $out (log: $log)"
    exit 0
  fi
  echo "model.sh: the model of $target could not be written to $out; see $log" >&2
  exit 1
fi
echo "model.sh: no model written for $target (exit status $status); see $log" >&2
exit 1
