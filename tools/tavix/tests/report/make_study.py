"""Writes a generated study: recordings of an eye pursuing a 1 Hz sine
target (time in ms, x and target in deg, a valid column), each with its
own gain, lag, offset and noise.  With --faults the second recording has a
blink and a cycle without a valid sample, and the third a cycle of noise
with no pursuit in it (a fit the acceptance test rejects)."""

import argparse
import os

import numpy as np


def recording(k, seconds, rate, faults, rng):
    n = int(seconds * rate) + 1
    t = np.arange(n) * (1000.0 / rate)
    phase = 2 * np.pi * t / 1000.0
    target = 10.0 * np.sin(phase)
    gain, lag = 0.85 + 0.01 * (k % 10), 0.05 + 0.004 * (k % 25)
    x = gain * 10.0 * np.sin(phase - lag) + 0.2 * (k % 7) + rng.normal(0.0, 0.3, n)
    valid = np.ones(n, dtype=int)
    period = int(rate)  # samples per cycle at 1 Hz
    if faults and k == 1:
        valid[int(2.4 * period):int(2.6 * period)] = 0  # a blink
        valid[4 * period:5 * period + 1] = 0  # a whole cycle
        x[valid == 0] = 0.0
    if faults and k == 2:
        stretch = slice(2 * period, 3 * period + 1)
        x[stretch] = rng.normal(0.0, 2.0, x[stretch].size)
    return t, x, target, valid


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--count", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--rate", type=float, default=500.0)
    parser.add_argument("--faults", action="store_true")
    parser.add_argument("--seed", type=int, default=int(os.environ.get("TAVIX_TEST_SEED", "28")))
    a = parser.parse_args()
    print(f"[ seed ] TAVIX_TEST_SEED={a.seed}")
    rng = np.random.default_rng(a.seed)
    os.makedirs(a.directory, exist_ok=True)
    for k in range(a.count):
        t, x, target, valid = recording(k, a.seconds, a.rate, a.faults, rng)
        with open(os.path.join(a.directory, f"rec-{k + 1:03d}.tsv"), "w") as out:
            out.write("time\tx\ttarget\tvalid\n")
            for row in zip(t, x, target, valid):
                out.write("%.1f\t%.4f\t%.4f\t%d\n" % row)


if __name__ == "__main__":
    main()
