#!/usr/bin/env bash
# tavix on a generated recording of 5,000,000 samples (about 160 MB): the
# reader streams the file and holds only the columns a command uses, as
# floats; a table of every sample is kept in a temporary file until it is
# written, and a plot keeps only the points it draws.  Every command that
# reads a recording runs on the whole of it (fit and fit2 as one cycle of
# all 5,000,000 samples, a study and its page of every 1 Hz cycle) and
# stays within 300 MB at its peak (maximum resident set size from
# /usr/bin/time -v); each peak is printed.
# Needs the linux preset's build (scripts/test.sh builds it first).
set -euo pipefail
cd "$(dirname "$0")/../.."

tavix=build/linux/tools/tavix/tavix
[ -x "$tavix" ] || { echo "$tavix is missing: run the linux preset first (scripts/test.sh does)"; exit 1; }
limit_kb=$((300 * 1024))
scratch=build/large-recording
mkdir -p "$scratch"
recording=$scratch/rec-5m.tsv
samples=5000000

if [ ! -s "$recording" ] || [ "$(wc -l <"$recording")" -ne $((samples + 1)) ]; then
  echo "--- writing $recording ($samples samples at 500 Hz)"
  awk -v n=$samples 'BEGIN {
    print "time\tx\ty\tvalid\ttarget"
    for (i = 0; i < n; i++) {
      t = 2 * i; s = sin(t * 0.00628318530718)
      printf "%d\t%.4f\t%.4f\t%d\t%.4f\n", t, 5 * s + 0.01 * (i % 7), -0.3 + 0.002 * (i % 11), (i % 97 == 0) ? 0 : 1, 5 * s
    }
  }' >"$recording"
fi

failed=0
measure() {  # measure COMMAND ARGS...
  local log=$scratch/time.log status=0
  /usr/bin/time -v "$tavix" "$@" >/dev/null 2>"$log" || status=$?
  local peak seconds
  peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$log")
  seconds=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")
  local verdict=ok
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    verdict="FAILED (exit $status)"; failed=1
    grep -v '^[[:space:]]' "$log" | head -3
  elif [ "$peak" -gt "$limit_kb" ]; then
    verdict="OVER $((limit_kb / 1024)) MB"; failed=1
  fi
  printf '%-100s %6d MB %9s  %s\n' "tavix $*" $((peak / 1024)) "$seconds" "$verdict"
}

echo "--- peak memory on $samples samples (limit $((limit_kb / 1024)) MB)"
measure corr "$recording"
measure sum-bytes "$recording"
measure fit "$recording"
measure fit2 "$recording"
measure fit2 "$recording" --plot "$scratch/fit.svg"
measure fit "$recording" --frequency 1Hz --target target
measure report "$recording" --frequency 1Hz --target target --output "$scratch/study.html"
measure xcorr "$recording" --a target --b x --max-lag 50
measure velocity "$recording"
measure velocity "$recording" --speed
measure velocity "$recording" --plot "$scratch/velocity.svg"
measure filter "$recording" --kernel 1,2,1
measure filter "$recording" --kernel 1,2,1 --plot "$scratch/filter.svg"
measure convolve "$recording" --kernel 1,2,1
measure translate "$recording" --dx 1
measure rotate "$recording" --angle 10
[ "$failed" -eq 0 ] || { echo "large-recording stage: FAILED"; exit 1; }
echo "large-recording stage: ok"
