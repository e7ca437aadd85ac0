#!/usr/bin/env bash
# Copies the seed files of one fuzz target into a corpus folder:
#   seeds.sh TARGET DIR
set -euo pipefail
target=$1
dir=$2
root="$(cd "$(dirname "$0")/.." && pwd)"
# The shared data, found as the build and its tests find it: TESSARIN_DATA_DIR,
# else TESSARIN_DATA (as the benches take it), else ../shared/data beside
# the tree.
data="${TESSARIN_DATA_DIR:-${TESSARIN_DATA:-$root/../shared/data}}"
# The real structures that the pdb and template corpora start from, in
# real; without them those corpora hold the tree's small files only, and
# the run says so.
real=()
structures() {
  for name in "$@"; do
    if [ -f "$data/structures/$name" ]; then real+=("$data/structures/$name"); fi
  done
  if [ ${#real[@]} -eq 0 ]; then
    echo "seeds.sh: no real structures for the $target seeds in $data/structures" \
      "(TESSARIN_DATA_DIR names the shared data folder); the tree's files only" >&2
  fi
}
# A seed is named by its path in the tree, so that files of one name in
# different folders (every end-to-end script is script.top) are all kept.
seed_name() {
  case "$1" in
    "$root"/*) local rel=${1#"$root"/}; echo "$dir/${rel//\//_}" ;;
    *) echo "$dir/$(basename "$1")" ;;
  esac
}
copy() { for f in "$@"; do [ -f "$f" ] && cp "$f" "$(seed_name "$f")" || true; done; }
# Structures over 16 kB cut to their head, 120 atom records and their last
# 30 lines: the reader meets every kind of record in a few kilobytes, and
# executions on small inputs are many times faster than on whole structures.
crop() {
  for f in "$@"; do
    [ -f "$f" ] || continue
    if [ "$(stat -c %s "$f")" -le 16384 ]; then
      cp "$f" "$(seed_name "$f")"
      continue
    fi
    awk 'NR <= 40 || /^(ATOM|HETATM)/ && ++n <= 120 { print; shown = NR; next }
         { line[NR % 30] = $0; last = NR }
         END { for (i = last - 29; i <= last; i++) if (i > shown) print line[i % 30] }' \
      "$f" > "$(seed_name "$f")"
  done
}
case "$target" in
  rdmsg) copy "$root/lib/messages.lib" ;;
  topini) copy "$root/lib/top.ini" ;;
  libkeys) copy "$root/lib/libs.lib.in" "$root"/build/lib/libs.lib ;;
  restyp) copy "$root/lib/restyp.lib" ;;
  atmcls) copy "$root/lib/atmcls.lib" ;;
  resdih) copy "$root/lib/resdih.lib" ;;
  feats) copy "$root/lib/feats.lib" ;;
  qfxfil) copy "$root"/build*/lib/qfx.lib "$root/lib/qfx.lib.in" ;;
  qfxini) copy "$root/lib/qfx.ini" ;;
  qfxbin) copy "$root/lib/qfx/features.bin" ;;
  qfxtab) copy "$root"/lib/qfx/chi1.tab "$root"/lib/qfx/phipsi.tab ;;
  mnchdef) copy "$root/lib/mnchdef.lib" ;;
  mnch) copy "$root/lib/mnch.lib" ;;
  mnch1) copy "$root/lib/mnch1.lib" ;;
  mnch2) copy "$root/lib/mnch2.lib" "$root/lib/mnch3.lib" ;;
  radii) copy "$root/lib/radii.lib" "$root/lib/radii14.lib" ;;
  rrmat) copy "$root/lib/rrmat.lib" "$root/lib/blosum62.sim" "$root/lib/as1.sim.mat" "$root/lib/gonnet.sim.mat" ;;
  scoremat) copy "$root"/fuzz/seeds/*.smat ;;
  matrix) copy "$root"/tests/scripts/dendrogram/*.mat "$root"/tests/scripts/id_table/expected/*.mat \
        "$root"/alignment/tests/golden/matrices.txt ;;
  modprm) copy "$root/lib/modprm.lib" ;;
  atmeqv) copy "$root/lib/atmeqv.lib" ;;
  sstruc) copy "$root/lib/sstruc.lib" ;;
  resgrp) copy "$root/lib/resgrp.lib" ;;
  pdbent) copy "$root/lib/pdbent.lib" ;;
  topology) copy "$root/lib/topology.lib" "$root"/topology/tests/golden/*.lib \
        "$root"/tests/scripts/force_field/expected/*.lib ;;
  submodels) copy "$root/lib/submodels.lib" ;;
  parameters) copy "$root/lib/parameters.lib" "$root"/fuzz/seeds/*.par ;;
  pdb) structures 4PTI.pdb 1D0D.pdb 1YEB.pdb
    crop "${real[@]}" "$root"/residues/tests/golden/*.pdb "$root"/tests/scripts/*/*.pdb ;;
  charmm) copy "$root"/fuzz/seeds/*.crd "$root"/tests/scripts/*/expected/*.crd ;;
  uhbd) copy "$root"/fuzz/seeds/*.uhbd "$root"/tests/scripts/*/expected/*.uhbd ;;
  template) structures 3EBX.pdb 1D0D.pdb 1YEB.pdb
    crop "${real[@]}" "$root"/features/tests/data/*.pdb ;;
  pir) copy "$root"/alignment/tests/data/*.ali "$root"/alignment/tests/golden/*.ali \
        "$root"/tests/scripts/*/*.ali ;;
  pap) copy "$root"/alignment/tests/golden/*.pap "$root"/tests/scripts/*/*.pap ;;
  script) copy "$root"/examples/*.top "$root"/tests/scripts/*/*.top ;;
  schedule) copy "$root/lib/sched.lib" "$root"/optimization/tests/golden/*.sch "$root"/tests/scripts/*/expected/*.sch ;;
  rsr) copy "$root"/fuzz/seeds/*.rsr "$root"/restraints/tests/data/*.rsr "$root"/tests/scripts/*/*.rsr \
        "$root"/tests/scripts/*/expected/*.rsr ;;
  seqdb) copy "$root"/tests/scripts/sequence_search/*.seq "$root"/fuzz/seeds/*.seqdb ;;
  seqgrp) copy "$root"/tests/scripts/sequence_search/*.grp ;;
  loopstat) copy "$root/lib/loopstat.lib" ;;
  looplib) copy "$root"/loops/tests/data/*.bin ;;
  distmatrix) copy "$root"/tests/scripts/*/*.mat "$root"/tests/scripts/*/expected/*.mat ;;
esac
# never start from an empty corpus
[ -n "$(ls -A "$dir")" ] || printf 'x\n' > "$dir/empty-seed"
