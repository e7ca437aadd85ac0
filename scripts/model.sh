#!/usr/bin/env bash
# Builds a model of one target from its templates, in one of two forms:
#
#   scripts/model.sh [OPTION...] ALIGNMENT TARGET_CODE OUTPUT_PDB [ATOM_FILES_DIRECTORY]
#   scripts/model.sh [OPTION...] --sequence SEQUENCE_FILE OUTPUT_PDB TEMPLATE_FILE[:CHAIN]...
#
# The first takes a PIR alignment whose other entries are the templates
# (their atom files named in the PIR headers, looked for in
# ATOM_FILES_DIRECTORY, by default the alignment's directory). The second
# takes the target's sequence alone (a PIR file with one entry, its chains
# separated by '/', or a FASTA file with one record per chain) and the
# templates' atom files (CHAIN: one chain of the file; default: all), and
# aligns them itself; each template's code is its file's name without the
# extension (and _CHAIN), cut to the 32 characters the program keeps of a
# code like the target's, and numbered (_2, _3, ...) where the target or an
# earlier template has it.
#
# Options:
#   --realign      align the target to its templates again before modelling:
#                  the templates' structures with each other (MALIGN3D, when
#                  there are several), then the target's sequence to them
#                  (ALIGN2D, whose scores favour hydrophobic residues
#                  where the templates are buried). Always done with
#                  --sequence. A realigned target is modelled from two
#                  alignments at once (ALIGN2D's with two weights of
#                  burial): where they differ, each template enters twice,
#                  once as each places it.
#   --no-realign   model from the alignment as it is given.
#                  By default the target is realigned when the alignment
#                  makes it less than 40 % identical to every template (there
#                  the realignment gives better models; above, it gives none
#                  better and some worse), and never when the alignment places
#                  block residues or waters. Chain breaks ('/') stay after the
#                  same residues.
#   --models N     build N models (1 to 100) from different random starts.
#
# The model's B column holds each residue's estimated CA error in A (see
# estimate_errors below). Written beside the model: its log (OUTPUT_PDB.log)
# with the time and memory it took; after a realignment, the alignment used
# (OUTPUT_PDB.ali) and, with several templates, the templates superposed
# (OUTPUT_PDB.CODE.pdb, named in that alignment). With N models: STEM.1.pdb
# .. STEM.N.pdb (STEM: OUTPUT_PDB without ".pdb") with their logs, a table
# of them (OUTPUT_PDB.table), and OUTPUT_PDB a copy of the best one.
#
# The run is examples/model.top with the alignment, the codes and the output
# file filled in (MODEL_SCRIPT names an adapted copy to run instead); inputs
# and output may lie in directories of any depth.
# Exit status 0 only when the model was written; 2 for bad arguments (an
# output that is a directory or would replace an input among them, an
# alignment whose entries repeat a code or have one longer than 32
# characters) and for an OUTPUT_PDB that another run is writing (refused
# before anything is written); 1 when no model could be written, and the old
# outputs (OUTPUT_PDB, and with --models or a realignment the files beside
# it) are then left as they were.
# The program is built on first use (once, under a lock, when several runs
# start together). SIGTERM, SIGINT and SIGHUP stop the program as well, but
# for one that comes while the finished outputs are moved into place: the
# run then ends with all of them.
set -uo pipefail
# Numbers are read and written with a decimal point whatever the user's
# locale (awk reads "13.215" as 13 and writes "0,71" under a decimal comma).
export LC_ALL=C
# Standard output or error may be a pipe that its reader closed early (the
# output piped to head): a message that cannot be written is lost, and the
# run goes on to its model and its status as without the pipe.
trap '' PIPE
# The whole script is one block, which bash reads to its end before running
# it: a run goes on as it started when the file is replaced meanwhile (an
# update of the checkout during long runs).
{

usage_lines() {
  echo "usage: $0 [--realign|--no-realign] [--models N] ALIGNMENT TARGET_CODE OUTPUT_PDB [ATOM_FILES_DIRECTORY]"
  echo "       $0 [--models N] --sequence SEQUENCE_FILE OUTPUT_PDB TEMPLATE_FILE[:CHAIN]..."
}
usage() {
  usage_lines >&2
  exit 2
}
refuse() {
  echo "model.sh: $*" >&2
  exit 2
}

# Help asked for anywhere before "--": the usage, and nothing else done.
for arg in "$@"; do
  case $arg in
    --) break ;;
    -h | --help)
      usage_lines
      echo "The options and the files written: docs/modelling.md, and the comments at the head of this script."
      exit 0 ;;
  esac
done
# Options first; the realignment is decided by the identity unless asked for.
realign=auto
no_realign=0
nmodels=1
sequence_mode=0
while [ $# -gt 0 ]; do
  case $1 in
    --realign) realign=1 ;;
    --no-realign) realign=0 no_realign=1 ;;
    --models=*) nmodels=${1#--models=} ;;
    --models) [ $# -ge 2 ] || refuse "--models needs the number of models"; nmodels=$2; shift ;;
    --sequence) sequence_mode=1 ;;
    --) shift; break ;;
    -?*) echo "model.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
  shift
