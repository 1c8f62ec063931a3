"""Opens a page of `tavix report` or `tavix study` in headless Chromium and
holds it to the study table written for the same recordings (by `tavix
fit --frequency`, or `tavix study --table`): no console error, one inline
script and no other, the summary's numbers as the table has them (counted
and taken here from the table's own cells), every recording with its
thumbnails, the table and its download equal to the table given, the
table sorted by a column when its header is clicked and filtered by the
words typed, and a screenshot that is not blank (kept where --screenshot
says).  With --summary (the summary `tavix study --summary` wrote), every
point of the plots against frequency is the summary's number."""

import argparse
import csv
import json
import math
import struct
import sys
import urllib.parse
import zlib

import numpy as np

import browser

DOM = """JSON.stringify({
  data: Object.fromEntries([...document.querySelectorAll('#summary data')].map(d => [d.id, d.value])),
  recordings: [...document.querySelectorAll('section.recording')].map(s => ({
    name: s.querySelector('h3').textContent,
    thumbnails: s.querySelectorAll('svg.thumbnail').length,
    hovers: s.querySelectorAll('svg.strip circle title').length,
    position: (s.querySelector('svg.thumbnail path.position') || {getAttribute: () => ''}).getAttribute('d').length,
    fits: s.querySelectorAll('svg.thumbnail path.fit').length,
    strips: s.querySelectorAll('svg.strip').length,
    stripTitles: [...s.querySelectorAll('svg.strip')].map(g => g.querySelector('text').textContent),
    velocityPoints: [...s.querySelectorAll('svg.strip')].filter(g => g.querySelector('text').textContent
      .startsWith('velocity gain')).map(g => g.querySelectorAll('circle title').length)[0] || 0,
    saccadeBands: s.querySelectorAll('svg.thumbnail rect.saccade').length,
    rejectedMarks: s.querySelectorAll('svg.strip path.rejected').length / s.querySelectorAll('svg.strip').length})),
  rows: [...document.querySelectorAll('table.cycles tbody tr')].map(r => [...r.querySelectorAll('td')].map(c => c.textContent)),
  download: document.querySelector('a#download').getAttribute('href'),
  scripts: document.scripts.length,
  scriptSources: [...document.scripts].filter(s => s.src).length,
  header: [...document.querySelectorAll('table.cycles thead th')].map(h => h.textContent),
  lines: (document.querySelector('#by-frequency') || {dataset: {}}).dataset.lines,
  points: (document.querySelector('#by-frequency') || {dataset: {}}).dataset.points,
  plotted: Object.fromEntries(['gain', 'lag-ms', 'lag-deg', 'velocity-gain', 'velocity-lag-ms'].map(q => [q,
    [...document.querySelectorAll('#' + q + '-plot circle')].map(c => ({kind: c.getAttribute('class'),
      line: c.dataset.line, point: c.dataset.point, frequency: c.dataset.frequency, value: c.dataset.value,
      q1: c.dataset.q1, q3: c.dataset.q3}))])),
  ids: [...document.querySelectorAll('[id]')].map(e => e.id),
  load: performance.getEntriesByType('navigation')[0].loadEventEnd
})"""


def fail(message):
    print("check_report: " + message, file=sys.stderr)
    sys.exit(1)


def kind(outcome):
    """The table's outcome words judged here on their own."""
    return {"no valid": outcome == "no valid samples",
            "rejected": outcome.endswith("rejected") or outcome.startswith("rejected"),
            "accepted": outcome.endswith("accepted"),
            "repeating": outcome.startswith("search repeats"),
            "timed out": outcome.startswith("timed out")}


