#!/usr/bin/env bash
# Regenerates edit.golden and lines.golden with gfortran (test-time tool only;
# the goldens are checked in, the build does not need gfortran).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gfortran -o "$tmp/gen_golden" gen_golden.f90
"$tmp/gen_golden"
