#!/usr/bin/env bash
# Fuzzing, threads and memory faults.
#  0. The fuzz script's own test: a planted finding makes it fail.
#  1. Every fuzz target (fuzz/, preset `fuzz`: Clang, libFuzzer, ASan+UBSan)
#     for a bounded time, $FUZZ_SECONDS each (default 25), as many at once
#     as there are processors; any finding fails the stage.
#  2. The thread test under ThreadSanitizer (preset `tsan`).
# The allocation-failure test (tests/allocation_test.cpp) runs with the
# linux and sanitize presets.
set -euo pipefail
cd "$(dirname "$0")/../.."

started=$(date +%s)
bash fuzz/run_test.sh
bash fuzz/run.sh "${FUZZ_SECONDS:-25}"

echo "=== tsan ==="
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan

echo "stage 40 took $(($(date +%s) - started)) s"
