#!/usr/bin/env bash
# One template: human alpha-lactalbumin (1A4V) from hen lysozyme (4LZT chain
# A), from the alignment lysozyme.ali; writes out/1A4V.pdb and its log (and
# out/1A4V.pdb.ali, the alignment used: at 36 % identity `tessarin model`
# aligns the target to the template structure again).
set -euo pipefail
cd "$(dirname "$0")"
tessarin=${TESSARIN:-../build/interpreter/tessarin}
mkdir -p out
"$tessarin" model lysozyme.ali 1A4V out/1A4V.pdb .
