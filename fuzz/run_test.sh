#!/usr/bin/env bash
# A test of fuzz/run.sh: with one target that finds nothing and one given a
# planted finding (a seed that makes it abort), the script must report
# FINDING for the second and exit non-zero; with the first alone it must
# exit 0.  The targets and the seed live in a scratch directory: nothing is
# added to the committed seeds or the corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/seeds/Planted" "$scratch/seeds/Clean"
cat >"$scratch/target.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef PLANTED
    if (size >= 7 && std::memcmp(data, "planted", 7) == 0) std::abort();
#endif
    (void)data;
    (void)size;
    return 0;
}
CPP
clang++ -g -fsanitize=fuzzer,address -o "$scratch/bin/fuzz_Clean" "$scratch/target.cpp"
clang++ -g -fsanitize=fuzzer,address -DPLANTED -o "$scratch/bin/fuzz_Planted" "$scratch/target.cpp"
printf 'planted' >"$scratch/seeds/Planted/finding"
printf 'seed' >"$scratch/seeds/Clean/seed"

run() { FUZZ_TARGETS="$scratch/bin" FUZZ_SEEDS="$scratch/seeds" FUZZ_OUT="$scratch/out" bash fuzz/run.sh 1 "$@"; }

status=0
run Clean Planted >"$scratch/with-finding.txt" 2>&1 || status=$?
cat "$scratch/with-finding.txt"
[ "$status" -ne 0 ] || { echo "FAIL: fuzz/run.sh exited 0 with a planted finding"; exit 1; }
grep -Eq '^Planted +.*FINDING' "$scratch/out/report.txt" || { echo "FAIL: the report does not name the finding"; exit 1; }
grep -Eq '^Clean +.*clean$' "$scratch/out/report.txt" || { echo "FAIL: the report does not show the clean target"; exit 1; }

status=0
run Clean >"$scratch/clean.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/clean.txt"; echo "FAIL: fuzz/run.sh exited $status with no finding"; exit 1; }
echo "fuzz/run.sh: exit $status with no finding, non-zero with a planted one: ok"
