"""Holds the tables `tavix study` wrote for the generated study (make_study.py)
to the truth it was made from and to an independent summary:

- every recording of the manifest has its cycles in the study table, under
  its grouping cells and frequency, every one accepted or named;
- the summary's medians and quartiles of gain and lag are those numpy forms
  here from the table's own cells (np.median, np.percentile), its counts
  those counted here;
- each condition's median gain and lag at each frequency lie within the
  noise of the truth: the recordings' noise (0.15 deg on a 10 deg sine)
  moves a cycle's gain by about 0.001 and its lag by under 0.5 ms, and the
  fits land within a few tenths of a percent of the least-squares sine, so
  a median of 16 or more cycles lies within 0.01 of the true gain and
  1.5 ms of the true lag unless a number is wrong."""

import argparse
import csv
import math
import sys

import numpy as np

GAIN_TOLERANCE, LAG_TOLERANCE_MS = 0.01, 1.5


def fail(message):
    print("check_study: " + message, file=sys.stderr)
    sys.exit(1)


def rows(path):
    with open(path, encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def close(a, b):
    return (math.isnan(a) and math.isnan(b)) or abs(a - b) <= 1e-12 * max(1.0, abs(a), abs(b))


def number(cell):
    return float(cell) if cell != "" else math.nan


def accepted(outcome):
    return outcome.endswith("accepted")


def check_summary(table, summary):
    """The summary's rows by condition (and by all) against numpy's."""
    checked = 0
    for row in summary:
        if row["by"] not in ("all", "condition"):
            continue
        cycles = [r for r in table if float(r["frequency"]) == float(row["frequency"])
                  and (row["by"] == "all" or r["condition"] == row["condition"])]
        kept = [r for r in cycles if accepted(r["outcome"]) and r["gain"] != ""]
        if int(row["cycles"]) != len(cycles) or int(row["accepted"]) != sum(accepted(r["outcome"]) for r in cycles):
            fail(f"counts of {row['by']} {row.get('condition', '')} {row['frequency']} Hz differ from the table")
        # The table's cells are float32 numbers; the summary forms its
        # statistics in double from those floats.
        single = lambda column: [float(np.float32(r[column])) for r in kept]  # noqa: E731
        for column, values in (("gain", single("gain")), ("lag_ms", single("lag_ms")),
                               ("lag_deg", [v * 180 / math.pi for v in single("phase_lag")])):
            for statistic, value in (("_median", np.median(values)), ("_q1", np.percentile(values, 25)),
                                     ("_q3", np.percentile(values, 75))):
                if not close(number(row[column + statistic]), float(value)):
                    fail(f"{row['by']} {row.get('condition', '')} {row['frequency']} Hz: {column + statistic} "
                         f"{row[column + statistic]}, numpy gives {value}")
        checked += 1
    return checked


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("study", help="the folder make_study.py wrote")
    parser.add_argument("table")
    parser.add_argument("summary")
    a = parser.parse_args()
    manifest, truth = rows(f"{a.study}/manifest.tsv"), rows(f"{a.study}/truth.tsv")
    table, summary = rows(a.table), rows(a.summary)

    for m in manifest:
        mine = [r for r in table if r["file"] == f"{a.study}/{m['file']}" or r["file"] == m["file"]]
        if not mine or any(r["subject"] != m["subject"] or r["condition"] != m["condition"] for r in mine):
            fail(f"{m['file']}: {len(mine)} rows under its grouping cells in the study table")
        if any(float(r["frequency"]) != float(m["frequency"].rstrip("Hz")) for r in mine):
            fail(f"{m['file']}: rows of another frequency")
        if not any(r["gain"] for r in mine):
            fail(f"{m['file']}: no gain formed against its target {m['target']}")
    print(f"check_study: {len(manifest)} recordings, {len(table)} cycles in the study table")
    print(f"check_study: {check_summary(table, summary)} summary rows are numpy's of the table")
    for t in truth:
        row = [r for r in summary if r["by"] == "condition" and r["condition"] == t["condition"]
               and float(r["frequency"]) == float(t["frequency"])]
        if len(row) != 1:
            fail(f"no summary row of {t['condition']} at {t['frequency']} Hz")
        gain, lag = float(row[0]["gain_median"]), float(row[0]["lag_ms_median"])
        print(f"check_study: {t['condition']} {t['frequency']} Hz: median gain {gain:.4f} (truth {t['gain']}), "
              f"lag {lag:.2f} ms (truth {t['lag_ms']}) over {row[0]['accepted']} accepted cycles")
        if abs(gain - float(t["gain"])) > GAIN_TOLERANCE or abs(lag - float(t["lag_ms"])) > LAG_TOLERANCE_MS:
            fail(f"{t['condition']} {t['frequency']} Hz lies beyond the noise of the truth")


if __name__ == "__main__":
    main()
