#!/usr/bin/env bash
# tavix report in a real browser: a generated study of three recordings (one
# with a blink and a cycle without a valid sample, one with a cycle the fit
# rejects) as one page, opened in headless Chromium (Debian's chromium,
# scripts/deps.d/report.txt) and held to the table `tavix fit --frequency`
# writes for it (tools/tavix/tests/report/check_report.py).  The screenshot
# stays in build/report/ as an artefact.  tavix.exe must write the same page
# under wine, byte for byte, and a study of 100 recordings of 60 s at 500 Hz
# must give a page under 5 MB, by tavix report and as a study by group.  The
# sample recording's page is drawn too, and
# pages drawn from the study table: in any order of the recordings, refused
# for a recording given twice, missing or not in the table, and with
# values of 1e17 and -1e308.  Then the page of the study stage's generated
# study (build/study, scripts/test.d/55-study.sh): its plots against
# frequency held to the summary, its table sorted and filtered, its policy
# still refusing a network image.  And a desaccaded study's page: the
# velocity gain beside the position gain, the saccades on the thumbnails.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
tavix=$root/build/linux/tools/tavix/tavix
tavix_exe=$root/build/windows/tavix.exe
python=/usr/bin/python3
checks=$root/tools/tavix/tests/report
for program in "$tavix" "$tavix_exe"; do
  [ -e "$program" ] || { echo "$program is missing: run the linux and windows presets first (scripts/test.sh does)"; exit 1; }
done
out=$root/build/report
rm -rf "$out"
mkdir -p "$out/study" "$out/large"

# Exit status 3: the cycle without a valid sample is said on standard error.
expect_no_result() {
  local status=0
  "$@" 2> "$out/stderr.txt" || status=$?
  [ "$status" -eq 3 ] || { cat "$out/stderr.txt"; echo "expected exit status 3, not $status: $*"; exit 1; }
}

cd "$out/study"
"$python" "$checks/make_study.py" . --faults
study=(rec-001.tsv rec-002.tsv rec-003.tsv --frequency 1Hz --target target)
expect_no_result "$tavix" report "${study[@]}" --output study.html
expect_no_result "$tavix" fit "${study[@]}" --output study.tsv
"$python" "$checks/check_report.py" study.html study.tsv --screenshot "$out/study.png"

# The page drawn from that table: each recording given draws the rows its
# file column names, whatever their order (the same page byte for byte);
# one given twice, one the table holds but not given, or one it does not
# hold, is refused with its name, and no page is written.
"$tavix" report --table study.tsv rec-001.tsv rec-002.tsv rec-003.tsv --output drawn.html 2> /dev/null
"$tavix" report --table study.tsv rec-003.tsv rec-001.tsv rec-002.tsv --output swapped.html 2> /dev/null
cmp drawn.html swapped.html || { echo "recordings given in another order drew another page"; exit 1; }
"$python" "$checks/check_report.py" drawn.html study.tsv
expect_refused() {  # expect_refused MESSAGE RECORDING...
  local message=$1 status=0
  shift
  "$tavix" report --table study.tsv "$@" --output refused-page.html 2> "$out/stderr.txt" || status=$?
  if [ "$status" -ne 2 ] || [ -e refused-page.html ] || ! grep -qF "$message" "$out/stderr.txt"; then
    cat "$out/stderr.txt"; echo "expected \"$message\", exit status 2 and no page, not $status: $*"; exit 1
  fi
}
expect_refused "rec-001.tsv is given twice" rec-001.tsv rec-002.tsv rec-001.tsv rec-003.tsv
expect_refused "holds the rows of rec-003.tsv, not given" rec-002.tsv rec-001.tsv
cp rec-001.tsv rec-004.tsv
expect_refused "holds no rows of rec-004.tsv" rec-001.tsv rec-002.tsv rec-003.tsv rec-004.tsv
rm rec-004.tsv

# Any finite number draws: an accepted cycle of amplitude 1e17 and one of
# gain -1e308 give a page without a console error, held to its table.
"$python" - study.tsv far.tsv <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8"), delimiter="\t"))
header = rows[0]
accepted = [r for r in rows[1:] if r[header.index("outcome")].endswith("accepted")]
accepted[1][header.index("amplitude")] = "1e+17"
accepted[-2][header.index("gain")] = "-1e+308"
with open(sys.argv[2], "w", encoding="utf-8", newline="") as out:
    out.writelines("\t".join(r) + "\n" for r in rows)
PY
"$tavix" report --table far.tsv rec-001.tsv rec-002.tsv rec-003.tsv --output far.html 2> /dev/null
"$python" "$checks/check_report.py" far.html far.tsv --screenshot "$out/far.png"

# The check hears the console: a page that loads from elsewhere fails it.
sed 's|<body>|<body><img src="http://example.invalid/x.png">|' study.html > refused.html
if "$python" "$checks/check_report.py" refused.html study.tsv 2> "$out/refused.txt"; then
  echo "the browser check passed a page that loads an image from the network"; exit 1
