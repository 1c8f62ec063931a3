#!/usr/bin/env python3
"""Writes the small recordings the host library's tests read, byte for byte
the same on every run (a seeded generator of its own, no randomness of the
platform):

- pursuit-gaps-us.tsv: 500 Hz with time stamps in microseconds from
  123,456,789,000, a target moving as a 1 Hz sine of 10 units and the eye
  following it (gain 0.9, 0.3 rad behind, noise), the eye's x missing
  (empty cells) in three gaps;
- trials-monocular.asc, trials-binocular.asc: a tracker's text export of two
  trials (TRIALID T1, T2) at 100 Hz, each two cycles of a 1 Hz pursuit in
  pixels on a screen of 1280 x 1024 (DISPLAY_COORDS), a blink of the left
  eye and a lost sample (".") in the first trial;
- decimal-comma.csv: a byte-order mark, a comment line, semicolons and
  decimal commas, a quoted header cell, time in seconds at 250 Hz, and a
  validity column whose valid value is 0.

    python3 make_recordings.py [DIRECTORY]
"""

import math
import pathlib
import sys


class Draws:
    """A linear congruential generator: uniform draws in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (6364136223846793005 * self.state + 1442695040888963407) % 2**64
        return (self.state >> 11) / 2**52 - 1.0


def pursuit_gaps(draws):
    lines = ["time\tx\ty\ttarget\tvalid"]
    gaps = [(300, 340), (760, 800), (1210, 1260)]
    for i in range(1601):
        t = 123456789000 + 2000 * i
        seconds = i / 500.0
        target = 10.0 * math.sin(2 * math.pi * seconds)
        x = 9.0 * math.sin(2 * math.pi * seconds - 0.3) + 0.2 * draws.next()
        y = 0.5 + 0.1 * draws.next()
        missing = any(a <= i < b for a, b in gaps)
        lines.append(f"{t}\t{'' if missing else f'{x:.3f}'}\t{y:.3f}\t{target:.3f}\t1")
    return "\n".join(lines) + "\n"


def tracker_export(draws, binocular):
    eyes = "LEFT\tRIGHT" if binocular else "LEFT"
    text = "** CONVERTED FROM test.edf\n** SOURCE: a tracker\n**\n\nMSG\t900 DISPLAY_COORDS 0 0 1279 1023\n"
    for trial, name in enumerate(("T1", "T2")):
        begin = 1000 + 3000 * trial
        text += f"MSG\t{begin - 1} TRIALID {name}\n"
        text += f"START\t{begin} \t{eyes}\tSAMPLES\tEVENTS\nPRESCALER\t1\n"
        text += f"SAMPLES\tGAZE\t{eyes}\tRATE\t100.00\tTRACKING\tCR\tFILTER\t2\n"
        for i in range(201):
            t = begin + 10 * i
            if trial == 0 and i == 60:
                text += f"SBLINK L {t}\n"
            if trial == 0 and i == 66:
                text += "EBLINK L 1600\t1650\t60\n"
            line = str(t)
            for eye in range(2 if binocular else 1):
                phase = 2 * math.pi * i / 100.0 + 0.2 * trial + 0.1 * eye
                x = 640 + 200 * math.sin(phase) + 3 * draws.next()
                y = 512 + 80 * math.cos(phase) + 3 * draws.next()
                lost = trial == 0 and i == 130 and eye == 0
                line += "\t   .\t   .\t    0.0" if lost else f"\t{x:.1f}\t{y:.1f}\t 812.0"
            text += line + ("\t....." if binocular else "\t...") + "\n"
            if trial == 0 and i == 100:
                text += f"MSG\t{t} target moves\nSFIX L   2000\n"
        text += f"END\t{begin + 2001} \tSAMPLES\tEVENTS\tRES\t 47.75\t 45.92\n"
    return text


def decimal_comma(draws):
    lines = ["\ufeff# recorded at 250 Hz", 'time;x;"y position";val']
    for i in range(501):
        seconds = i / 250.0
        x = 4.0 * math.sin(2 * math.pi * seconds + 0.7) + 1.5 + 0.05 * draws.next()
        y = 2.0 * math.cos(2 * math.pi * seconds) + 0.05 * draws.next()
        valid = 1 if 200 <= i < 220 else 0
        cell = "NaN" if i == 333 else f"{x:.4f}".replace(".", ",")
        lines.append(f"{seconds:.3f};{cell};{y:.4f};{valid}".replace(".", ","))
    return "\r\n".join(lines) + "\r\n"


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent)
    draws = Draws(20240611)
    files = {
        "pursuit-gaps-us.tsv": pursuit_gaps(draws),
        "trials-monocular.asc": tracker_export(draws, False),
        "trials-binocular.asc": tracker_export(draws, True),
        "decimal-comma.csv": decimal_comma(draws),
    }
    for name, text in files.items():
        (folder / name).write_bytes(text.encode("utf-8"))


if __name__ == "__main__":
    main()
