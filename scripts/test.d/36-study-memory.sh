#!/usr/bin/env bash
# tavix on a study of 999 recordings of 26,000 samples each (one file under
# 999 names): each recording's table is written to the spool as soon as it
# and every one before it are done, so the run holds only the tables still
# waiting, and the threads work no further than two recordings each ahead of
# the first one not yet done.  It stays within 100 MB at its peak (maximum
# resident set size from /usr/bin/time -v), also when the first recording is
# ten times as long, and its table has every row in order.
# Needs the linux preset's build (scripts/test.sh builds it first).
set -euo pipefail
cd "$(dirname "$0")/../.."

tavix=build/linux/tools/tavix/tavix
[ -x "$tavix" ] || { echo "$tavix is missing: run the linux preset first (scripts/test.sh does)"; exit 1; }
limit_kb=$((100 * 1024))
scratch=build/study-memory
rm -rf "$scratch"
mkdir -p "$scratch/study"
samples=26000
awk -v n=$samples 'BEGIN {
  print "time\tx\ty\tvalid"
  for (i = 0; i < n; i++) printf "%d\t%.4f\t%.4f\t%d\n", 2 * i, 5 * sin(i * 0.0125), 0.001 * (i % 13), (i % 97 == 0) ? 0 : 1
}' >"$scratch/recording.tsv"
for i in $(seq -w 2 999); do ln -s ../recording.tsv "$scratch/study/rec-$i.tsv"; done

# One run over the study, its first recording given as $1 with $2 samples;
# checks the peak, the row count and the order.
failed=0
check_run() {
  local first_path=$1 first_samples=$2 what=$3 log=$scratch/time.log
  /usr/bin/time -v "$tavix" velocity "$first_path" "$scratch/study/*.tsv" --time-unit ms \
    --output "$scratch/all.tsv" 2>"$log"
  local peak rows first last
  peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$log")
  rows=$(($(wc -l <"$scratch/all.tsv") - 1))
  first=$(sed -n 2p "$scratch/all.tsv" | cut -f1)
  last=$(tail -n 1 "$scratch/all.tsv" | cut -f1)
  printf 'tavix velocity on 999 recordings of %d samples, %s: %d MB at its peak (limit %d MB), %d rows\n' \
    "$samples" "$what" $((peak / 1024)) $((limit_kb / 1024)) "$rows"
  [ "$peak" -le "$limit_kb" ] || { echo "OVER $((limit_kb / 1024)) MB"; failed=1; }
  local expected=$((998 * samples + first_samples))
  [ "$rows" -eq "$expected" ] || { echo "expected $expected rows"; failed=1; }
  [ "$first" = "$first_path" ] && [ "$last" = "$scratch/study/rec-999.tsv" ] ||
    { echo "rows out of order: first $first, last $last"; failed=1; }
}
ln -s recording.tsv "$scratch/first.tsv"
check_run "$scratch/first.tsv" "$samples" "each the same"
# A first recording ten times as long holds up the writing of every table
# after it: the others must not all be worked out and held meanwhile.
for _ in $(seq 10); do tail -n +2 "$scratch/recording.tsv"; done |
  awk -v step=$((2 * samples)) 'BEGIN { print "time\tx\ty\tvalid" } { $1 = $1 + step * int((NR - 1) / '"$samples"'); print }' OFS='\t' \
    >"$scratch/long.tsv"
check_run "$scratch/long.tsv" $((10 * samples)) "the first ten times as long"
rm -rf "$scratch"
[ "$failed" -eq 0 ] || { echo "study-memory stage: FAILED"; exit 1; }
echo "study-memory stage: ok"
