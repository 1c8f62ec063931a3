"""Writes a generated pursuit study as researchers design one: 3 subjects x
2 conditions x 3 target frequencies, one recording each, on three kinds of
tracker (so in mixed formats), with a manifest that gives each recording
its own settings, and the truth it was made from.

The eye follows a 10 deg sine target at a known gain and lag per condition
and frequency (truth.tsv), with white noise and blinks:
  eye = gain * 10 sin(2 pi f (t - lag)) + offset + noise
  - s1: a tracker's text export (.asc) of both eyes in pixels, two trials,
    the target's position as TARGET_POS messages (held until the next),
    read with eye, screen-cm, distance-cm and target TARG1;
  - s2: microsecond stamps, x_left/x_right in degrees, no valid column
    (valid-column none), target in target_x;
  - s3: semicolons and decimal commas, a ms clock counting from 8,000,000,
    its own column names (time-column t, x-column gaze_h, target stim).
The manifest (manifest.tsv) holds file, subject, condition, frequency and
the settings each recording needs; stdout says the seed."""

import argparse
import math
import os

import numpy as np

SUBJECTS = ("s1", "s2", "s3")
CONDITIONS = ("steady", "distracted")
FREQUENCIES = (0.25, 0.5, 1.0)
# The truth: gain and lag (ms) per condition and frequency.
TRUTH = {
    ("steady", 0.25): (0.95, 20.0), ("steady", 0.5): (0.90, 30.0), ("steady", 1.0): (0.80, 45.0),
    ("distracted", 0.25): (0.85, 35.0), ("distracted", 0.5): (0.75, 50.0), ("distracted", 1.0): (0.60, 70.0),
}
AMPLITUDE, RATE, CYCLES, NOISE = 10.0, 500.0, 5, 0.15
# s1's screen: 1920 x 1080 pixels, 53.3 x 30 cm, seen from 57 cm.
SCREEN_PX, SCREEN_CM, DISTANCE_CM = (1920, 1080), (53.3, 30.0), 57.0


def pursuit(rng, frequency, gain, lag_ms, seconds, blinks):
    """Times (s from 0), eye and target (deg) and validity of one stretch."""
    n = int(round(seconds * RATE)) + 1
    t = np.arange(n) / RATE
    target = AMPLITUDE * np.sin(2 * math.pi * frequency * t)
    eye = gain * AMPLITUDE * np.sin(2 * math.pi * frequency * (t - lag_ms / 1000.0)) + rng.normal(0.3, 0.05)
    eye = eye + rng.normal(0.0, NOISE, n)
    valid = np.ones(n, dtype=int)
    for _ in range(blinks):
        start = int(rng.integers(0, n - 80))
        valid[start:start + int(rng.integers(40, 80))] = 0
    return t, eye, target, valid


def pixels(degrees, axis):
    """A position in degrees (from the screen's centre) in pixels."""
    cm = math.tan(math.radians(degrees)) * DISTANCE_CM
    return SCREEN_PX[axis] / 2 + cm * SCREEN_PX[axis] / SCREEN_CM[axis]


def tracker_export(path, rng, frequency, gain, lag_ms):
    """Two trials of the binocular export, each a whole number of cycles."""
    seconds = CYCLES / frequency / 2 + 1.0 / frequency  # three cycles each
    lines = ["** CONVERTED FROM pursuit.edf", "** SOURCE: a tracker", "**", "",
             f"MSG\t990 DISPLAY_COORDS 0 0 {SCREEN_PX[0] - 1} {SCREEN_PX[1] - 1}"]
    begin = 1000
    for trial in ("T1", "T2"):
        t, eye, target, valid = pursuit(rng, frequency, gain, lag_ms, seconds, 1)
        lines += [f"MSG\t{begin - 1} TRIALID {trial}",
                  f"START\t{begin} \tLEFT\tRIGHT\tSAMPLES\tEVENTS", "PRESCALER\t1",
                  f"SAMPLES\tGAZE\tLEFT\tRIGHT\tRATE\t{RATE:.2f}\tTRACKING\tCR\tFILTER\t2"]
        for i in range(t.size):
            stamp = begin + int(round(1000 * t[i]))
            lines.append(f"MSG\t{stamp} !V TARGET_POS TARG1 ({pixels(target[i], 0):.2f}, {pixels(0.0, 1):.2f}) 1 0")
            left = f"{pixels(eye[i], 0):.2f}\t{pixels(0.1, 1):.2f}\t 812.0" if valid[i] else "   .\t   .\t    0.0"
            right = f"{pixels(eye[i] + 0.5, 0):.2f}\t{pixels(0.1, 1):.2f}\t 799.0"
            lines.append(f"{stamp}\t{left}\t{right}\t.....")
        lines.append(f"END\t{begin + int(round(1000 * t[-1])) + 1} \tSAMPLES\tEVENTS\tRES\t 47.75\t 45.92")
        begin += int(round(1000 * t[-1])) + 3000  # a pause between the trials
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return {"eye": "left", "screen-cm": f"{SCREEN_CM[0]},{SCREEN_CM[1]}", "distance-cm": f"{DISTANCE_CM:g}",
            "target": "TARG1"}


