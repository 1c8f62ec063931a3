"""Opens a page of `tavix report` in headless Chromium and holds it to the
study table `tavix fit --frequency` wrote for the same recordings: no
console error, the summary's numbers as the table has them (counted and
taken here from the table's own cells), every recording with its
thumbnail, the table and its download equal to the fit's, and a
screenshot that is not blank (kept where --screenshot says)."""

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
    position: (s.querySelector('svg.thumbnail path.position') || {getAttribute: () => ''}).getAttribute('d').length,
    fits: s.querySelectorAll('svg.thumbnail path.fit').length,
    strips: s.querySelectorAll('svg.strip').length,
    rejectedMarks: s.querySelectorAll('svg.strip path.rejected').length / s.querySelectorAll('svg.strip').length})),
  rows: [...document.querySelectorAll('table.cycles tbody tr')].filter(r => r.querySelector('td'))
          .map(r => [...r.querySelectorAll('td')].map(c => c.textContent)),
  download: document.querySelector('a#download').getAttribute('href'),
  scripts: document.scripts.length,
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("table", help="the study table of tavix fit --frequency (several recordings)")
    parser.add_argument("--screenshot")
    parser.add_argument("--load-limit", type=float, default=0, help="ms the page may take to load (0: none)")
    a = parser.parse_args()

    table_text = open(a.table, encoding="utf-8").read()
    table = list(csv.DictReader(table_text.splitlines(), delimiter="\t"))
    files = list(dict.fromkeys(r["file"] for r in table))

    with browser.Browser() as b:
        b.open(a.page)
        errors = b.errors()
        dom = json.loads(b.evaluate(DOM))
        shot = b.screenshot() if a.screenshot else None
    if errors:
        fail("the console said:\n  " + "\n  ".join(errors))
    if dom["scripts"]:
        fail(f"the page holds {dom['scripts']} scripts")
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
    quantities = ("gain", "phase_lag") if "gain" in table[0] else ("amplitude", "phase")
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
    for r in dom["recordings"]:
        rejected = sum(k["rejected"] for t, k in zip(table, kinds) if t["file"] == r["name"])
        if r["thumbnails"] != 1 or r["position"] < 100 or r["fits"] < 1 or r["strips"] != 2:
            fail(f"{r['name']}: thumbnail or strips missing: {r}")
        if r["rejectedMarks"] != rejected:
            fail(f"{r['name']}: {r['rejectedMarks']} rejected cycles marked, the table has {rejected}")
    cells = [[v for k, v in r.items() if k != "file"] for r in table]
    if dom["rows"] != cells:
        fail("the page's table differs from the fit's")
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
