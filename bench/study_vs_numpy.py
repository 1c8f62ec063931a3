#!/usr/bin/python3
"""A study as researchers run it: tavix against numpy's least squares.

    bench/study_vs_numpy.py TAVIX [--recordings N] [--cores K] [--dir DIR]

Writes N recordings (default 1,000) of 60 s at 500 Hz (a 1 Hz pursuit of
gain 0.9 with noise, drift and a blink a second), each as a tab-separated
file (time, x, valid) and as a .npy pair of its x and valid columns, then
times, on the same K cores (default 8, by taskset):

  - `TAVIX fit DIR/*.tsv --frequency 1Hz --output study.tsv`: every whole
    cycle of every recording fitted by FitToSineCycle, with tavix's
    reading, estimates, lsq_ratio and table;
  - numpy: the least squares sine on [1, sin, cos] of every cycle (the same
    cycles: 500 samples and the boundary sample, the valid ones), in K
    processes, each loading its recordings' .npy files;
  - the same numpy fits on the recordings as tavix reads them, each .tsv
    read by pandas.read_csv.

Prints the wall time of each and the ratios.  The recordings are written
once and kept in DIR (default a scratch directory) for further runs.
"""

import argparse
import multiprocessing
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

RATE, SECONDS, PERIOD = 500, 60, 500


def write_recordings(directory, count):
    rng = np.random.default_rng(20270104)
    t = np.arange(SECONDS * RATE) / RATE
    for k in range(count):
        tsv = directory / f"rec-{k:04d}.tsv"
        if tsv.exists():
            continue
        x = 0.9 * 10 * np.sin(2 * np.pi * t + 0.2) + 0.3 * rng.standard_normal(t.size) + 0.5 * np.sin(0.05 * t)
        valid = np.ones(t.size, dtype=np.uint8)
        for start in range(int(rng.integers(0, RATE)), t.size, RATE):
            valid[start:start + 40] = 0
        np.save(directory / f"rec-{k:04d}.x.npy", x.astype(np.float32))
        np.save(directory / f"rec-{k:04d}.valid.npy", valid)
        with open(tsv, "w") as out:
            out.write("time\tx\tvalid\n")
            out.write("\n".join(f"{a:.3f}\t{b:.4f}\t{c}" for a, b, c in zip(t, x, valid)))
            out.write("\n")


def fit_columns(x, valid):
    x = x.astype(np.float64)
    cycles = (x.size - 1) // PERIOD
    angle = 2 * np.pi * np.arange(PERIOD + 1) / PERIOD
    basis = np.stack([np.ones_like(angle), np.sin(angle), np.cos(angle)], axis=1)
    out = np.empty((cycles, 3))
    for c in range(cycles):
        first = c * PERIOD
        keep = valid[first:first + PERIOD + 1]
        out[c] = np.linalg.lstsq(basis[keep], x[first:first + PERIOD + 1][keep], rcond=None)[0]
    return cycles


def fit_recording(stem):
    return fit_columns(np.load(f"{stem}.x.npy"), np.load(f"{stem}.valid.npy") > 0)


def fit_table(stem):
    import pandas
    table = pandas.read_csv(f"{stem}.tsv", sep="\t", usecols=["x", "valid"], dtype={"x": np.float32})
    return fit_columns(table["x"].to_numpy(), table["valid"].to_numpy() > 0)


def numpy_study(fit, stems, cores):
    os.sched_setaffinity(0, set(range(cores)))
    with multiprocessing.Pool(cores) as pool:
        return sum(pool.map(fit, stems, chunksize=max(1, len(stems) // (4 * cores))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tavix")
    parser.add_argument("--recordings", type=int, default=1000)
    parser.add_argument("--cores", type=int, default=8)
    parser.add_argument("--dir", type=pathlib.Path)
    args = parser.parse_args()
    directory = args.dir or pathlib.Path(tempfile.mkdtemp(prefix="tavix-study-"))
    directory.mkdir(parents=True, exist_ok=True)
    write_recordings(directory, args.recordings)
    names = sorted(directory.glob("rec-*.tsv"))[:args.recordings]
    cores = ",".join(str(c) for c in range(args.cores))

    start = time.perf_counter()
    subprocess.run(["taskset", "-c", cores, args.tavix, "fit", *map(str, names), "--frequency", "1Hz",
                    "--output", str(directory / "study.tsv")], check=True, stderr=subprocess.DEVNULL)
    tavix_seconds = time.perf_counter() - start
    rows = sum(1 for _ in open(directory / "study.tsv")) - 1

    stems = [str(n)[:-4] for n in names]
    start = time.perf_counter()
    cycles = numpy_study(fit_recording, stems, args.cores)
    numpy_seconds = time.perf_counter() - start
    start = time.perf_counter()
    table_cycles = numpy_study(fit_table, stems, args.cores)
    table_seconds = time.perf_counter() - start

    print(f"{len(names)} recordings of {SECONDS} s at {RATE} Hz on {args.cores} cores ({directory})")
    print(f"tavix fit --frequency 1Hz: {rows} cycles in {tavix_seconds:.2f} s wall")
    print(f"numpy least squares on [1, sin, cos], {args.cores} processes: {cycles} cycles in {numpy_seconds:.2f} s wall")
    print(f"numpy / tavix: {numpy_seconds / tavix_seconds:.2f}")
    print(f"the same from the .tsv files (pandas.read_csv): {table_cycles} cycles in {table_seconds:.2f} s wall")
    print(f"numpy from .tsv / tavix: {table_seconds / tavix_seconds:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
