#!/usr/bin/env bash
# Builds the program and runs the example script.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tessarin
export LIBS_LIB6v1="$PWD/build/lib/libs.lib"
cd examples
../build/interpreter/tessarin first.top
