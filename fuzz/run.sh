#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`) and runs each for a bounded time,
# several at once; fails when any target reports a finding (a crash, a
# sanitizer report, a broken rule of the harness, a leak or an input that
# runs past the timeout).
#
#   bash fuzz/run.sh [seconds per target] [routine ...]
#
# Seconds default to $FUZZ_SECONDS or 25; routines to all eleven; targets run
# $FUZZ_JOBS at a time (default: the number of processors).  Each target
# starts from its committed seeds (fuzz/seeds/ROUTINE) and the corpus it
# built in earlier runs (build/fuzz/corpus/ROUTINE); findings are written to
# build/fuzz/artifacts/, logs to build/fuzz/logs/, and a table of executions
# and seconds per target to build/fuzz/report.txt.  The exit status is 1
# when any target reported a finding.
#
# For the script's own test (fuzz/run_test.sh): FUZZ_TARGETS names a
# directory of ready fuzz_ROUTINE programs (nothing is built then),
# FUZZ_SEEDS another directory of seeds and FUZZ_OUT another output
# directory.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-25}}
shift || true
routines=("$@")
if [ ${#routines[@]} -eq 0 ]; then
  routines=(SumByteArry CorrCoefficient_Lib CrossCorrelate Filter_Lib CalcVelocity_Lib CONVOLVE
            TranslateEye_Lib RotateEye_Lib TranslateRotateEye_Lib FitToSineCycle FitToSine2CosCycle)
fi
jobs=${FUZZ_JOBS:-$(nproc)}

out=${FUZZ_OUT:-build/fuzz}
seeds=${FUZZ_SEEDS:-fuzz/seeds}
targets=${FUZZ_TARGETS:-}
if [ -z "$targets" ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)"
  targets=build/fuzz/fuzz
fi

mkdir -p "$out/logs" "$out/artifacts"
# Every input makes two calls (two caller floating-point states), so a
# timeout of 30 s gives each call 15 s.  The largest passes the fit targets
# reach (FitToSine2CosCycle's, with a phase estimate near 1.3e5 on samples
# whose phases all tie and an acceptance fraction that accepts every fit)
# take 2 to 3 s in a plain build and several times that under the fuzz
# build's sanitizers and comparison tracing.
options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1)

run_one() {
  local routine=$1 started ended status
  mkdir -p "$out/corpus/$routine"
  started=$(date +%s%N)
  set +e
  "$targets/fuzz_$routine" "${options[@]}" -artifact_prefix="$out/artifacts/$routine-" \
    "$out/corpus/$routine" "$seeds/$routine" >"$out/logs/$routine.log" 2>&1
  status=$?
  set -e
  ended=$(date +%s%N)
  echo "$status $(((ended - started) / 1000000))" >"$out/logs/$routine.status"
}

echo "fuzzing ${#routines[@]} targets for $seconds s each, $jobs at a time"
for routine in "${routines[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$routine" &
done
wait

# The table goes to the report first and is shown from there: a pipe into
# tee would run the loop in a subshell, and what it learns would be lost.
failed=0
{
  printf '%-24s %6s %12s %10s  %s\n' target seconds executions 'exec/s' result
  for routine in "${routines[@]}"; do
    read -r status milliseconds <"$out/logs/$routine.status"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$routine.log" | tail -1)
    runs=${runs:-0}
    if [ "$status" -eq 0 ]; then result=clean; else result="FINDING (exit $status, see $out/logs/$routine.log)"; failed=1; fi
    printf '%-24s %4d.%01d %12s %10s  %s\n' "$routine" $((milliseconds / 1000)) $((milliseconds % 1000 / 100)) \
      "$runs" $((runs * 1000 / (milliseconds > 0 ? milliseconds : 1))) "$result"
  done
} >"$out/report.txt"
cat "$out/report.txt"

if [ "$failed" -ne 0 ]; then
  for routine in "${routines[@]}"; do
    read -r status _ <"$out/logs/$routine.status"
    [ "$status" -eq 0 ] || { echo "--- $routine"; grep -E -A12 'ERROR|==tavix-fuzz==|runtime error|ALARM' "$out/logs/$routine.log" | head -40; }
  done
  exit 1
fi
