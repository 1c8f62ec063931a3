#!/usr/bin/env python3
"""Holds the README's table of the evaluation's speed-ups to their one list.

    check_speed_ups.py SOURCE_DIR

The list is src/sinefit/speed_ups.h, one X(switch, file, what) row each.
The README's table under "The evaluation of a pass" must name every switch
in exactly one row (in backticks, in its first column) and nothing else,
and that row's file (its last column) must be the list's; every file must
exist in src/sinefit/pass/.  Prints every mismatch and exits 1 if there was
one.
"""

import pathlib
import re
import sys

ROW = re.compile(r'^\s*X\((\w+), "([^"]+)", "[^"]*"\)', re.MULTILINE)
TABLE_HEADER = "| bound (switch in `PassOptions`) |"


def main():
    root = pathlib.Path(sys.argv[1])
    listed = dict(ROW.findall((root / "src" / "sinefit" / "speed_ups.h").read_text()))
    failures = []
    if not listed:
        failures.append("src/sinefit/speed_ups.h: no X(switch, file, what) rows")
    for switch, file in listed.items():
        if not (root / "src" / "sinefit" / "pass" / file).is_file():
            failures.append(f"speed_ups.h: {switch}: no file src/sinefit/pass/{file}")

    lines = (root / "README.md").read_text().splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith(TABLE_HEADER)]
    if len(starts) != 1:
        failures.append(f"README.md: {len(starts)} tables headed {TABLE_HEADER!r}, not one")
        starts = starts[:1]
    named = {}
    for line in lines[starts[0] + 2:] if starts else []:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        files = re.findall(r"`([^`]+)`", cells[-1])
        for switch in re.findall(r"`(\w+)`", cells[0]):
            if switch in named:
                failures.append(f"README.md: {switch} in two rows")
            named[switch] = files
    for switch in sorted(set(listed) | set(named)):
        if switch not in named:
            failures.append(f"README.md: the table lacks {switch} ({listed[switch]})")
        elif switch not in listed:
            failures.append(f"README.md: the table names {switch}, which speed_ups.h does not list")
        elif named[switch] != [listed[switch]]:
            failures.append(f"README.md: {switch} is in {', '.join(named[switch]) or 'no file'}, "
                            f"speed_ups.h says {listed[switch]}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
