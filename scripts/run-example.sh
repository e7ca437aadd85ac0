#!/usr/bin/env bash
# Builds the program and runs an example:
#   scripts/run-example.sh         the first TOP script, examples/first.top
#   scripts/run-example.sh model   a model of human alpha-lactalbumin (1A4V)
#                                  from hen lysozyme (4LZT), examples/lysozyme.ali
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tessarin
export LIBS_LIB6v1="$PWD/build/lib/libs.lib"
if [ "${1:-}" = model ]; then
  exec build/interpreter/tessarin model examples/lysozyme.ali 1A4V "$PWD/build/1A4V.pdb" examples
fi
cd examples
../build/interpreter/tessarin first.top