def png_pixels(png):
    """The RGB(A) rows of an 8-bit, non-interlaced PNG as Chromium writes it."""
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is not a PNG")
    at, idat, header = 8, b"", None
    while at < len(png):
        length, name = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if name == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif name == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        fail(f"unexpected PNG layout {header}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind_, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind_ == 1:
                line[i] = (line[i] + left) & 255
            elif kind_ == 2:
                line[i] = (line[i] + up) & 255
            elif kind_ == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind_ == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(height, width, channels)[:, :, :3]


def close(a, b):
    return (math.isnan(a) and math.isnan(b)) or abs(a - b) <= 1e-12 * max(1.0, abs(a), abs(b))


def sort_and_filter(b, header):
    """The rows' valid cells after a click on that column's header, and the
    rows shown once "rejected" is typed into the filter."""
    column = header.index("valid")
    cells = f"[...document.querySelectorAll('table.cycles tbody tr')].filter(r => !r.hidden).map(r => r.cells[{column}].textContent)"
    b.evaluate(f"document.querySelectorAll('table.cycles thead th')[{column}].click()")
    sorted_rows = json.loads(b.evaluate(f"JSON.stringify({cells})"))
    b.evaluate("(f => {f.value = 'rejected'; f.dispatchEvent(new Event('input'));})(document.getElementById('filter'))")
    shown = json.loads(b.evaluate("JSON.stringify([...document.querySelectorAll('table.cycles tbody tr')]"
                                  ".filter(r => !r.hidden).map(r => r.textContent))"))
    b.evaluate("(f => {f.value = ''; f.dispatchEvent(new Event('input'));})(document.getElementById('filter'))")
    return sorted_rows, shown


def check_plots(dom, summary_path):
    """Every median and point of the plots against frequency is a number of
    the summary: the row of its line's (and point's) value and frequency."""
    summary = list(csv.DictReader(open(summary_path, encoding="utf-8"), delimiter="\t"))
    lines, points = dom["lines"] or "", dom["points"] or ""
    names = [k for k in summary[0] if k not in ("by", "frequency") and not k[0].isdigit()]
    pair = "+".join(n for n in names if n in (lines, points))
    statistic = {"gain": "gain", "lag-ms": "lag_ms", "lag-deg": "lag_deg", "velocity-gain": "velocity_gain",
                 "velocity-lag-ms": "velocity_lag_ms"}
    drawn = 0
    for plot, circles in dom["plotted"].items():
        for c in circles:
            median = c["kind"] == "median"
            by = (lines or "all") if median else (pair if lines else points)
            row = [r for r in summary if r["by"] == by and float(r["frequency"]) == float(c["frequency"])
                   and (not lines or r[lines] == c["line"]) and (median or r[points] == c["point"])]
            if len(row) != 1:
                fail(f"{plot}: a point of no summary row: {c}")
            quantity = statistic[plot]
            for key, column in (("value", "_median"), ("q1", "_q1"), ("q3", "_q3")):
                if (median or key == "value") and float(c[key]) != float(row[0][quantity + column]):
                    fail(f"{plot}: {c} is not the summary's {quantity + column} {row[0][quantity + column]}")
            drawn += 1
    wanted = sum(1 for r in summary if r["by"] == (lines or "all") and r["gain_median"])
    if len([c for c in dom["plotted"]["gain"] if c["kind"] == "median"]) != wanted:
        fail(f"the gain plot draws {len(dom['plotted']['gain'])} medians, the summary has {wanted}")
    # A desaccaded study's velocity gain is plotted beside the gain.
    velocity = sum(1 for r in summary if r["by"] == (lines or "all") and r.get("velocity_gain_median"))
    if len([c for c in dom["plotted"]["velocity-gain"] if c["kind"] == "median"]) != velocity:
        fail(f"the velocity gain plot draws {len(dom['plotted']['velocity-gain'])} medians, the summary has {velocity}")
    return drawn


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("table", help="the study table of tavix fit --frequency (several recordings)")
    parser.add_argument("--screenshot")
    parser.add_argument("--summary", help="the summary of tavix study --summary: the plots against frequency")
    parser.add_argument("--load-limit", type=float, default=0, help="ms the page may take to load (0: none)")
    a = parser.parse_args()

    table_text = open(a.table, encoding="utf-8").read()
    table = list(csv.DictReader(table_text.splitlines(), delimiter="\t"))
    files = list(dict.fromkeys(r["file"] for r in table))

    with browser.Browser() as b:
        b.open(a.page)
        dom = json.loads(b.evaluate(DOM))
        sorted_rows, filtered = sort_and_filter(b, list(table[0].keys()))
        errors = b.errors()
        shot = b.screenshot() if a.screenshot else None
    if errors:
        fail("the console said:\n  " + "\n  ".join(errors))
    if dom["scripts"] != 1 or dom["scriptSources"]:
        fail(f"the page holds {dom['scripts']} scripts, {dom['scriptSources']} of them from a file")
    repeated = sorted({i for i in dom["ids"] if dom["ids"].count(i) > 1})
    if repeated:
        fail(f"ids given twice: {repeated}")

    kinds = [kind(r["outcome"]) for r in table]
    counts = {"recordings": len(files), "cycles": len(table), "accepted": sum(k["accepted"] for k in kinds),
              "rejected": sum(k["rejected"] for k in kinds), "no-valid": sum(k["no valid"] for k in kinds),
              "repeating": sum(k["repeating"] for k in kinds), "timed-out": sum(k["timed out"] for k in kinds)}
    if "far" in table[0]:
        counts["far"] = sum(r["far"] == "1" for r in table)
    for name, n in counts.items():
        if dom["data"].get(name) != str(n):
            fail(f"summary {name}: the page says {dom['data'].get(name)}, the table {n}")
    # A study table has its gain columns always: they are the page's once a
    # cell holds a gain.
    against_target = "gain" in table[0] and ("lag_ms" not in table[0] or any(r["gain"] for r in table))
    quantities = ("gain", "phase_lag") if against_target else ("amplitude", "phase")
    for column in quantities:
        # Far cycles stay out of the medians (the pages checked keep none).
        values = np.array([float(r[column]) for r, k in zip(table, kinds)
                           if k["accepted"] and r.get("far") != "1" and r[column] != ""])
        expected = {"median": np.median(values), "lower": np.percentile(values, 25), "upper": np.percentile(values, 75)}
        for which, value in expected.items():
            shown = float(dom["data"].get(f"{column}-{which}", "nan") or "nan")
            if not close(shown, float(value)):
                fail(f"summary {column} {which}: the page says {shown}, the table gives {value}")

    if [r["name"] for r in dom["recordings"]] != files:
        fail(f"recordings {[r['name'] for r in dom['recordings']]}, the table has {files}")
    # A desaccaded study: the velocity gain's strip beside the gain's, a
    # point a cycle where it was formed, and the saccades shaded on the
    # thumbnails.
    desaccaded = "velocity_gain" in table[0]
    for r in dom["recordings"]:
        rejected = sum(k["rejected"] for t, k in zip(table, kinds) if t["file"] == r["name"])
        strips = 3 if desaccaded else 2
        if r["thumbnails"] < 1 or r["position"] < 100 or r["fits"] < 1 or r["strips"] != strips or r["hovers"] < 1:
            fail(f"{r['name']}: thumbnail or strips missing: {r}")
        if desaccaded:
            formed = sum(1 for t in table if t["file"] == r["name"] and t["velocity_gain"])
            if r["stripTitles"][:2] != ["gain per cycle", "velocity gain per cycle"] or r["velocityPoints"] != formed:
                fail(f"{r['name']}: the velocity gain is not beside the gain, a point a cycle ({formed}): {r}")
            taken = sum(int(t["saccade_samples"] or 0) for t in table if t["file"] == r["name"])
            if (r["saccadeBands"] > 0) != (taken > 0):
                fail(f"{r['name']}: {r['saccadeBands']} saccades shaded on its thumbnails, {taken} samples taken")
        if r["rejectedMarks"] != rejected:
            fail(f"{r['name']}: {r['rejectedMarks']} rejected cycles marked, the table has {rejected}")
    cells = [list(r.values()) for r in table]
    if dom["rows"] != cells or dom["header"] != list(table[0].keys()):
        fail("the page's table differs from the fit's")
    order = [float(v) for v in sorted_rows]
    if order != sorted(order) or len(order) != len(table):
        fail(f"a click on the valid column's header did not sort the rows by it: {sorted_rows[:12]}")
    rejected = [r for r in table if "rejected" in "".join(r.values()).lower()]
    if len(filtered) != len(rejected):
        fail(f"the filter \"rejected\" shows {len(filtered)} rows, the table holds {len(rejected)} such")
    if a.summary:
        print(f"check_report: {check_plots(dom, a.summary)} points of the plots against frequency are the summary's")
    prefix = "data:text/tab-separated-values;charset=utf-8,"
    if not dom["download"].startswith(prefix) or urllib.parse.unquote(dom["download"][len(prefix):]) != table_text:
        fail("the download is not the fit's table")
    print(f"check_report: {a.page}: {len(files)} recordings, {len(table)} cycles as the table has them; "
          f"loaded in {dom['load']:.0f} ms")
    if a.load_limit and dom["load"] > a.load_limit:
        fail(f"the page took {dom['load']:.0f} ms to load (limit {a.load_limit:.0f} ms)")

    if shot is not None:
        with open(a.screenshot, "wb") as out:
            out.write(shot)
        pixels = png_pixels(shot)
        background = pixels[0, 0]
        inked = np.any(pixels != background, axis=2).mean()
        colours = len(np.unique(pixels.reshape(-1, 3)[::97], axis=0))
        if inked < 0.02 or colours < 8:
            fail(f"the screenshot looks blank: {inked:.1%} of it inked, {colours} colours")
        print(f"check_report: screenshot {a.screenshot}: {inked:.0%} inked, {colours} colours")


if __name__ == "__main__":
    main()