done
if ! [[ $nmodels =~ ^[0-9]{1,3}$ ]] || ((10#$nmodels < 1 || 10#$nmodels > 100)); then
  refuse "--models takes a whole number from 1 to 100, not '$nmodels'"
fi
nmodels=$((10#$nmodels))
if [ $sequence_mode = 1 ]; then
  [ $no_realign = 0 ] || refuse "--sequence aligns the target to its templates; --no-realign cannot go with it"
  [ $# -ge 3 ] || usage
  realign=1
else
  [ $# -ge 3 ] && [ $# -le 4 ] || usage
fi

root=$(cd "$(dirname "$0")/.." && pwd)
# Everything handed to the program goes between single quotes of TOP strings:
# names holding a quote, or characters a file name does not need, are refused.
safe='^[A-Za-z0-9_./+:@,=-]+$'
letters=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789

if [ $sequence_mode = 1 ]; then
  seqfile=$(realpath -e -- "$1" 2>/dev/null) && [ -f "$seqfile" ] ||
    refuse "no sequence file $1"
  out=$(realpath -m -- "$2")
  shift 2
  # The templates: FILE or FILE:CHAIN, each under a code of its own (the
  # file's name without extension, and the chain; given once the target's
  # code is known, below).
  template_files=()
  template_chains=()
  template_names=()
  for spec in "$@"; do
    chain=""
    file=$spec
    # A file that exists only in its compressed form FILE.Z is read from it.
    if [ ! -f "$file" ] && [ ! -f "$file.Z" ] && [[ $spec =~ ^(.+):([A-Za-z0-9])$ ]] &&
       { [ -f "${BASH_REMATCH[1]}" ] || [ -f "${BASH_REMATCH[1]}.Z" ]; }; then
      file=${BASH_REMATCH[1]}
      chain=${BASH_REMATCH[2]}
    fi
    [ -f "$file" ] || [ ! -f "$file.Z" ] || file=$file.Z
    [ -f "$file" ] || refuse "no template file $spec"
    # The program decodes files compressed by Unix compress (.Z) itself;
    # it reads no other compressed form.
    case $file in
      *.gz | *.bz2 | *.xz) refuse "the template file $file is compressed; decompress it first" ;;
    esac
    decode=(cat --)
    [[ $file != *.Z ]] || decode=(gzip -dc --)
    # Nor mmCIF: its data block comes first, after blank and comment lines.
    ! "${decode[@]}" "$file" 2>/dev/null | awk 'NF && $1 !~ /^#/ { cif = ($1 ~ /^data_/); exit } END { exit !cif }' ||
      refuse "the template file $file is in mmCIF (PDBx) form, which is not read; convert it to PDB form first (gemmi convert FILE.cif FILE.pdb)"
    [ -z "$chain" ] || "${decode[@]}" "$file" 2>/dev/null | awk -v c="$chain" '
      /^(ATOM  |HETATM)/ && substr($0, 22, 1) == c { found = 1 } END { exit !found }' ||
      refuse "no chain $chain in the template file $file"
    file=$(realpath -e -- "$file")
    code=$(basename -- "$file")
    code=${code%.Z}
    code=${code%.*}${chain:+_$chain}
    template_files+=("$file")
    template_chains+=("$chain")
    template_names+=("${code//[^A-Za-z0-9_]/_}")
  done
  # The target: the one entry of a PIR file (its header kept; chains
  # separated by "/"), or the records of a FASTA file, one chain each
  # (joined by "/"; the code is the first record's), as code, header and
  # sequence separated by the character 037; gaps, blanks and the final "*"
  # are dropped.
  entry=$(awk '
    /^>P1;|^>[A-Z][0-9A-Z];/ { n++; npir++; pir = 1; code = substr($0, 5); header = ""; want = 1; next }
    /^>/ { n++; pir = 0; if (n > 1) seq = seq "/"; else { code = substr($0, 2); sub(/^[ \t]+/, "", code); sub(/[ \t].*/, "", code) }; next }
    /^[ \t]*$/ || (/^C;/ && pir) { next }
    pir && want { header = $0; want = 0; next }
    { seq = seq $0 }
    END {
      gsub(/[ \t\r-]/, "", seq); gsub(/[ \t\r]+$/, "", code); gsub(/\r/, "", header)
      if (n < 1 || (npir && n != 1)) { print "entries " n + 0; exit }
      # A "*" ends a PIR entry or a FASTA record; one before that is a stop
      # inside the sequence (a translation), which no residue can stand for.
      if (seq ~ /\*[^\/]/) { print "stop"; exit }
      gsub(/\*/, "", seq)
      printf "%s\037%s\037%s\n", code, header, toupper(seq)
    }' "$seqfile")
  [[ $entry != entries* ]] ||
    refuse "$seqfile must hold the target's sequence alone (one PIR entry, or FASTA records of its chains), not ${entry#entries } entries"
  [ "$entry" != stop ] ||
    refuse "the sequence in $seqfile has a '*' (a stop) before the end of a chain; remove it, or split the chains into records of their own"
  IFS=$'\037' read -r target target_header target_sequence <<<"$entry"
  target=${target//[^A-Za-z0-9_.-]/_}
  target=${target:0:32}
  [ -n "$target" ] || target=target
  [ -n "$target_sequence" ] || refuse "no sequence in $seqfile"
  [[ $target_sequence =~ ^[A-Z/]+$ ]] ||
    refuse "the sequence in $seqfile holds characters other than residue letters and chain breaks '/'"
  [[ /$target_sequence/ != *//* ]] || refuse "the sequence in $seqfile has a chain without residues"
  [ -n "$target_header" ] || target_header="sequence:$target:::::::-1.00:-1.00"
  # The program keeps 32 characters of a code: the codes are cut to fit,
  # and one that the target or an earlier template has is numbered (_2,
  # _3, ...) within the same length.
  templates=()
  for name in "${template_names[@]}"; do
    code=${name:0:32}
    for ((k = 2; ; k++)); do
      [[ " $target ${templates[*]} " == *" $code "* ]] || break
      code=${name:0:$((32 - ${#k} - 1))}_$k
    done
    templates+=("$code")
  done
  aln=""
  atomdir=$(dirname "$out")
else
  aln=$(realpath -e -- "$1" 2>/dev/null) || refuse "no alignment file $1"
  target=$2
  out=$(realpath -m -- "$3")
  atomdir=$(realpath -m -- "${4:-$(dirname "$aln")}")
fi
[ -d "$(dirname "$out")" ] || refuse "no directory $(dirname "$out") for the model"
for value in $aln "$out" "$atomdir" "$target" ${seqfile:+"$seqfile"} ${template_files[@]+"${template_files[@]}"}; do
  if ! [[ $value =~ $safe ]]; then
    refuse "refusing a name with characters other than letters, digits and _./+:@,=-: $value"
  fi
done

if [ $sequence_mode = 0 ]; then
  # The entry codes in file order; the target goes last.
  mapfile -t codes < <(sed -n 's/^>P1;\([^[:space:]]*\).*/\1/p' "$aln")
  # Each entry is found by its code, of which the program keeps 32
  # characters: a longer code, or one that two entries share, would leave
  # an entry unread.
  for c in "${codes[@]}"; do
    [ ${#c} -le 32 ] ||
      refuse "the entry code $c in $aln is longer than 32 characters, the most the program reads of a code; shorten it"
  done
  repeated=$(printf '%s\n' "${codes[@]}" | sort | uniq -d | head -n 1)
  [ -z "$repeated" ] || refuse "two entries of $aln have the code $repeated; give each entry a code of its own"
  templates=()
  found=0
  for c in "${codes[@]}"; do
    if [ "$c" = "$target" ]; then found=1; else templates+=("$c"); fi
  done
  [ $found = 1 ] || refuse "no entry $target in $aln"
  [ ${#templates[@]} -gt 0 ] || refuse "$aln has no template entry besides $target"
  for c in "${templates[@]}"; do
    [[ $c =~ $safe ]] || refuse "refusing the entry code $c"
  done
  target_entry=$(awk -v code="$target" '
    /^>P1;/ { name = substr($0, 5); sub(/[ \t\r]+$/, "", name); on = (name == code); next }
    on { print; if (index($0, "*")) exit }' "$aln")
  target_header=$(head -n 1 <<<"$target_entry")
  target_sequence=$(tail -n +2 <<<"$target_entry" | tr -d '[:space:]')
  target_sequence=${target_sequence%%\**}
fi
ntemplates=${#templates[@]}

# The target's chains: one more than the chain breaks ('/') of its sequence
# that have a residue after them (the program starts no chain after a break
# that ends the sequence, as WRITE_ALIGNMENT writes them after a structure's
# last chain). Their identifiers: the first and last chain of the target's
# PIR header (fields 4 and 6) for the first and last chain, the letters
# after the first for the ones between; A, B, C, ... when the header names
# none. Every chain is numbered from 1.
chained=$target_sequence
while [[ $chained == *[/-] ]]; do chained=${chained%?}; done
breaks=${chained//[^\/]/}
nchains=$(( ${#breaks} + 1 ))
# A model holds at most 30 chains (segments).
[ "$nchains" -le 30 ] || refuse "the target has $nchains chains; a model holds at most 30"
IFS=: read -r _ _ _ first_chain _ last_chain _ <<<"$target_header"
first_chain=$(tr -d '[:space:]' <<<"$first_chain")
last_chain=$(tr -d '[:space:]' <<<"$last_chain")
[[ ${#first_chain} == 1 && $letters == *"$first_chain"* ]] || first_chain=A
[[ ${#last_chain} == 1 && $letters == *"$last_chain"* ]] || last_chain=""
start=${letters%%"$first_chain"*}
chain_ids=""
start_numbers=""
# A last chain that the header names as an earlier one (a header copied
# from a single chain) takes the next letter instead: no two chains of the
# model share an identifier.
for ((k = 0; k < nchains; k++)); do
  id=${letters:$(( (${#start} + k) % ${#letters} )):1}
  (( k == nchains - 1 && nchains > 1 )) && [ -n "$last_chain" ] &&
    [[ $chain_ids != *"'$last_chain'"* ]] && id=$last_chain
  chain_ids+=" '$id'"
  start_numbers+=" 1"
done

# Block residues ('.') and waters ('w') in the sequences: the template atom
# files are then read with their hetero atoms and waters. Only the sequence
# lines count (from the line after an entry's header to the one that ends
# with "*"), not the headers, comments or text between the entries.
hetatm=OFF
water=OFF
if [ $sequence_mode = 0 ]; then
  residues=$(awk '
    /^>P1;/ { state = 1; next }
    state == 1 { state = 2; next }
    state == 2 { line = $0; sub(/[ \t\r]+$/, "", line)
                 if (line ~ /\*$/) { sub(/\*$/, "", line); state = 0 }
                 print line }' "$aln")
  [[ $residues == *.* ]] && hetatm=ON
  [[ $residues == *w* ]] && water=ON
fi
# The realignment aligns amino acids: an alignment that places block
# residues or waters is modelled as it is.
if [ $realign = 1 ] && [ $hetatm$water != OFFOFF ]; then
  echo "model.sh: $aln places block residues or waters ('.', 'w'); it is used as it is, not realigned" >&2
  realign=0
fi
# The rows of a PIR alignment read by awk: seq[CODE] is each entry's row
# (without blanks, up to its "*"; in capitals when the awk variable upper is
# set), order[1..n] the codes in file order.
pir_rows='
  /^>P1;/ { name = substr($0, 5); sub(/[ \t\r]+$/, "", name); state = 1; order[++n] = name; next }
  state == 1 { state = 2; seq[name] = ""; next }
  state == 2 { line = $0; gsub(/[ \t\r]/, "", line)
               if (index(line, "*")) { line = substr(line, 1, index(line, "*") - 1); state = 0 }
               seq[name] = seq[name] (upper ? toupper(line) : line) }'
# The target's identity in % with its closest template in a PIR alignment:
# identical residues over the positions where either has one.
closest_identity() {
  awk -v code="$2" -v upper=1 "$pir_rows"'
  END {
    best = 0; t = seq[code]
    for (e = 1; e <= n; e++) {
      if (order[e] == code) continue
      s = seq[order[e]]; len = length(s) < length(t) ? length(s) : length(t); same = 0; cols = 0
      for (i = 1; i <= len; i++) {
        a = substr(t, i, 1); b = substr(s, i, 1)
        ra = a ~ /[A-Z]/; rb = b ~ /[A-Z]/
        if (ra || rb) cols++
        if (ra && rb && a == b) same++
      }
      if (cols && 100 * same / cols > best) best = 100 * same / cols
    }
    printf "%d\n", int(best)
  }' "$1"
}
# Templates of different parts of the target (one per domain) share no
# position of the alignment: they cannot be superposed on each other, so
# such an alignment is modelled as it is. Prints the codes of the first two
# templates that share fewer than 3 positions, or nothing.
disjoint_templates() {
  awk -v code="$2" "$pir_rows"'
  END {
    for (a = 1; a <= n; a++)
      for (b = a + 1; b <= n; b++) {
        if (order[a] == code || order[b] == code) continue
        s = seq[order[a]]; t = seq[order[b]]; len = length(s) < length(t) ? length(s) : length(t); common = 0
        for (i = 1; i <= len && common < 3; i++)
          if (substr(s, i, 1) ~ /[A-Za-z]/ && substr(t, i, 1) ~ /[A-Za-z]/) common++
        if (common < 3) { print order[a], order[b]; exit }
      }
  }' "$1"
}
if [ $realign != 0 ] && [ $sequence_mode = 0 ] && [ "$ntemplates" -gt 1 ]; then
  disjoint=$(disjoint_templates "$aln" "$target")
  if [ -n "$disjoint" ]; then
    echo "model.sh: the templates ${disjoint% *} and ${disjoint#* } share no position of $aln (templates of different parts of the target); it is used as it is, not realigned" >&2
    realign=0
  fi
fi
# By default: realigned when the target is less than 40 % identical to each
# template (identical residues over the positions where either has one).
if [ $realign = auto ]; then
  realign=0
  if [ $hetatm$water = OFFOFF ]; then
    identity=$(closest_identity "$aln" "$target")
    if [ "${identity:-100}" -lt 40 ]; then
      realign=1
      echo "model.sh: $target is $identity % identical to its closest template; it is aligned to the templates again (--no-realign keeps the alignment as given)"
    fi
  fi
fi

# The realignment aligns the twenty amino acids: any other letter (X, B,
# Z) would be modelled as another residue without a word, so it is refused.
if [ $realign = 1 ]; then
  other=${target_sequence//[ACDEFGHIKLMNPQRSTVWY\/-]/}
  other=${other:0:1}
  if [ -n "$other" ]; then
    plain=${target_sequence//[\/-]/}
    before=${plain%%"$other"*}
    refuse "the target's sequence has $other at residue $(( ${#before} + 1 )), which is not one of the twenty amino acids; replace it by the residue to build"
  fi
fi

# The structure an entry's PIR header names: its atom file and residue range
# (fields 2 to 6), blanks left out.
structure_key='
  function structure_key(header,   f, i, v, key) {
    split(header, f, ":")
    for (i = 2; i <= 6; i++) { v = f[i]; gsub(/[ \t\r]/, "", v); key = key ":" v }
    return key
  }'
# The number of template structures (atom file and residue range) of the
# alignment $1 with target $2.
structures_of() {
  awk -v code="$2" "$structure_key"'
    /^>P1;/ { name = substr($0, 5); sub(/[ \t\r]+$/, "", name); header = 1; next }
    header { header = 0; if (name != code) seen[structure_key($0)] = 1 }
    END { print length(seen) }' "$1"
}
# With several template structures, a template much less identical to the
# target than the closest one only fills what the closer ones leave open:
# where a closer template faces a target residue, its residue is moved to a
# column of its own beside it (facing no target residue), so that it gives
# that residue neither starting coordinates nor restraints. A template is
# that much less identical when the weight that the restraints give it by
# its identity s, s + 3.26 s^2, is below FILL_CUT of the closest
# template's. (A second template as close as the first adds what it says
# about the whole target; a distant one, where a close one speaks, blurs
# it: the benchmark of several templates measured that the models from a
# distant second template in full were less accurate than those from the
# close one alone.) Identity as closest_identity counts it; the entries of
# one structure (an atom file and its residue range) count as one, at the
# identity of the closest of them. Writes the alignment $1 of target $2 so
# rewritten to $3; returns 1 when no template is that distant (nothing
# written).
fill_only_alignment() {
  awk -v code="$2" -v cut="$FILL_CUT" -v out="$3" '
  state == 1 { header[name] = $0 }
  '"$pir_rows$structure_key"'
  function weight(s) { return s + 3.264654 * s * s }
  END {
    t = seq[code]; width = 0
    for (e = 1; e <= n; e++) if (length(seq[order[e]]) > width) width = length(seq[order[e]])
    for (e = 1; e <= n; e++) {
      if (order[e] == code) continue
      s = seq[order[e]]; same = 0; cols = 0
      for (j = 1; j <= length(t) || j <= length(s); j++) {
        a = toupper(substr(t, j, 1)); b = toupper(substr(s, j, 1))
        ra = a ~ /[A-Z]/; rb = b ~ /[A-Z]/
        if (ra || rb) cols++
        if (ra && rb && a == b) same++
      }
      key[e] = structure_key(header[order[e]])
      id = cols ? same / cols : 0
      if (!(key[e] in best) || id > best[key[e]]) best[key[e]] = id
    }
    top = 0
    for (k in best) if (best[k] > top) top = best[k]
    for (e = 1; e <= n; e++) {
      if (order[e] == code) continue
      weak[e] = top > 0 && weight(best[key[e]]) < cut * weight(top)
      any += weak[e]
    }
    if (!any) exit 1
    for (j = 1; j <= width; j++) {
      c = substr(t, j, 1)
      strong = 0
      if (c != "" && c != "-" && c != "/")
        for (e = 1; e <= n; e++) {
          d = substr(seq[order[e]], j, 1)
          if (order[e] != code && !weak[e] && d != "" && d != "-" && d != "/") strong = 1
        }
      moved = 0
      for (e = 1; e <= n; e++) {
        d = substr(seq[order[e]], j, 1); if (d == "") d = "-"
        if (strong && weak[e] && d != "-" && d != "/") { row[e] = row[e] "-"; extra[e] = d; moved = 1 }
        else { row[e] = row[e] d; extra[e] = "-" }
      }
      if (moved) for (e = 1; e <= n; e++) row[e] = row[e] extra[e]
    }
    for (e = 1; e <= n; e++) {
      print ">P1;" order[e] > out; print header[order[e]] > out
      for (i = 1; i <= length(row[e]); i += 75) print substr(row[e], i, 75) (i + 75 > length(row[e]) ? "*" : "") > out
      if (row[e] == "") print "*" > out
      print "" > out
    }
  }' "$1"
}

# A template entry of the same structure as an earlier one (the file and
# the residue range of its header; the second entry of each template in an
# alignment that a realignment combined and wrote) is left out of a
# realignment: the target is aligned to each structure once, and an
# alignment written by a run can be realigned again as often as asked.
if [ $realign = 1 ] && [ $sequence_mode = 0 ] && [ "$ntemplates" -gt 1 ]; then
  mapfile -t templates < <(awk -v codes=" ${templates[*]} " "$structure_key"'
    /^>P1;/ { code = substr($0, 5); sub(/[ \t\r]+$/, "", code); header = 1; next }
    header { header = 0
             if (!index(codes, " " code " ")) next
             key = structure_key($0)
             if (!(key in seen)) { seen[key] = 1; print code } }' "$aln")
  if [ ${#templates[@]} -lt "$ntemplates" ]; then
    echo "model.sh: $(( ntemplates - ${#templates[@]} )) template entries of $aln repeat the structure of an earlier one; the target is aligned to each structure once"
    ntemplates=${#templates[@]}
  fi
fi

# The files written: the model and its log; after a realignment the
# alignment used and, with several templates, the templates superposed;
# with several models each model and its log and the table.
outdir=$(dirname "$out")
stem=${out%.pdb}
outputs=("$out" "$out.log")
if [ $realign = 1 ]; then
  outputs+=("$out.ali")
  if [ "$ntemplates" -gt 1 ]; then
    for c in "${templates[@]}"; do outputs+=("$out.$c.pdb"); done
  fi
fi
if [ "$nmodels" -gt 1 ]; then
  outputs+=("$out.table")
  for ((k = 1; k <= nmodels; k++)); do outputs+=("$stem.$k.pdb" "$stem.$k.pdb.log"); done
fi
for f in "${outputs[@]}"; do
  if [ -d "$f" ]; then
    refuse "$f is a directory; give the name of the model file to write"
  fi
done

# No output may replace an input: the alignment or sequence file, the
# script, the template files, or an atom file of a structure entry as the
# program looks for it (the name in the header in the atom files directory,
# with the extensions .atm, .pdb, .ent and .crd, with a "pdb" prefix, and
# compressed). The target's entry is a sequence: nothing reads a file of
# its name, and a model written there before is replaced.
# The procedure run: examples/model.top, or the adapted copy MODEL_SCRIPT
# names (from the current folder: the runs go on in a work folder).
script=${MODEL_SCRIPT:-$root/examples/model.top}
[ -f "$script" ] && [ -r "$script" ] || refuse "MODEL_SCRIPT: $script is not a readable file"
script=$(realpath -- "$script") || exit 1
inputs=("$script" ${seqfile:+"$seqfile"} ${template_files[@]+"${template_files[@]}"})
if [ $sequence_mode = 0 ]; then
  inputs+=("$aln")
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    for dir in "" "$atomdir/"; do
      [[ $file == /* && -n $dir ]] && continue
      for ext in "" .atm .pdb .ent .crd; do
        for name in "$dir$file$ext" "${dir}pdb$file$ext"; do inputs+=("$name" "$name.Z"); done
      done
    done
  done < <(awk '/^>P1;/ { header = 1; next }
    header { header = 0; n = split($0, f, ":")
      if (n >= 2 && tolower(f[1]) ~ /structure/) { sub(/^[ \t]+/, "", f[2]); sub(/[ \t\r]+$/, "", f[2]); print f[2] } }' "$aln")
fi
for f in "${outputs[@]}"; do
  for input in "${inputs[@]}"; do
    if [ -e "$input" ] && [ "$f" -ef "$input" ]; then
      refuse "refusing to write $f over the input file $input"
    fi
  done
done

exec 3>&2  # the terminal's standard error, for messages while the program's goes to the log
work=""
parts=()
pids=()
trap 'rm -rf "$work"; [ ${#parts[@]} = 0 ] || rm -f "${parts[@]}"' EXIT
# A signal stops the programs too (each one's whole process group) before
# the work folder and any part of an output are removed.
stop() {
  trap - TERM INT HUP
  local p
  for p in ${pids[@]+"${pids[@]}"}; do
    kill -TERM -- "-$p" 2>/dev/null || kill -TERM "$p" 2>/dev/null
  done
  for p in ${pids[@]+"${pids[@]}"}; do wait "$p" 2>/dev/null; done
  echo "model.sh: stopped by a signal; no model written" >&3
  exit $((128 + $1))
}
trap 'stop 15' TERM
trap 'stop 2' INT
trap 'stop 1' HUP

# Starts "$@" in the background in a process group of its own (so that a
# signal to this script reaches the trap at once, and the trap can stop it).
start_job() {
  if command -v setsid >/dev/null; then setsid "$@" & else "$@" & fi
  pids+=($!)
}
# Waits for the jobs started; returns the first status other than 0 among
# theirs, or 0.
wait_jobs() {
  local p status=0
  for p in ${pids[@]+"${pids[@]}"}; do
    wait "$p" || { local s=$?; [ $status -ne 0 ] || status=$s; }
  done
  pids=()
  return $status
}

# Copies a file to a temporary beside its name and notes the pair; the
# temporaries are renamed onto their names together by install_staged once
# every file has been staged, so that a failure (a full disk) leaves every
# old output as it was, never a mixture of new and old ones.
staged_from=()
staged_to=()
stage_file() {
  local part
  part=$(mktemp "$(dirname "$2")/.$(basename "$2").XXXXXX") || return 1
  parts+=("$part")
  chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$part" && cat "$1" >"$part" || return 1
  staged_from+=("$part")
  staged_to+=("$2")
}
# A stop signal meanwhile is ignored: the renames take a moment, and a stop
# between two of them would leave new outputs beside old ones.
install_staged() {
  local i
  trap '' TERM INT HUP
  for i in "${!staged_from[@]}"; do
    mv -fT -- "${staged_from[i]}" "${staged_to[i]}" || written "${staged_to[i]}"
  done
}

# The library keys, named from the current folder (the runs go on in a work
# folder); the ones the build writes are looked at after it.
if [ -n "${LIBS_LIB6v1:-}" ]; then
  [ -f "$LIBS_LIB6v1" ] && [ -r "$LIBS_LIB6v1" ] || refuse "LIBS_LIB6v1: $LIBS_LIB6v1 is not a readable file"
  export LIBS_LIB6v1=$(realpath -- "$LIBS_LIB6v1")
fi

# The program is built on first use. Runs started together build it once:
# the first one builds under a lock in the build directory, the others wait
# for it and find it built. A build directory this user cannot write (an
# installation of another user's) needs no lock: nothing is built there.
program=${TESSARIN:-$root/build/interpreter/tessarin}
if [ -z "${TESSARIN:-}" ] && ! { [ -x "$program" ] && [ -d "$root/build" ] && [ ! -w "$root/build" ]; }; then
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
{ [ -f "$program" ] && [ -x "$program" ]; } || command -v "$program" >/dev/null ||
  { echo "model.sh: no program $program" >&2; exit 1; }
if [ -z "${LIBS_LIB6v1:-}" ]; then
  export LIBS_LIB6v1=$root/build/lib/libs.lib
  [ -r "$LIBS_LIB6v1" ] || refuse "no library keys $LIBS_LIB6v1; name them with LIBS_LIB6v1"
fi

work=$(mktemp -d) || exit 1
log="$out.log"
# The log stays open (descriptor 8) under a lock for the whole run: a second
# run into the same OUTPUT_PDB is refused while this one goes on, before it
# writes anything, so that neither mixes its log or its model with the
# other's. The lock goes with the last process holding the descriptor.
{ exec 8>>"$log"; } 2>/dev/null ||
  { echo "model.sh: the log $log cannot be written (is its folder writable?)" >&2; exit 1; }
if command -v flock >/dev/null && ! flock -n 8; then
  refuse "another run is writing $out (its log $log is locked); wait for it to end or give another OUTPUT_PDB"
fi
: >"$log"

# The names handed to the program are TOP strings, of at most 150
# characters. Each run starts in the work folder (or a folder of its own in
# it) and names the work folder's files relative to where it started; the
# alignment and the atom files directory are named by their paths or, when
# a path is longer, by a link to it in the work folder (the log says so).
if [ ${#aln} -gt 150 ]; then
  ln -s -- "$aln" "$work/alignment.ali" || exit 1
  echo "model.sh: the alignment $aln is read as alignment.ali, a link to it (its path is longer than 150 characters)" >>"$log"
fi
if [ ${#atomdir} -gt 150 ]; then
  ln -s -- "$atomdir" "$work/atoms" || exit 1
  echo "model.sh: the atom files directory $atomdir is read as atoms, a link to it (its path is longer than 150 characters)" >>"$log"
fi
# The name of the file or folder $2 (an absolute path) for a run started in
# the folder $1.
top_name() {
  local up=""
  [ "$1" = "$work" ] || up=../
  case $2 in
    "$work") echo "${up:-./}" ;;
    "$work"/*) echo "$up${2#"$work"/}" ;;
    *) if [ ${#2} -le 150 ]; then echo "$2"
       elif [ "$2" = "$aln" ]; then echo "${up}alignment.ali"
       else echo "${up}atoms"; fi ;;
  esac
}
timing="Wall time [seconds]: %e
Peak memory [kB]: %M"

# The words given, each quoted as a TOP string, each after a blank.
quoted() { local s="" v; for v in "$@"; do s+=" '$v'"; done; echo "$s"; }
# The codes of the alignment's entries that a run reads: the templates (and
# their second entries, where two alignments are combined), then the target.
codes_read() { quoted "${templates[@]}" ${copies[@]+"${copies[@]}"} "$target"; }

# Writes on standard output one alignment made of the two PIR alignments $1
# and $2 of the same target $3 to the same templates: the template entries
# of $1, those of $2 again under codes of their own (CODE_2, cut to keep
# within the 32 characters of a code, or _3, ... where taken), and the
# target. Each template entry keeps its residues where its alignment put
# them: the target's residues (and chain breaks) stand in one column each,
# facing each entry's residue of its own alignment, and the template
# residues that face a gap of the target lie between the same two target
# residues as before, those of $1 first.
combine_alignments() {
  awk -v target="$3" '
    FNR == 1 { f++ }
    /^>P1;/ { name = substr($0, 5); sub(/[ \t\r]+$/, "", name); state = 1
              if (name != target) code[f, ++n[f]] = name
              next }
    state == 1 { header[f, name] = $0; seq[f, name] = ""; state = 2; next }
    state == 2 { line = $0; gsub(/[ \t\r]/, "", line)
                 if (index(line, "*")) { line = substr(line, 1, index(line, "*") - 1); state = 0 }
                 seq[f, name] = seq[f, name] line }
    function wrap(s,   i) { for (i = 1; i <= length(s); i += 75) print substr(s, i, 75) }
    function at(s, j) { return j <= length(s) ? substr(s, j, 1) : "-" }
    END {
      if (f != 2 || !((1, target) in seq) || !((2, target) in seq) || n[1] != n[2]) exit 1
      # The columns of each alignment by the target position they precede
      # (gaps of the target) or hold.
      for (g = 1; g <= 2; g++) {
        t = seq[g, target]; p = 0; first[g, 0] = 1
        for (j = 1; j <= length(t); j++)
          if (substr(t, j, 1) != "-") { column[g, p] = j; p++; first[g, p] = j + 1 }
        last[g] = p; len[g] = length(t)
        residues[g] = t; gsub(/-/, "", residues[g])
      }
      if (residues[1] != residues[2]) exit 1
      for (k = 1; k <= n[1]; k++) taken[code[1, k]] = 1
      taken[target] = 1
      for (k = 1; k <= n[2]; k++) {
        c = code[2, k]; base = length(c) > 30 ? substr(c, 1, 30) : c
        for (s = 2; (base "_" s) in taken; s++) ;
        copy[k] = base "_" s; taken[copy[k]] = 1
      }
      for (p = 0; p <= last[1]; p++) {
        for (g = 1; g <= 2; g++) {
          to = p < last[g] ? column[g, p] - 1 : len[g]
          for (j = first[g, p]; j <= to; j++) {
            for (h = 1; h <= 2; h++)
              for (k = 1; k <= n[h]; k++)
                row[h, k] = row[h, k] (h == g ? at(seq[g, code[g, k]], j) : "-")
            trow = trow "-"
          }
        }
        if (p == last[1]) break
        for (h = 1; h <= 2; h++)
          for (k = 1; k <= n[h]; k++) row[h, k] = row[h, k] at(seq[h, code[h, k]], column[h, p])
        trow = trow substr(seq[1, target], column[1, p], 1)
      }
      for (h = 1; h <= 2; h++)
        for (k = 1; k <= n[h]; k++) {
          print ">P1;" (h == 1 ? code[1, k] : copy[k]); print header[h, code[h, k]]; wrap(row[h, k] "*"); print ""
        }
      print ">P1;" target; print header[1, target]; wrap(trow "*")
    }' "$1" "$2"
}

# The realignment: the templates' structures aligned with each other
# (MALIGN3D superposes them too, and writes each superposed), then the
# target's sequence aligned to them (ALIGN2D). The alignment modelled from
# (run_aln) names templates that are found in run_atomdir; copies holds the
# codes of the templates' second entries when two alignments are combined.
# Writes $2, the alignment $1 with the template entries naming the files
# of the list $3 (CODE=FILE ...).
name_files() {
  awk -v names="$3" '
    BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) { eq = index(list[i], "="); file[substr(list[i], 1, eq - 1)] = substr(list[i], eq + 1) } }
    /^>P1;/ { code = substr($0, 5); header = 1; print; next }
    header { header = 0; if (code in file) { nf = split($0, f, ":"); f[2] = file[code]; line = f[1]; for (i = 2; i <= nf; i++) line = line ":" f[i]; print line; next } }
    { print }' "$1" >"$2" || exit 1
}
# Makes $3/CODE.pdb (or .pdb.Z) a link to the atom file that the program
# finds for the name $2 of template $1's PIR header (in the atom files
# directory, with the extensions .atm, .pdb, .ent and .crd, with a "pdb"
# prefix, and compressed); fails when there is none.
link_template() {
  local c=$1 name=$2 found="" dir ext f z suffix=.pdb
  local dirs=("$atomdir/")
  [[ $name != /* ]] || dirs=("")
  for dir in "${dirs[@]}"; do
    for ext in "" .atm .pdb .ent .crd; do
      for f in "$dir$name$ext" "$dir$(dirname -- "$name")/pdb$(basename -- "$name")$ext"; do
        for z in "" .Z; do
          [ -z "$found" ] && [ -f "$f$z" ] && found=$f$z
        done
      done
    done
  done
  [ -n "$found" ] || return 1
  [[ $found != *.Z ]] || suffix=.pdb.Z
  ln -s -- "$(realpath -m -- "$found")" "$3/$c$suffix" || exit 1
}
run_atomdir=$atomdir
copies=()
if [ $realign = 1 ]; then
  printf '>P1;%s\n%s\n%s*\n' "$target" "$target_header" "$target_sequence" >"$work/target.ali"
  realign_atomdir=$atomdir
  [ $sequence_mode = 0 ] || realign_atomdir=$work
  # Several templates that are segments of one atom file (two chains of one
  # entry): MALIGN3D names each superposed copy after its atom file, so each
  # such template is read through a link of its own, named by its code, in
  # a copy of the alignment.
  realign_aln=$aln
  if [ $sequence_mode = 0 ] && [ "$ntemplates" -gt 1 ]; then
    shared=$(awk -v codes=" ${templates[*]} " '/^>P1;/ { code = substr($0, 5); sub(/[ \t\r]+$/, "", code); header = 1; next }
      header { header = 0; split($0, f, ":"); sub(/^[ \t]+/, "", f[2]); sub(/[ \t\r]+$/, "", f[2])
               if (index(codes, " " code " ")) { n[f[2]]++; file[code] = f[2] } }
      END { for (c in file) if (n[file[c]] > 1) print c "=" file[c] }' "$aln")
    if [ -n "$shared" ]; then
      links=""
      while IFS= read -r pair; do
        link_template "${pair%%=*}" "${pair#*=}" "$work" && links+="${pair%%=*}=$work/${pair%%=*} "
      done <<<"$shared"
      realign_aln=$work/input.ali
      name_files "$aln" "$realign_aln" "$links"
    fi
  fi
  {
    echo "# The target aligned to its templates, written by scripts/model.sh"
    echo "SET OUTPUT_CONTROL = 1 0 1 1 0"
    # No band around the diagonal: the default one (DIAGONAL 100) cannot
    # reach a template that lies far along a long target (one domain of
    # several), nor a chain far along a template of several.
    echo "SET DIAGONAL = 99999"
    echo "READ_TOPOLOGY FILE = '\${LIB}topology.lib'"
    echo "SET ATOM_FILES_DIRECTORY = '$(top_name "$work" "$realign_atomdir")'"
    if [ $sequence_mode = 1 ]; then
      # Each template read from its file (under its code, a link in the
      # work folder) and made an alignment entry; several are first aligned
      # by sequence, the start of the structural alignment.
      for ((k = 0; k < ntemplates; k++)); do
        # A compressed file keeps its ".Z", by which the program decodes it.
        suffix=.pdb
        [[ ${template_files[k]} != *.Z ]] || suffix=.pdb.Z
        ln -s -- "${template_files[k]}" "$work/${templates[k]}$suffix" || exit 1
        chain=${template_chains[k]}
        segment="'@:@' 'X:'"
        [ -z "$chain" ] || segment="'@:$chain' 'X:$chain'"
        echo "READ_MODEL FILE = '${templates[k]}', MODEL_SEGMENT = $segment"
        echo "SEQUENCE_TO_ALI APPEND_ALIGNMENT = $([ $k = 0 ] && echo OFF || echo ON), ;"
        echo "  ALIGN_CODES =$(quoted "${templates[@]:0:k+1}"), ATOM_FILES =$(quoted "${templates[@]:0:k+1}")"
      done
      [ "$ntemplates" = 1 ] || echo "MALIGN"
    else
      echo "READ_ALIGNMENT FILE = '$(top_name "$work" "$realign_aln")', ALIGN_CODES =$(quoted "${templates[@]}"), REMOVE_GAPS = ON"
    fi
    [ "$ntemplates" = 1 ] || echo "MALIGN3D WRITE_FIT = ON, CURRENT_DIRECTORY = ON, OUTPUT = 'SHORT'"
    # The templates alone, for the second alignment of the target below.
    echo "WRITE_ALIGNMENT FILE = 'templates.ali'"
    echo "READ_ALIGNMENT FILE = 'target.ali', ALIGN_CODES =$(quoted "${templates[@]}" "$target"), ;"
    echo "  APPEND_ALIGNMENT = ON"
    # Gaps a little cheaper to open and dearer to extend than ALIGN2D's
    # defaults (-900 -50), and hydrophobic residues drawn to buried template
    # positions (BURIAL_WEIGHT_2D): over the benchmark's pairs below 40 %
    # identity more target residues land on the template residue they
    # superpose on.
    echo "SET GAP_PENALTIES = -600 -75, BURIAL_WEIGHT_2D = 40"
    echo "ALIGN2D ALIGN_BLOCK = $ntemplates"
    echo "WRITE_ALIGNMENT FILE = 'realigned.ali'"
    echo "STOP"
  } >"$work/realign.top"
  cd "$work" || exit 1
  start_job /usr/bin/time -f "$timing" "$program" realign.top >>"$log" 2>&1
  if ! wait_jobs || [ ! -s "$work/realigned.ali" ]; then
    echo "model.sh: the target could not be aligned to its templates; no model written for $target; see $log" >&2
    exit 1
  fi
  # A second alignment of the target to the same templates, with twice the
  # weight on burial (below 40 % identity neither weight aligns best on
  # every pair), modelled from together with the first (below).
  {
    echo "# A second alignment of the target to its templates, written by scripts/model.sh"
    echo "SET OUTPUT_CONTROL = 1 0 1 1 0"
    echo "SET DIAGONAL = 99999"
    echo "READ_TOPOLOGY FILE = '\${LIB}topology.lib'"
    echo "SET ATOM_FILES_DIRECTORY = '$(top_name "$work" "$realign_atomdir")'"
    echo "READ_ALIGNMENT FILE = 'templates.ali', ALIGN_CODES =$(quoted "${templates[@]}")"
    echo "READ_ALIGNMENT FILE = 'target.ali', ALIGN_CODES =$(quoted "${templates[@]}" "$target"), ;"
    echo "  APPEND_ALIGNMENT = ON"
    echo "SET GAP_PENALTIES = -600 -75, BURIAL_WEIGHT_2D = 80"
    echo "ALIGN2D ALIGN_BLOCK = $ntemplates"
    echo "WRITE_ALIGNMENT FILE = 'realigned.2.ali'"
    echo "STOP"
  } >"$work/realign2.top"
  start_job /usr/bin/time -f "$timing" "$program" realign2.top >>"$log" 2>&1
  wait_jobs || echo "model.sh: the second alignment of $target could not be made; see $log" >&2
  # The template entries then name their superposed copies (several
  # templates; kept in the work folder under short names for this run, and
  # written beside the model), or the template files themselves (one
  # template given by its file: the link to it in the work folder for this
  # run). The alignment written beside the model names the files as they
  # lie beside it.
  run_names=""
  written_names=""
  for ((k = 0; k < ntemplates; k++)); do
    c=${templates[k]}
    if [ "$ntemplates" -gt 1 ]; then
      name=$(awk -v code="$c" '/^>P1;/ { on = (substr($0, 5) == code); next }
        on { split($0, f, ":"); sub(/^[ \t]+/, "", f[2]); sub(/[ \t]+$/, "", f[2]); print f[2]; exit }' \
        "$work/realigned.ali")
      fit="$work/$(basename -- "$name")_fit.pdb"
      [ -s "$fit" ] || { echo "model.sh: no superposed template $fit; see $log" >&2; exit 1; }
      mv -- "$fit" "$work/$c.fit.pdb" || exit 1
      run_names+="$c=$c.fit.pdb "
      written_names+="$c=$(basename -- "$out").$c.pdb "
    elif [ $sequence_mode = 1 ]; then
      run_names+="$c=$c.pdb "
      written_names+="$c=${template_files[k]} "
    fi
  done
  # Each alignment as this run reads it (STEM.ali) and as it is written
  # beside the model (STEM.written.ali).
  use_alignment() {
    name_files "$1" "$2.ali" "$run_names"
    name_files "$1" "$2.written.ali" "$written_names"
  }
  use_alignment "$work/realigned.ali" "$work/used"
  # When the second alignment differs from the first, the target is
  # modelled from both at once: each template enters twice, once as each
  # alignment places it, and where the two differ the restraints hold both
  # placements, of which the optimisation keeps the one that suits the rest
  # of the model. (The two files are compared without their blanks: the
  # second is written from the templates' entries read back, so its header
  # fields can be padded otherwise when the alignment itself is the same.)
  if [ -s "$work/realigned.2.ali" ] && tr -d ' ' <"$work/realigned.ali" >"$work/blankless.1" &&
    tr -d ' ' <"$work/realigned.2.ali" >"$work/blankless.2" && ! cmp -s "$work/blankless.1" "$work/blankless.2"; then
    use_alignment "$work/realigned.2.ali" "$work/used.2"
    # (Two alignments that cannot be combined, which the two alignments of
    # one run should never be, leave the first to model from.)
    # So does a combined alignment whose codes would not fit in the one
    # statement of 699 characters that names them for the run
    # (SET ALIGN_CODES), as many long codes would not.
    both=1
    for form in "" .written; do
      combine_alignments "$work/used$form.ali" "$work/used.2$form.ali" "$target" >"$work/used.c$form.ali" || both=0
    done
    [ $both = 0 ] || mapfile -t copies < <(awk -v n="$ntemplates" '/^>P1;/ { k++; if (k > n && k <= 2 * n) print substr($0, 5) }' "$work/used.c.ali")
    statement="SET ALIGN_CODES =$(codes_read)"
    if [ $both = 1 ] && [ ${#statement} -le 699 ]; then
      for form in "" .written; do mv -f -- "$work/used.c$form.ali" "$work/used$form.ali" || exit 1; done
    elif [ $both = 1 ]; then
      copies=()
      echo "model.sh: the codes of $target's templates, each entered twice, would not fit in one statement of 699 characters; it is modelled from its first alignment" >&2
    else
      echo "model.sh: the two alignments of $target could not be combined; it is modelled from the first" >&2
    fi
  fi
  run_aln=$work/used.ali
  [ "$ntemplates" = 1 ] && [ $sequence_mode = 0 ] || run_atomdir=$work
else
  run_aln=$aln
  # Several templates modelled from the alignment as given are first
  # superposed on each other by their residues aligned to the same target
  # residue (MALIGN3D with FIT off: the alignment stays as it is), as the
  # realignment does: the model's starting coordinates are copied from the
  # templates, which must lie in one frame, and atom files from different
  # entries come each in its own. Each template structure (an atom file and
  # its residue range) is read through a link named by the code of its
  # first entry and fitted once; entries of the same structure share the
  # fitted copy. Templates that share too few aligned residues to be
  # superposed (one per domain) are left as they are, and so is any
  # template when the superposition fails (the log says why).
  if [ "$ntemplates" -gt 1 ] && [ -z "$(disjoint_templates "$aln" "$target")" ]; then
    mkdir "$work/fit" || exit 1
    fitted=$(awk -v codes=" ${templates[*]} " "$structure_key"'
      /^>P1;/ { code = substr($0, 5); sub(/[ \t\r]+$/, "", code); header = 1; next }
      header { header = 0
               if (!index(codes, " " code " ")) next
               key = structure_key($0); split($0, f, ":"); name = f[2]
               sub(/^[ \t]+/, "", name); sub(/[ \t\r]+$/, "", name)
               if (!(key in first)) { first[key] = code; print "fit", code, name }
               print "use", code, first[key] }' "$aln")
    fit_codes=()
    links=""
    while read -r kind c name; do
      [ "$kind" = fit ] || continue
      link_template "$c" "$name" "$work/fit" && links+="$c=$c " && fit_codes+=("$c")
    done <<<"$fitted"
    if [ ${#fit_codes[@]} -gt 1 ]; then
      name_files "$aln" "$work/fit/input.ali" "$links"
      {
        echo "# The templates superposed on each other, written by scripts/model.sh"
        echo "SET OUTPUT_CONTROL = 1 0 1 1 0"
        echo "SET HETATM_IO = $hetatm, WATER_IO = $water"
        echo "READ_TOPOLOGY FILE = '\${LIB}topology.lib'"
        echo "SET ATOM_FILES_DIRECTORY = './'"
        echo "READ_ALIGNMENT FILE = 'input.ali', ALIGN_CODES =$(quoted "${fit_codes[@]}")"
        echo "MALIGN3D FIT = OFF, WRITE_FIT = ON, WRITE_WHOLE_PDB = ON, CURRENT_DIRECTORY = ON, OUTPUT = 'SHORT'"
        echo "STOP"
      } >"$work/fit/superpose.top"
      cd "$work/fit" || exit 1
      start_job /usr/bin/time -f "$timing" "$program" superpose.top >>"$log" 2>&1
      wait_jobs
      cd "$work" || exit 1
      names=""
      for c in "${fit_codes[@]}"; do
        [ -s "$work/fit/${c}_fit.pdb" ] || { names=""; break; }
        names+="$c "
      done
      if [ -n "$names" ]; then
        links=""
        while read -r kind c first; do
          [ "$kind" = use ] || continue
          [[ " $names" == *" $first "* ]] && links+="$c=fit/${first}_fit.pdb "
        done <<<"$fitted"
        run_aln=$work/superposed.ali
        name_files "$aln" "$run_aln" "$links"
        run_atomdir=$work
      else
        echo "model.sh: the templates could not be superposed on each other; they are used as their atom files give them" >>"$log"
      fi
    fi
  fi
fi
# The alignment the residues' coverage is read from (helices, deletions,
# the error estimate) is the one modelled from, before a distant template
# is made to fill gaps only.
info_aln=$run_aln
FILL_CUT=${TESSARIN_FILL_CUT:-0.5}
if [ "$(structures_of "$run_aln" "$target")" -gt 1 ] &&
  fill_only_alignment "$run_aln" "$target" "$work/filled.ali"; then
  run_aln=$work/filled.ali
fi

# Long stretches of the target that no template covers (insertions and ends
# of at least 12 residues) get helix restraints where the main-chain class
# weights of the library (lib/mnch1.lib: the share of each residue type in
# the helical class A) predict a helix: every residue whose window of 7
# residues within the stretch averages a weight of at least 0.55, in runs of
# at least 8 residues. A line "FIRST LAST" per helix, the model's residue
# numbers (the target's residues counted from 1 over all chains). Arguments:
# the alignment, the target's code and the library file.
predicted_helices() {
  awk -v code="$2" -v upper=1 '
    FNR == NR { if (NF == 6 && $1 ~ /^[A-Z][A-Z][A-Z]$/) weight[$1] = $2; next }
    FNR == 1 {
      split("ALA A CYS C ASP D GLU E PHE F GLY G HIS H ILE I LYS K LEU L MET M ASN N PRO P GLN Q ARG R SER S THR T VAL V TRP W TYR Y", w, " ")
      for (i = 1; i < 40; i += 2) if (w[i] in weight) wa[w[i + 1]] = weight[w[i]]
    }
    '"$pir_rows"'
    END {
      t = seq[code]; r = 0
      for (j = 1; j <= length(t); j++) {
        c = substr(t, j, 1)
        if (c == "/") { chain_start[r + 1] = 1; continue }
        if (c == "-") continue
        other = 0
        for (e = 1; e <= n; e++)
          if (order[e] != code) { d = substr(seq[order[e]], j, 1); if (d != "" && d != "-" && d != "/") other = 1 }
        r++; letter[r] = c; covered[r] = other
      }
      for (i = 1; i <= r; i++) {
        # A stretch ends at a chain break: no helix joins two chains.
        if (covered[i] || (i > 1 && !covered[i - 1] && !chain_start[i])) continue
        for (k = i; k <= r && !covered[k] && (k == i || !chain_start[k]); k++) ;
        last = k - 1
        if (last - i + 1 < 12) continue
        run = 0
        for (q = i; q <= last + 1; q++) {
          helix = 0
          if (q <= last) {
            lo = q - 3 < i ? i : q - 3; hi = q + 3 > last ? last : q + 3; sum = 0
            for (m = lo; m <= hi; m++) sum += (letter[m] in wa) ? wa[letter[m]] : 0
            helix = sum / (hi - lo + 1) >= 0.55
          }
          if (helix) { if (!run) start = q; run++ }
          else { if (run >= 8) print start, q - 1; run = 0 }
        }
      }
    }' "$3" "$1"
}

# With several templates, the residues that lose their template distances
# for standing beside a deletion: those that every template aligned to
# them joins to residues the target does not have (a template residue
# between the residue and the one before or after it in the target), one
# line "FIRST LAST" per run of them (the model's residue numbers, counted
# from 1 over all chains). A residue that one template aligns without a
# deletion beside it keeps the distances of every template: the template
# that places it well is among them, and the residues beside another
# template's insertion would otherwise lose what the closer template says
# about them. As for one template, a deletion after the first residue or
# before the last one of the target counts (the residues on both sides of
# it), one before the first or after the last does not. Arguments: the
# alignment and the target's code.
deletion_neighbours() {
  awk -v code="$2" "$pir_rows"'
  function residue(c) { return c != "" && c != "-" && c != "/" }
  END {
    # (Every residue of the target counts, block residues and waters too,
    # as the model numbers them.)
    t = seq[code]; m = 0
    for (j = 1; j <= length(t); j++) if (residue(substr(t, j, 1))) col[++m] = j
    for (e = 1; e <= n; e++) {
      if (order[e] == code) continue
      s = seq[order[e]]
      for (i = 1; i <= m; i++) aligned[e, i] = residue(substr(s, col[i], 1))
      # a deletion between residues i and i + 1 (1 < i < m)
      for (i = 2; i < m; i++) {
        gap[e, i] = 0
        for (j = col[i] + 1; j < col[i + 1]; j++) if (residue(substr(s, j, 1))) { gap[e, i] = 1; break }
      }
    }
    run = 0
    for (i = 1; i <= m + 1; i++) {
      out = 0
      if (i <= m) {
        faced = 0; clean = 0
        for (e = 1; e <= n; e++) {
          if (order[e] == code || !aligned[e, i]) continue
          faced = 1
          if (!((i > 1 && gap[e, i - 1]) || (i < m && gap[e, i]))) clean = 1
        }
        out = faced && !clean
      }
      if (out) { if (!run) first = i; run = 1 }
      else if (run) { print first, i - 1; run = 0 }
    }
  }' "$1"
}

# The modelling runs: the settings of examples/model.top (up to its marker
# line) replaced by this target's, the rest of the script as it stands.
# Model k starts its random numbers from its own seed (the first one from
# the script's usual seed); at most MODEL_JOBS run at once (by default as
# many as there are processors).
#
# One model is one run. Several models are built in two parts, cut at the
# script's marker lines: only the refinement depends on the seed, so the
# part up to it (the set-up and the optimisation by the variable target
# function) runs once and writes its model, which is refined once for each
# model, the second part reading it back in place of the optimisation (READ_MODEL
# keeps the topology and the restraints of a model written and read back,
# so the restraints of the last step of the schedule are picked again). A
# script without the marker lines (an adapted copy) runs whole in each part.
# Only a target of the twenty amino acids, block residues and waters is cut
# so: READ_MODEL takes the groups that the file names by their own residue
# names (HEM, HOH) as the model's block residues and waters again, but a
# model with other residues that are written as hetero groups is not read
# back as the same atoms, nor one with a block residue or water that faces
# no block residue or water of a template (facing gaps it gets no atoms, and
# a chain that ends with it ends in the file with its protein residue, named
# as a chain end; facing an amino acid it is written as one), so each of
# several such models is one whole run.
cd "$work" || exit 1
at_once=${MODEL_JOBS:-$(nproc 2>/dev/null || echo 1)}
[[ $at_once =~ ^[1-9][0-9]*$ ]] || at_once=1
status=0
two_parts=0
if [ "$nmodels" != 1 ]; then
  [[ ! $target_sequence =~ ^[ACDEFGHIKLMNPQRSTVWY/.w-]*$ ]] || two_parts=1
  # A block residue or water of the target that faces no template's block
  # residue or water.
  if [ $two_parts = 1 ] && [ $hetatm$water != OFFOFF ] && [ -n "$(awk -v code="$target" "$pir_rows"'
      END {
        t = seq[code]
        for (j = 1; j <= length(t); j++) {
          c = substr(t, j, 1)
          if (c != "." && c != "w") continue
          faced = 0
          for (e = 1; e <= n; e++)
            if (order[e] != code && substr(seq[order[e]], j, 1) ~ /^[.w]$/) faced = 1
          if (!faced) { print j; exit }
        }
      }' "$run_aln")" ]; then
    two_parts=0
  fi
fi
# The file of model k; each of several runs in a folder of its own.
model_file() {
  if [ "$nmodels" = 1 ]; then echo "$work/model.pdb"; else echo "$work/model.$1.pdb"; fi
}
# The model at the end of the first part, and the folder of its run.
start_file=$work/start.pdb
start_dir=$work/start
# The library file of the main-chain class weights, as the program finds it:
# the rest of its key's line, which may hold blanks.
mnch1=$(awk '$1 == "MNCH1_LIB" { sub(/^[ \t]*MNCH1_LIB[ \t]+/, ""); sub(/[ \t\r]+$/, ""); print; exit }' "$LIBS_LIB6v1" 2>/dev/null)
[ -r "$mnch1" ] || mnch1=/dev/null
# Writes the script of a run into folder $1 and starts it, its output added
# to file $2: the alignment $3, the model file $4 it writes, the seed $5 and
# the part $6: "all", "first" (up to the refinement marker, writing the
# model there) or "second" (the refinement of the model in file $7, which
# replaces the lines between the two markers).
# The identity (which decides how the side chains that templates give are
# kept) and the predicted helices of each alignment, found once for all its
# runs.
declare -A identity_of helices_of deletions_of
start_run() {
  local run_dir=$1 run_log=$2 run_aln=$3 identity helices deletions
  if [ -z "${identity_of[$run_aln]+set}" ]; then
    identity=$(closest_identity "$info_aln" "$target")
    [[ $identity =~ ^[0-9]+$ ]] || identity=0
    identity_of[$run_aln]=$identity
    helices_of[$run_aln]=$(predicted_helices "$info_aln" "$target" "$mnch1")
    # (One template structure, entered once or twice: the script's own
    # subroutine.)
    if [ "$(structures_of "$info_aln" "$target")" -gt 1 ]; then
      deletions_of[$run_aln]=$(deletion_neighbours "$info_aln" "$target")
    fi
  fi
  identity=${identity_of[$run_aln]}
  helices=${helices_of[$run_aln]}
  unset deletions
  [ -z "${deletions_of[$run_aln]+set}" ] || deletions=${deletions_of[$run_aln]}
  {
    echo "# examples/model.top for $target, written by scripts/model.sh"
    echo "SET OUTPUT_CONTROL = 1 0 1 1 0"
    echo "SET ALIGN_CODES =$(codes_read)"
    echo "SET ATOM_FILES_DIRECTORY = '$(top_name "$run_dir" "$run_atomdir")'"
    echo "SET HETATM_IO = $hetatm, WATER_IO = $water"
    echo "SET FILE = '$(top_name "$run_dir" "$run_aln")'"
    echo "DEFINE_STRING VARIABLES = TARGET MODEL_FILE"
    echo "SET TARGET = '$target'"
    echo "SET MODEL_FILE = '$(top_name "$run_dir" "$4")'"
    echo "SET CHAIN_IDS =$chain_ids, START_RESIDUE_NUMBERS =$start_numbers"
    echo "DEFINE_INTEGER VARIABLES = MODEL_SEED TEMPLATE_IDENTITY"
    echo "SET MODEL_SEED = $5"
    echo "SET TEMPLATE_IDENTITY = $identity"
    # The script from its settings' end marker to its helices marker
    # (without its subroutine of deletion neighbours when this run writes
    # its own, below).
    awk -v part="$6" -v start="${7:+$(top_name "$run_dir" "$7")}" -v own="${deletions+own}" '
        /^# ---- end of the settings ----/ { on = 1 }
        !on { next }
        /^# ---- predicted helices ----/ { print; exit }
        own && /^# ---- deletion neighbours ----/ { print; skip = "# ---- predicted helices ----"; next }
        skip == "# ---- predicted helices ----" && /^# ---- predicted helices ----/ { print; exit }
        part == "first" && $0 == "# ---- refinement ----" {
          print "WRITE_MODEL FILE = MODEL_FILE"; print "STOP"; skip = "STOP"; next }
        part == "second" && $0 == "# ---- optimisation ----" {
          print "READ_MODEL FILE = \047" start "\047, ATOM_FILES_DIRECTORY = \047./\047"
          print "SET SCHEDULE_STEP = N_SCHEDULE"
          print "PICK_RESTRAINTS APPEND_RESTRAINTS = OFF"
          skip = "# ---- refinement ----"; next }
        skip != "" { if ($0 == skip) skip = ""; next }
        { print }' "$script"
    echo "SUBROUTINE ROUTINE_NAME = 'PREDICTED_HELICES'"
    while read -r first last; do
      [ -n "$first" ] || continue
      echo "  MAKE_RESTRAINTS RESTRAINT_TYPE = 'ALPHA', RESIDUE_IDS = '$first:' '$last:', APPEND_RESTRAINTS = ON"
    done <<<"$helices"
    echo "END_SUBROUTINE"
    if [ "${deletions+set}" ]; then
      echo "SUBROUTINE ROUTINE_NAME = 'DELETION_NEIGHBOURS'"
      while read -r first last; do
        [ -n "$first" ] || continue
        echo "  SET SELECTION_SEGMENT = '$first:' '$last:'"
        echo "  PICK_ATOMS SELECTION_SET = 2"
        echo "  PICK_ATOMS SELECTION_SET = 3"
      done <<<"$deletions"
      echo "END_SUBROUTINE"
    fi
  } >"$run_dir/model.top"
  cd "$run_dir" || exit 1
  start_job /usr/bin/time -f "$timing" "$program" model.top >>"$run_log" 2>&1
  cd "$work" || exit 1
  if [ ${#pids[@]} -ge "$at_once" ]; then
    wait_jobs || { local s=$?; [ $status -ne 0 ] || status=$s; }
  fi
}
seed() { echo $(( -2093 - 1000 * ($1 - 1) )); }
if [ "$two_parts" = 0 ] && [ "$nmodels" = 1 ]; then
  start_run "$work" "$log" "$run_aln" "$(model_file 1)" "$(seed 1)" all
elif [ "$two_parts" = 0 ]; then
  for ((k = 1; k <= nmodels; k++)); do
    mkdir "$work/$k" && : >"$stem.$k.pdb.log" || exit 1
    start_run "$work/$k" "$stem.$k.pdb.log" "$run_aln" "$(model_file $k)" "$(seed $k)" all
  done
else
  mkdir "$start_dir" && : >"$start_dir/log" || exit 1
  start_run "$start_dir" "$start_dir/log" "$run_aln" "$start_file" "$(seed 1)" first
fi
wait_jobs || { s=$?; [ $status -ne 0 ] || status=$s; }

# Writes model $3 again with each standard residue's estimated CA error
# (in A) in the B column of its atoms, from the alignment $1 that built it
# (target code $2) and the model's own packing:
#   error = exp(-0.560 + 0.624 I + 0.508 exp(-D / 2) + 2.362 (1 - S)
#               - 1.332 N / 30 + 1.218 T [- 0.369 + 0.477 log(1 + E)]),
# where I is 1 for a residue that no template residue faces, D the number
# of residues to the nearest inserted residue or residue beside a deletion,
# S the share of residues identical to a template residue among those at
# most 7 residues from it in the target (itself included), N the number of
# CA atoms within 10 A of its CA in the model (itself included),
# T 1 where the two entries of one template structure (a realigned
# target modelled from two alignments) place the residue apart, and the
# bracketed term for a residue of a chain end that no template covers, E
# its number of residues from the chain's first (or last) residue that a
# template covers (from the chain's start where none does). The
# weights were fitted to the CA errors of the benchmark's models against
# their natives after TMscore's superposition (the logarithm of the error,
# taken as at least 0.2 A and at most 15 A; 61 targets of 9 families below
# 40 % identity); fitted without a family, they rank the errors of that
# family's models at a mean Spearman correlation of 0.51 per model (the
# templates' B values copied there: 0.18). The term of uncovered ends was
# fitted on those residues alone (1,878 of them in 38 models of 10
# families, --no-realign and the default, three seeds each; the error not
# capped, each model weighing alike), the other terms kept: fitted without
# a family, it puts the mean estimate of that family's uncovered ends at
# 31.9 A against a true 29.8 A (without it 10.6 A), the median factor
# between estimate and error from 2.7 to 1.45. Block residues and waters keep
# the B values they have. Fails, writing nothing and the reason on standard
# error, where a template entry's sequence is "*" or the model's standard
# residues are not the target's of the alignment.
estimate_errors() {
  awk -v code="$2" '
    FNR == 1 { file++ }
    file == 2 && /^ATOM/ {
      key = substr($0, 18, 10); if (key != lastkey) { nres++; lastkey = key }
      if (substr($0, 13, 4) == " CA ") {
        x[nres] = substr($0, 31, 8) + 0; y[nres] = substr($0, 39, 8) + 0; z[nres] = substr($0, 47, 8) + 0; hasca[nres] = 1 } }
    file == 2 { next }
    file == 3 && FNR == 1 && !ready() { exit 1 }
    file == 3 && !remarked && /^(ATOM|HETATM)/ {
      printf "%-80s\n", "REMARK   6 B COLUMN OF STANDARD RESIDUES: ESTIMATED CA ERROR (A)"
      printf "%-80s\n", sprintf("REMARK   6 ESTIMATED MEAN CA ERROR (A): %.2f", mean); remarked = 1 }
    file == 3 && /^ATOM/ { key = substr($0, 18, 10); if (key != lastkey3) { r++; lastkey3 = key }
                           printf "%s%6.2f%s\n", substr($0, 1, 60), est[r], substr($0, 67); next }
    file == 3 { print; next }
    state == 1 { header[name] = $0 }
'"$pir_rows$structure_key"'
    function ready(   t, e, j, i, k, m, c, cnt, d, lo, hi, same, nb, dx, dy, dz, any, sum, s) {
      t = seq[code]; if (t == "") return 0
      for (e = 1; e <= n; e++)
        if (order[e] != code && seq[order[e]] == "") {
          print "template entry " order[e] " gives its sequence as \"*\" (read from its atom file), which the estimate cannot follow" > "/dev/stderr"
          return 0
        }
      m = 0; ch = 1
      for (j = 1; j <= length(t); j++) {
        c = substr(t, j, 1)
        if (c == "/") ch++
        if (c ~ /[A-Z]/) { col[++m] = j; chain[m] = ch }
      }
      if (m == 0 || m != nres) {
        printf "the model has %d standard residues where %s has %d in the alignment (a block residue that faces a template amino acid is built as that amino acid)\n", nres, code, m > "/dev/stderr"
        return 0
      }
      for (e = 1; e <= n; e++) {
        if (order[e] == code) continue
        group[e] = structure_key(header[order[e]]); cnt = 0; s = seq[order[e]]
        for (j = 1; j <= length(t); j++) {
          c = substr(s, j, 1)
          if (c ~ /[A-Za-z]/) { cnt++; at[e, j] = cnt } else at[e, j] = 0
          isres[e, j] = c ~ /[A-Z]/
        }
      }
      for (i = 1; i <= m; i++) {
        aligned[i] = 0; ident[i] = 0; disp[i] = 0
        for (e = 1; e <= n; e++) {
          if (order[e] == code) continue
          if (isres[e, col[i]]) { aligned[i] = 1; if (substr(seq[order[e]], col[i], 1) == substr(t, col[i], 1)) ident[i] = 1 }
          for (k = e + 1; k <= n; k++)
            if (order[k] != code && group[k] == group[e] && at[k, col[i]] != at[e, col[i]]) disp[i] = 1
        }
        indel[i] = !aligned[i]
      }
      # a template residue between two consecutive target residues: a deletion
      for (i = 1; i < m; i++)
        for (j = col[i] + 1; j < col[i + 1]; j++) {
          any = 0
          for (e = 1; e <= n; e++) if (order[e] != code && isres[e, j]) any = 1
          if (any) { indel[i] = 1; indel[i + 1] = 1; break }
        }
      # the distance to the nearest of them, by a sweep each way
      d = 99
      for (i = 1; i <= m; i++) { d = indel[i] ? 0 : d + 1; near[i] = d }
      d = 99
      for (i = m; i >= 1; i--) { d = indel[i] ? 0 : d + 1; if (d < near[i]) near[i] = d }
      # an end of a chain that no template covers: the number of residues
      # to the first (or last) residue of the chain that one covers, or
      # from the start of the chain where none does
      for (i = 1; i <= m; i++) {
        if (!(chain[i] in start)) start[chain[i]] = i
        if (aligned[i]) { if (!(chain[i] in fc)) fc[chain[i]] = i; lc[chain[i]] = i }
      }
      for (i = 1; i <= m; i++) {
        k = chain[i]
        out[i] = !(k in fc) ? i - start[k] + 1 : i < fc[k] ? fc[k] - i : i > lc[k] ? i - lc[k] : 0
      }
      for (i = 1; i <= m; i++) {
        lo = i - 7 < 1 ? 1 : i - 7; hi = i + 7 > m ? m : i + 7; same = 0
        for (k = lo; k <= hi; k++) same += ident[k]
        nb = 0
        if (hasca[i])
          for (k = 1; k <= m; k++)
            if (hasca[k]) { dx = x[i] - x[k]; dy = y[i] - y[k]; dz = z[i] - z[k]; if (dx * dx + dy * dy + dz * dz < 100) nb++ }
        est[i] = exp(-0.560 + 0.624 * !aligned[i] + 0.508 * exp(-near[i] / 2) + 2.362 * (1 - same / (hi - lo + 1)) \
                     - 1.332 * nb / 30 + 1.218 * disp[i] \
                     + (out[i] > 0 ? -0.369 + 0.477 * log(1 + out[i]) : 0))
        sum += est[i]
      }
      mean = sum / m
      return 1
    }' "$1" "$3" "$3"
}
# The objective function of a model: the text after the label of its REMARK
# line (a value too large for its field may follow the colon directly).
objective() {
  awk '/^REMARK.*OBJECTIVE FUNCTION:/ { v = substr($0, index($0, "FUNCTION:") + 9); gsub(/[ \t\r]/, "", v); print v; exit }' "$1"
}
# Succeeds when $1 is a number lower than $2, or a number where $2 is not
# one: a value that could not be printed (asterisks) or is missing ranks
# last, never as a zero.
lower_value() {
  awk -v a="$1" -v b="$2" 'function number(x) { return x ~ /^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$/ }
    BEGIN { exit !(number(a) && (!number(b) || a + 0 < b + 0)) }'
}

# The log of model k.
log_of() {
  if [ "$nmodels" = 1 ]; then echo "$log"; else echo "$stem.$1.pdb.log"; fi
}
if [ "$two_parts" = 1 ]; then
  if [ $status = 0 ] && [ -s "$start_file" ]; then
    for ((k = 1; k <= nmodels; k++)); do
      mkdir "$work/$k" && : >"$work/$k/log" || exit 1
      start_run "$work/$k" "$work/$k/log" "$run_aln" "$(model_file $k)" "$(seed $k)" second "$start_file"
    done
    wait_jobs || { s=$?; [ $status -ne 0 ] || status=$s; }
  else
    [ $status -ne 0 ] || status=1
  fi
  # Each model's log: the first part's, then its own refinement's.
  for ((k = 1; k <= nmodels; k++)); do
    model_log=$(log_of $k)
    [ "$nmodels" = 1 ] || : >"$model_log" || exit 1
    {
      cat "$start_dir/log"
      if [ -f "$work/$k/log" ]; then
        echo "model.sh: model $k refined (random seed $(seed $k))"
        cat "$work/$k/log"
      fi
    } >>"$model_log"
  done
fi

# Everything goes into place only when every model was built.
if [ $status -ne 0 ] || [ ! -s "$(model_file 1)" ]; then
  if [ "$nmodels" = 1 ]; then
    echo "model.sh: no model written for $target (exit status $status); see $log" >&2
  else
    echo "model.sh: no model written for $target (exit status $status); see the logs $stem.1.pdb.log to $stem.$nmodels.pdb.log" >&2
  fi
  exit 1
fi
for ((k = 2; k <= nmodels; k++)); do
  [ -s "$(model_file $k)" ] || { echo "model.sh: model $k of $target not built; see $stem.$k.pdb.log" >&2; exit 1; }
done
# Each model's B column: the estimated CA error of its residues. Where it
# cannot be estimated, the model keeps the B values it was written with,
# and its log and the user are told why.
no_estimates=
for ((k = 1; k <= nmodels; k++)); do
  f=$(model_file $k)
  if why=$(estimate_errors "$info_aln" "$target" "$f" 2>&1 >"$f.est") && [ -s "$f.est" ]; then
    mv -f -- "$f.est" "$f" || exit 1
  else
    rm -f -- "$f.est"
    why=${why:-the model could not be read}
    echo "model.sh: the B column of model $k keeps the templates' values: $why" >>"$(log_of $k)"
    no_estimates=$why
  fi
done
[ -z "$no_estimates" ] ||
  echo "model.sh: warning: the B column of the model of $target holds the templates' values, not estimated errors: $no_estimates" >&2
written() {
  echo "model.sh: the model of $target could not be written to $1; see $log" >&2
  exit 1
}
best=1
if [ "$nmodels" -gt 1 ]; then
  # The table: each model with its objective function and its mean
  # estimated error; the best one (the lowest objective function: the
  # estimates of one target's models differ little) is copied to OUTPUT_PDB.
  {
    echo "# Models of $target from $(basename -- "${aln:-$seqfile}"): the objective function of each (lower is better) and the mean estimated CA error of its residues in A"
    printf '%-6s %-40s %16s %10s\n' "model" "file" "objective" "est. error"
    for ((k = 1; k <= nmodels; k++)); do
      value=$(objective "$(model_file $k)")
      estimate=$(awk '/^REMARK   6 ESTIMATED MEAN CA ERROR \(A\):/ { print $NF; exit }' "$(model_file $k)")
      printf '%-6s %-40s %16s %10s\n' "$k" "$(basename -- "$stem.$k.pdb")" "${value:-?}" "${estimate:-?}"
      if [ "$k" -gt 1 ] && lower_value "$value" "$(objective "$(model_file $best)")"; then
        best=$k
      fi
    done
  } >"$work/table"
  echo "best: $best $(basename -- "$stem.$best.pdb")" >>"$work/table"
  for ((k = 1; k <= nmodels; k++)); do
    stage_file "$(model_file $k)" "$stem.$k.pdb" || written "$stem.$k.pdb"
  done
  stage_file "$work/table" "$out.table" || written "$out.table"
  cat "$work/table" >>"$log"
fi
if [ $realign = 1 ]; then
  # The alignment of the model written as OUTPUT_PDB, naming the template
  # files as they lie beside it.
  stage_file "$work/used.written.ali" "$out.ali" || written "$out.ali"
  if [ "$ntemplates" -gt 1 ]; then
    for c in "${templates[@]}"; do
      f="$(basename -- "$out").$c.pdb"
      stage_file "$work/$c.fit.pdb" "$outdir/$f" || written "$outdir/$f"
    done
  fi
fi
# What the log of the model written says that a user must know: a chain
# broken in the model (message 865), a block residue that no template gave
# atoms (646).
best_log=$log
if [ "$two_parts" = 1 ]; then
  best_log=$work/$best/log
elif [ "$nmodels" -gt 1 ]; then
  best_log=$stem.$best.pdb.log
fi
# A target chain that no template residue is aligned to is built from
# nothing (templates given as files of one chain each are alternatives for
# the same part of the target, not one for each chain).
uncovered=$(awk -v code="$target" -v ids="$chain_ids" "$pir_rows"'
  END {
    gsub(/\047/, "", ids); split(ids, id, " ")
    t = seq[code]; chain = 1
    # (A template entry whose sequence is "*" is read from its atom file:
    # what it covers is not in the file.)
    for (e = 1; e <= n; e++) if (order[e] != code && seq[order[e]] == "") exit
    for (i = 1; i <= length(t); i++) {
      c = substr(t, i, 1)
      if (c == "/") { chain++; continue }
      if (c !~ /[A-Za-z]/) continue
      built[chain] = 1
      for (e = 1; e <= n; e++)
        if (order[e] != code && substr(seq[order[e]], i, 1) ~ /[A-Za-z]/) { covered[chain] = 1; break }
    }
    for (k = 1; k <= chain; k++) if (built[k] && !covered[k]) { printf "%s%s", sep, id[k]; sep = ", " }
  }' "$run_aln")
[ -z "$uncovered" ] ||
  echo "model.sh: warning: no template residue is aligned to chain(s) $uncovered of $target, which are built from nothing; give a template of as many chains as the target (one file with all of them)" >&2
breaks=$(awk '/_865W>/ { a = $(NF - 3); b = $(NF - 2); sub(/:$/, "", a); sub(/:$/, "", b)
  printf "%s%s-%s", sep, a, b; sep = ", " }' "$best_log")
[ -z "$breaks" ] ||
  echo "model.sh: warning: the model of $target has consecutive CA atoms farther apart than 4.2 A (a broken chain) at residues $breaks; see $log" >&2
blocks=$(grep -c '_646W>' "$best_log")
[ "$blocks" = 0 ] ||
  echo "model.sh: warning: $blocks block residue(s) of $target received no atom from the templates (the column faces a gap) and are not in the model; see $log" >&2
stage_file "$(model_file $best)" "$out" || written "$out"
install_staged
if [ "$nmodels" -gt 1 ]; then
  echo "model.sh: $nmodels models of $target written to $stem.1.pdb .. $stem.$nmodels.pdb; the best, model $best, to $out (table: $out.table)"
else
  echo "model.sh: model of $target written to $out (log: $log)"
fi
exit 0
}
