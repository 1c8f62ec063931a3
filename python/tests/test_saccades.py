"""tavix.saccades: the host library's detector on recordings whose
saccades the test made, and its settings by the host's parameter list."""

import io
import math
import pathlib
import subprocess

import numpy as np
import pytest
from conftest import bits, the_tool

import tavix

pd = pytest.importorskip("pandas")

# onset sample, samples, dx, dy (deg) of each saccade made; 500 Hz.
MADE = [(400, 8, 0.5, 0.0), (900, 15, 0.0, -3.0), (1500, 25, -6.0, 4.0)]
BLINK = range(1200, 1260)


def write_fixation(path, seed, pixels_per_degree=None):
    """Three seconds of fixation at 500 Hz with the saccades of MADE (raised
    cosine profiles), noise of 0.01 deg and a blink (valid 0)."""
    rng = np.random.default_rng(seed)
    n = 1500 + 500
    i = np.arange(n)
    x, y = np.zeros(n), np.zeros(n)
    for onset, samples, dx, dy in MADE:
        part = np.clip((i - onset) / samples, 0, 1)
        made = (1 - np.cos(math.pi * part)) / 2
        x += dx * made
        y += dy * made
    x += rng.normal(0, 0.01, n)
    y += rng.normal(0, 0.01, n)
    valid = np.ones(n, int)
    valid[BLINK.start:BLINK.stop] = 0
    scale, centre = (pixels_per_degree, 640) if pixels_per_degree else (1, 0)
    with open(path, "w") as f:
        f.write("time\tx\ty\tvalid\n")
        for k in range(n):
            f.write(f"{1000 + 2 * k}\t{centre + scale * x[k]:.5f}\t{centre + scale * y[k]:.5f}\t{valid[k]}\n")
    return path


@pytest.mark.parametrize("pixels", [None, 35.0])
def test_each_saccade_made_is_found_within_a_few_samples(tmp_path, seed, pixels):
    path = write_fixation(tmp_path / "fixation.tsv", seed, pixels)
    table = tavix.saccades(path, px_per_deg=pixels, screen_px=(1280, 1280) if pixels else None)
    assert list(table.columns) == ["file", "trial", "onset", "offset", "onset_time", "offset_time", "duration_ms",
                                   "amplitude", "peak_velocity", "direction"]
    assert len(table) == len(MADE)
    for (onset, samples, dx, dy), row in zip(MADE, table.itertuples()):
        assert abs(row.onset - onset) <= 3 and abs(row.offset - (onset + samples)) <= 3
        assert row.onset_time == 1000 + 2 * row.onset and row.duration_ms == 2 * (row.offset - row.onset)
        assert row.amplitude == pytest.approx(math.hypot(dx, dy), rel=0.15)
        assert row.direction == pytest.approx(math.degrees(math.atan2(dy, dx)), abs=5)
    assert table.attrs["unit"] == "deg"
    # The margin's 20 ms (10 samples) on either side of each saccade.
    marks = table.attrs["marks"]
    for row in table.itertuples():
        assert marks[row.onset - 10:row.offset + 11].all()
        assert not marks[row.onset - 11] and not marks[row.offset + 11]


def test_settings_by_the_hosts_parameter_names(tmp_path, seed):
    path = write_fixation(tmp_path / "fixation.tsv", seed)
    names = [p["name"] for p in tavix.saccade_parameters()]
    assert names == ["method", "lambda", "threshold", "min_duration", "min_gap", "break_interval", "margin"]
    fixed = tavix.saccades(path, method="velocity", threshold=100)
    # The 0.5 deg saccade peaks below 100 deg/s; the others cross it later
    # than the median-based threshold.
    assert len(fixed) == 2
    assert (fixed.onset.values > tavix.saccades(path, lambda_=6).onset.values[1:]).all()
    assert tavix.saccades(path, margin=0).attrs["marks"].sum() == sum(
        r.offset - r.onset + 1 for r in tavix.saccades(path).itertuples())
    with pytest.raises(ValueError, match="min_duration must be a whole number of samples from 1"):
        tavix.saccades(path, min_duration=0)
    with pytest.raises(ValueError, match="method must be one of median, velocity"):
        tavix.saccades(path, method="fast")
    with pytest.raises(TypeError, match="'lamda'"):
        tavix.saccades(path, lamda=5)


HOST_RECORDINGS = pathlib.Path(__file__).resolve().parents[2] / "host" / "tests" / "recordings"


@pytest.mark.parametrize("options", [{}, {"px_per_deg": 35.0, "screen_px": (1280, 1280), "method": "velocity",
                                          "threshold": 40, "min_gap": 0}])
def test_the_tools_table_to_the_bit(tmp_path, seed, options):
    write_fixation(tmp_path / "fixation.tsv", seed, options.get("px_per_deg"))
    args = [a for k, v in options.items()
            for a in (f"--{k.replace('_', '-')}", ",".join(map(str, v)) if isinstance(v, tuple) else str(v))]
    run = subprocess.run([the_tool(), "saccades", *args, "fixation.tsv"], capture_output=True, text=True,
                         cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    written = pd.read_csv(io.StringIO(run.stdout), sep="\t", keep_default_na=False, float_precision="round_trip")
    table = tavix.saccades(tmp_path / "fixation.tsv", **options)
    assert len(table) == len(written) == 3
    assert list(table.columns) == list(written.columns)
    for column in ("onset", "offset"):
        assert table[column].tolist() == written[column].tolist()
    for column in ("onset_time", "offset_time", "duration_ms"):
        doubles = [frame[column].to_numpy(np.float64).view(np.uint64).tolist() for frame in (table, written)]
        assert doubles[0] == doubles[1]
    for column in ("amplitude", "peak_velocity", "direction"):
        assert bits(table[column]) == bits(written[column])


def test_an_exports_trials_name_its_rows(seed):
    table = tavix.saccades(HOST_RECORDINGS / "trials-binocular.asc", eye="left", px_per_deg=35, method="velocity",
                           threshold=20)
    assert set(table.trial) <= {"T1", "T2"} and len(table) > 0
    thresholds = table.attrs["thresholds"]
    assert thresholds.trial.tolist() == ["T1", "T2"] and (thresholds.x == 20).all()
