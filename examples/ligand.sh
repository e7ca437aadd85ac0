#!/usr/bin/env bash
# A ligand kept: horse myoglobin (1DWR) from sperm whale myoglobin (1A6M
# chain A) with the template's heme. The heme is a block residue, "." in both
# sequences of myoglobin_heme.ali: its atoms are copied from the template as
# they are and the protein is modelled around them (`tessarin model` reads the
# template's HETATM records when an alignment holds a "."). Writes out/1DWR.pdb.
set -euo pipefail
cd "$(dirname "$0")"
tessarin=${TESSARIN:-../build/interpreter/tessarin}
mkdir -p out
"$tessarin" model myoglobin_heme.ali 1DWR out/1DWR.pdb .
