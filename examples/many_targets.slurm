#!/usr/bin/env bash
# Many targets on a cluster with Slurm: a job array with one task per line
# "ALIGNMENT TARGET_CODE" of targets.txt (comment lines excluded). Submit
# from this directory, with as many tasks as the list has targets:
#
#   mkdir -p out/models
#   n=$(grep -cv '^[[:space:]]*\(#\|$\)' targets.txt)
#   sbatch --array=1-"$n" many_targets.slurm
#
# (out/models/ must exist before the job starts: Slurm writes its own output
# there.) Each task models one target into out/models/TARGET.pdb (log beside
# it); the templates are looked for beside the alignments. A run needs one
# core and a few tens of megabytes for a protein of a few hundred residues.
# Copied elsewhere, set TESSARIN_HOME to the repository (the directory that
# holds build/interpreter/tessarin).
#SBATCH --job-name=tessarin
#SBATCH --cpus-per-task=1
#SBATCH --mem=500M
#SBATCH --time=01:00:00
#SBATCH --output=out/models/slurm-%A_%a.out
set -euo pipefail
cd "${SLURM_SUBMIT_DIR:-$(dirname "$0")}"
mkdir -p out/models
line=$(grep -v '^[[:space:]]*\(#\|$\)' targets.txt | sed -n "${SLURM_ARRAY_TASK_ID:?run as a job array}p")
read -r alignment target <<<"$line"
"${TESSARIN:-${TESSARIN_HOME:-..}/build/interpreter/tessarin}" model --jobs 1 "$alignment" "$target" \
  "out/models/$target.pdb" "$(dirname "$alignment")"
