#!/usr/bin/env bash
# tavix on a study of 999 recordings of 26,000 samples each (one file under
# 999 names): each recording's table is written to the spool as soon as it
# and every one before it are done, so the run holds only the tables still
# waiting.  It stays within 100 MB at its peak (maximum resident set size
# from /usr/bin/time -v), and its table has every row in order.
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
for i in $(seq -w 1 999); do ln -s ../recording.tsv "$scratch/study/rec-$i.tsv"; done

log=$scratch/time.log
/usr/bin/time -v "$tavix" velocity "$scratch/study/*.tsv" --time-unit ms --output "$scratch/all.tsv" 2>"$log"
peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$log")
rows=$(($(wc -l <"$scratch/all.tsv") - 1))
first=$(sed -n 2p "$scratch/all.tsv" | cut -f1)
last=$(tail -n 1 "$scratch/all.tsv" | cut -f1)
printf 'tavix velocity on 999 recordings of %d samples: %d MB at its peak (limit %d MB), %d rows\n' \
  "$samples" $((peak / 1024)) $((limit_kb / 1024)) "$rows"
failed=0
[ "$peak" -le "$limit_kb" ] || { echo "OVER $((limit_kb / 1024)) MB"; failed=1; }
[ "$rows" -eq $((999 * samples)) ] || { echo "expected $((999 * samples)) rows"; failed=1; }
[ "$first" = "$scratch/study/rec-001.tsv" ] && [ "$last" = "$scratch/study/rec-999.tsv" ] ||
  { echo "rows out of order: first $first, last $last"; failed=1; }
rm -rf "$scratch"
[ "$failed" -eq 0 ] || { echo "study-memory stage: FAILED"; exit 1; }
echo "study-memory stage: ok"
