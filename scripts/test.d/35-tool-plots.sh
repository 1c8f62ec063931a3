#!/usr/bin/env bash
# tavix's plots at scale: a generated recording of 5 million samples (a
# 500 Hz pursuit of 10,000 s with blinks and a spike) plotted by velocity;
# the SVG must stay under 1 MB and render with rsvg-convert.
set -euo pipefail
cd "$(dirname "$0")/../.."
tavix=build/linux/tools/tavix/tavix
[ -x "$tavix" ] || { echo "$tavix is missing: run the linux preset first (scripts/test.sh does)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk 'BEGIN {
  print "time\tx\tvalid"
  for (i = 0; i < 5000000; i++) {
    x = 8 * sin(i * 0.012566); if (i == 3333333) x = 400
    printf "%d\t%.4f\t%d\n", 2 * i, x, (i % 250000 < 100) ? 0 : 1
  }
}' > "$work/long.tsv"

"$tavix" velocity "$work/long.tsv" --output "$work/velocity.tsv" --plot "$work/velocity.svg"
size=$(stat -c %s "$work/velocity.svg")
echo "velocity plot of 5,000,000 samples: $size bytes"
[ "$size" -lt 1000000 ] || { echo "the plot is not thinned: $size bytes"; exit 1; }
xmllint --noout "$work/velocity.svg"
timeout 120 rsvg-convert -o "$work/velocity.png" "$work/velocity.svg"
[ -s "$work/velocity.png" ] || { echo "the plot did not render"; exit 1; }
echo "tool plots stage: ok"
