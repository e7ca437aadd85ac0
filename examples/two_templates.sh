#!/usr/bin/env bash
# Several templates: human alpha-lactalbumin (1A4V) from hen lysozyme (4LZT
# chain A) and human lysozyme (1LZ1 chain A). The templates must share one
# frame: superpose.top writes 1LZ1 chain A superposed on 4LZT chain A
# (out/1LZ1_A_fit.pdb, the atom file that lysozymes.ali names), then the
# model is built from the three-entry alignment; writes out/1A4V-2.pdb.
set -euo pipefail
cd "$(dirname "$0")"
tessarin=${TESSARIN:-../build/interpreter/tessarin}
export LIBS_LIB6v1=${LIBS_LIB6v1:-$PWD/../build/lib/libs.lib}
mkdir -p out
"$tessarin" superpose.top >out/superpose.log
"$tessarin" model lysozymes.ali 1A4V out/1A4V-2.pdb .
