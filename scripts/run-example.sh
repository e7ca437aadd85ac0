#!/usr/bin/env bash
# Builds the program and runs an example:
#   scripts/run-example.sh         the first TOP script, examples/first.top
#   scripts/run-example.sh model   a model of human alpha-lactalbumin (1A4V)
#                                  from hen lysozyme (4LZT), examples/lysozyme.ali
# The model's loops come from the loop library lib/loops.bin: it is built
# here when it is missing and Debian's promod3-data package is installed
# (scripts/make-loop-library.sh); without either the program models its
# loops from the restraints alone and its log says so once.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tessarin
export LIBS_LIB6v1="$PWD/build/lib/libs.lib"
if [ "${1:-}" = model ]; then
  if [ ! -e lib/loops.bin ] && dpkg -s promod3-data >/dev/null 2>&1; then
    echo "== building the loop library lib/loops.bin from promod3-data (once, a few minutes)"
    bash scripts/make-loop-library.sh lib/loops.bin
  fi
  exec build/interpreter/tessarin model examples/lysozyme.ali 1A4V "$PWD/build/1A4V.pdb" examples
fi
cd examples
../build/interpreter/tessarin first.top
