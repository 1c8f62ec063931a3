#!/usr/bin/env bash
# Installs what is missing, builds the Linux library (plain and under the
# sanitizers) and the Windows DLL, and runs every test; then runs each
# further stage in scripts/test.d/ in name order.  Fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
export WINEDEBUG=-all

for preset in linux sanitize windows; do
  echo "=== $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

shopt -s nullglob
for stage in scripts/test.d/*.sh; do
  echo "=== $stage ==="
  bash "$stage"
done