fi
grep -q "Content Security Policy" "$out/refused.txt"

# The same page from tavix.exe (same relative paths, so every byte alike).
WINEDEBUG=-all expect_no_result wine "$tavix_exe" report "${study[@]}" --output study-windows.html
cmp study.html study-windows.html || { echo "tavix.exe wrote another page"; diff study.html study-windows.html | head; exit 1; }

# The sample recording's page, whose top is the README's picture
# (tools/tavix/sample/report-top.png is a copy of demo-top.png).
cd "$root"
sample=(tools/tavix/sample/pursuit-1hz-500hz.tsv --frequency 1Hz --target target)
"$tavix" report "${sample[@]}" --output "$out/demo.html" 2> /dev/null
"$tavix" fit "${sample[@]}" --output "$out/demo.tsv" 2> /dev/null
sed -i '1s/^cycle/file\tcycle/; 2,$s|^|tools/tavix/sample/pursuit-1hz-500hz.tsv\t|' "$out/demo.tsv"
"$python" "$checks/check_report.py" "$out/demo.html" "$out/demo.tsv" --screenshot "$out/demo-top.png"

# The generated study by group and frequency (written by the study stage).
cd "$root/build/study"
"$python" "$checks/check_report.py" study.html table.tsv --summary summary.tsv --screenshot "$out/study-by-frequency.png"
sed 's|<body>|<body><img src="http://example.invalid/x.png">|' study.html > refused.html
if "$python" "$checks/check_report.py" refused.html table.tsv 2> "$out/refused.txt"; then
  echo "the browser check passed a study page that loads an image from the network"; exit 1
fi
grep -q "Content Security Policy" "$out/refused.txt"
rm refused.html

# A desaccaded study (the weak pursuer of the saccade tests, smooth gain
# 0.7 kept on its target by catch-up saccades, beside a pursuit at 0.95
# without them): the velocity gain beside the position gain in the table,
# the summary, the plots and each recording's strips, the saccades shaded
# on its thumbnails; each velocity gain median within 0.01 of the truth.
mkdir -p "$out/desaccaded"
cd "$out/desaccaded"
writer=$root/build/linux/host/saccades/tests/write_saccade_recording
"$writer" catch-up-pursuit catch-up.tsv catch-up-truth.tsv
"$writer" pursuit-without-saccades steady.tsv steady-truth.tsv
printf 'file\tcondition\ncatch-up.tsv\tweak\nsteady.tsv\tsteady\n' > manifest.tsv
"$tavix" study manifest.tsv --frequency 0.4Hz --target target --desaccade --keep-far --lines condition \
  --table table.tsv --summary summary.tsv --output study.html 2> /dev/null
"$python" "$checks/check_report.py" study.html table.tsv --summary summary.tsv --screenshot "$out/desaccaded.png"
"$python" - summary.tsv <<'PY'
import csv, sys
rows = {r["condition"]: r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"), delimiter="\t")
        if r["by"] == "condition"}
for condition, truth in (("weak", 0.7), ("steady", 0.95)):
    median = float(rows[condition]["velocity_gain_median"])
    print(f"desaccaded study: {condition}: position gain {float(rows[condition]['gain_median']):.4f}, "
          f"velocity gain {median:.4f} (truth {truth})")
    if abs(median - truth) > 0.01:
        sys.exit(f"the {condition} pursuit's velocity gain {median} is not {truth}")
PY

cd "$out/large"
"$python" "$checks/make_study.py" . --count 100 --seconds 60 > /dev/null
"$tavix" report rec-*.tsv --frequency 1Hz --target target --output study.html 2> /dev/null
"$tavix" fit rec-*.tsv --frequency 1Hz --target target --output study.tsv 2> /dev/null
size=$(stat -c %s study.html)
echo "a study of 100 recordings of 60 s at 500 Hz: a page of $size bytes"
[ "$size" -lt 5000000 ] || { echo "the page is 5 MB or more"; exit 1; }
"$python" "$checks/check_report.py" study.html study.tsv
# The same recordings as a study of ten subjects in two conditions: its
# page holds the plots by frequency, the grouping columns and each
# recording's settings besides.
{
  printf 'file\tsubject\tcondition\n'
  k=0
  for f in rec-*.tsv; do
    k=$((k + 1))
    printf '%s\ts%d\t%s\n' "$f" $((k % 10)) "$([ $((k % 2)) = 0 ] && echo steady || echo distracted)"
  done
} > manifest.tsv
"$tavix" study manifest.tsv --frequency 1Hz --target target --output by-group.html 2> /dev/null
size=$(stat -c %s by-group.html)
echo "the same as a study by group: a page of $size bytes"
[ "$size" -lt 5000000 ] || { echo "the study page is 5 MB or more"; exit 1; }
rm -f rec-*.tsv
echo "report stage: ok"
