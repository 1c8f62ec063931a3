#!/usr/bin/env bash
# tavix study on a generated study (tools/tavix/tests/study/make_study.py):
# 3 subjects x 2 conditions x 3 target frequencies in three formats (a
# tracker's export of both eyes in pixels with two trials and TARGET_POS
# messages, microsecond stamps without a valid column, semicolons with
# decimal commas and a ms clock from 8,000,000), one manifest giving each
# recording its own settings.  The summary must be numpy's of the study
# table, each condition's medians within the noise of the truth
# (check_study.py), and tavix.exe must write the same page, table and
# summary under wine, byte for byte.  The files stay in build/study for the
# browser stage and as artefacts.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
tavix=$root/build/linux/tools/tavix/tavix
tavix_exe=$root/build/windows/tavix.exe
python=/usr/bin/python3
for program in "$tavix" "$tavix_exe"; do
  [ -e "$program" ] || { echo "$program is missing: run the linux and windows presets first (scripts/test.sh does)"; exit 1; }
done
out=$root/build/study
rm -rf "$out"
mkdir -p "$out"
cd "$out"
"$python" "$root/tools/tavix/tests/study/make_study.py" .
"$tavix" study manifest.tsv --summary summary.tsv --table table.tsv --output study.html 2> stderr.txt ||
  { cat stderr.txt; echo "tavix study failed"; exit 1; }
"$python" "$root/tools/tavix/tests/study/check_study.py" . table.tsv summary.tsv
WINEDEBUG=-all wine "$tavix_exe" study manifest.tsv --summary summary-windows.tsv --table table-windows.tsv \
  --output study-windows.html 2> stderr-windows.txt || { cat stderr-windows.txt; echo "tavix.exe study failed"; exit 1; }
for f in study.html:study-windows.html table.tsv:table-windows.tsv summary.tsv:summary-windows.tsv; do
  cmp "${f%%:*}" "${f##*:}" || { echo "tavix.exe wrote another ${f%%:*}"; exit 1; }
done
echo "study stage: ok"
