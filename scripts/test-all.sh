#!/usr/bin/env bash
# Builds everything and runs every test (unit tests and end-to-end scripts).
# On a fresh machine it first installs what is missing: the build tools and
# the test-only packages of .ci/packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-missing.sh cmake g++ libgtest-dev python3 $(grep -v '^#' .ci/packages)
jobs=$(nproc)
# TESSARIN_CMAKE_ARGS adds configuration options (CI turns the benchmarks off).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TESSARIN_CMAKE_ARGS:-} >/dev/null
cmake --build build -j "$jobs"
# Each run keeps its scratch files in a directory of its own, so that two
# runs on one machine never share a test's working directory.
scratch=$(mktemp -d)
chmod 755 "$scratch"  # tests that drop to an unprivileged user still reach it
trap 'rm -rf "$scratch"' EXIT
TMPDIR="$scratch" TEST_TMPDIR="$scratch" \
  ctest --test-dir build --output-on-failure -j "$jobs"
