#!/usr/bin/env bash
# Builds the loop library that BUILD_LOOPS reads (lib/loops.bin, about
# 85 MB; LOOP_LIBRARY names it) from the structure database of Debian's
# promod3-data package, installing that package and the Python API that
# reads it when they are missing; lib/tools/make_loop_library.py says what
# is taken and what is left out. Without the library the modelling run
# builds its loops from the restraints alone and says so.
#
# usage: bash scripts/make-loop-library.sh [OUTPUT_FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/lib/loops.bin}
bash "$root/scripts/install-missing.sh" promod3-data promod3 python3-numpy
/usr/bin/python3 "$root/lib/tools/make_loop_library.py" --library "$out"
