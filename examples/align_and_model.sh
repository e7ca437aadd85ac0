#!/usr/bin/env bash
# A target aligned to a template structure, then modelled: align2d.top
# aligns the sequence of human alpha-lactalbumin to the structure of hen
# lysozyme (ALIGN2D) and writes out/1A4V-4LZT.ali (and a PAP view of it); the
# model is built from that alignment. Writes out/1A4V-a2d.pdb.
set -euo pipefail
cd "$(dirname "$0")"
tessarin=${TESSARIN:-../build/interpreter/tessarin}
export LIBS_LIB6v1=${LIBS_LIB6v1:-$PWD/../build/lib/libs.lib}
mkdir -p out
"$tessarin" align2d.top >out/align2d.log
"$tessarin" model out/1A4V-4LZT.ali 1A4V out/1A4V-a2d.pdb .