def microsecond_tsv(path, rng, frequency, gain, lag_ms):
    t, eye, target, valid = pursuit(rng, frequency, gain, lag_ms, CYCLES / frequency, 2)
    with open(path, "w") as out:
        out.write("time\tx_left\ty_left\tx_right\ty_right\ttarget_x\n")
        for i in range(t.size):
            left = f"{eye[i]:.4f}" if valid[i] else "NaN"
            out.write(f"{1_700_000_000_000 + int(round(1e6 * t[i]))}\t{left}\t0.1000\t{eye[i] - 0.4:.4f}\t0.1000"
                      f"\t{target[i]:.4f}\n")
    return {"eye": "left", "valid-column": "none", "target": "target_x"}


def decimal_comma_csv(path, rng, frequency, gain, lag_ms):
    t, eye, target, valid = pursuit(rng, frequency, gain, lag_ms, CYCLES / frequency, 2)
    with open(path, "w") as out:
        out.write("t;gaze_h;stim;ok\n")
        for i in range(t.size):
            cells = (f"{8_000_000 + 1000 * t[i]:.1f}", f"{eye[i]:.4f}", f"{target[i]:.4f}", str(valid[i]))
            out.write(";".join(c.replace(".", ",") for c in cells) + "\n")
    return {"time-column": "t", "x-column": "gaze_h", "valid-column": "ok", "target": "stim"}


WRITERS = {"s1": (tracker_export, "asc"), "s2": (microsecond_tsv, "tsv"), "s3": (decimal_comma_csv, "csv")}
SETTINGS = ("frequency", "target", "eye", "time-column", "x-column", "valid-column", "screen-cm", "distance-cm")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--seed", type=int, default=int(os.environ.get("TAVIX_TEST_SEED", "35")))
    a = parser.parse_args()
    print(f"[ seed     ] TAVIX_TEST_SEED={a.seed}")
    rng = np.random.default_rng(a.seed)
    os.makedirs(os.path.join(a.directory, "recordings"), exist_ok=True)
    rows = []
    for subject in SUBJECTS:
        for condition in CONDITIONS:
            for frequency in FREQUENCIES:
                gain, lag = TRUTH[(condition, frequency)]
                write, extension = WRITERS[subject]
                name = f"recordings/{subject}-{condition}-{frequency:g}hz.{extension}"
                settings = write(os.path.join(a.directory, name), rng, frequency, gain, lag)
                settings["frequency"] = f"{frequency:g}Hz"
                rows.append([name, subject, condition] + [settings.get(s, "") for s in SETTINGS])
    with open(os.path.join(a.directory, "manifest.tsv"), "w") as out:
        out.write("\t".join(("file", "subject", "condition") + SETTINGS) + "\n")
        out.writelines("\t".join(r) + "\n" for r in rows)
    with open(os.path.join(a.directory, "truth.tsv"), "w") as out:
        out.write("condition\tfrequency\tgain\tlag_ms\n")
        out.writelines(f"{c}\t{f:g}\t{g}\t{l}\n" for (c, f), (g, l) in TRUTH.items())


if __name__ == "__main__":
    main()
