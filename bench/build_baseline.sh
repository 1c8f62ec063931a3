#!/usr/bin/env bash
# Builds the Linux library of a named commit, for the benchmarks' side-by-side
# comparisons (TAVIX_BASELINE_LIBRARY):
#
#   bench/build_baseline.sh COMMIT [DIR]
#
# The commit's tree is taken with `git archive` into DIR (default: a new
# scratch directory), so the work tree, its index and its branches are left
# as they are; the library is built there as the commit's own CMake files
# build it in a release build with debug information, the linux preset's
# build type.  The last line printed is the path of its libTavix_Lib.so:
#
#   export TAVIX_BASELINE_LIBRARY=$(bench/build_baseline.sh f979c32 | tail -1)
#   build/linux/bench/bench_sinefit --benchmark_filter=PerCycle
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 COMMIT [DIR]" >&2
  exit 2
fi
commit=$1
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
if ! hash=$(git -C "$repo" rev-parse --verify --quiet "$commit^{commit}"); then
  echo "$0: $commit: not a commit of $repo" >&2
  exit 2
fi
dir=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tavix-baseline-${hash:0:7}-XXXXXX")}
mkdir -p "$dir/source"
git -C "$repo" archive --format=tar "$hash" | tar -x -C "$dir/source"
cmake -S "$dir/source" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVIX_BUILD_TESTS=OFF -DTAVIX_BUILD_BENCH=OFF -DTAVIX_BUILD_TOOLS=OFF >"$dir/configure.log"
cmake --build "$dir/build" --target Tavix_Lib -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" >"$dir/build.log"
library=$dir/build/src/libTavix_Lib.so
if [[ ! -e $library ]]; then
  echo "$0: $hash: no $library (see $dir/build.log)" >&2
  exit 1
fi
echo "baseline of $hash built in $dir" >&2
echo "$library"
