#!/usr/bin/env bash
# A two-chain target: the alpha-beta pair of human deoxyhaemoglobin (2HHB)
# from that of oxyhaemoglobin (1HHO_AB.pdb, chains A and B). In the
# alignment a "/" ends each chain but the last; the model's chains are named
# after the target's PIR header (A to B) and numbered from 1. Writes out/2HHB.pdb.
set -euo pipefail
cd "$(dirname "$0")"
tessarin=${TESSARIN:-../build/interpreter/tessarin}
mkdir -p out
"$tessarin" model haemoglobin.ali 2HHB out/2HHB.pdb .
