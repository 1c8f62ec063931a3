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


def write_catch_up_pursuit(path, seed):
    """Ten cycles of a 0.4 Hz target of 10 deg at 500 Hz, pursued at a smooth
    gain of 0.7 and kept on it by four catch-up saccades of 1.8 deg (30 ms)
    a cycle, where the target moves fast; noise of 0.02 deg.  Returns the
    saccades' first and last samples."""
    rng = np.random.default_rng(seed)
    rate, frequency = 500, 0.4
    n = int(10 / frequency * rate) + 1
    t = np.arange(n) / rate
    target = 10 * np.sin(2 * math.pi * frequency * t)
    x = 0.7 * target
    made = []
    for cycle in range(10):
        for turn in (0.4, math.pi - 0.5, math.pi + 0.4, 2 * math.pi - 0.5):
            onset = int(round(((2 * math.pi * cycle + turn) / (2 * math.pi * frequency) - 0.015) * rate))
            part = np.clip((np.arange(n) - onset) / 15, 0, 1)
            x += (1.8 if math.cos(turn) > 0 else -1.8) * (1 - np.cos(math.pi * part)) / 2
            made.append((onset, onset + 15))
    x += rng.normal(0, 0.02, n)
    y = rng.normal(0, 0.02, n)
    with open(path, "w") as f:
        f.write("time\tx\ty\ttarget\n")
        for k in range(n):
            f.write(f"{2 * k}\t{x[k]:.6f}\t{y[k]:.6f}\t{target[k]:.6f}\n")
    return made


def least_squares_amplitude(v, t, frequency):
    """The amplitude of offset + a sin + b cos at `frequency` fitted to the
    finite v, and the RMS of its residuals."""
    keep = np.isfinite(v)
    w = 2 * math.pi * frequency * t[keep]
    design = np.column_stack([np.sin(w), np.cos(w), np.ones_like(w)])
    coefficients, *_ = np.linalg.lstsq(design, v[keep], rcond=None)
    residual = v[keep] - design @ coefficients
    return math.hypot(*coefficients[:2]), math.sqrt(residual @ residual / (keep.sum() - 3)), keep.sum()


def test_a_desaccaded_study_gives_the_smooth_gain_of_every_cycle(tmp_path, seed):
    made = write_catch_up_pursuit(tmp_path / "pursuit.tsv", seed)
    table = tavix.fit_cycles_of_file(tmp_path / "pursuit.tsv", frequency=0.4, valid=None, target="target",
                                     desaccade=True, drop_far=False)
    assert list(table.columns[-3:]) == ["saccade_samples", "velocity_gain", "velocity_phase_lag"]
    frame = tavix.read_recording(tmp_path / "pursuit.tsv", valid=None)
    x, target, t = (frame[c].to_numpy() for c in ("x", "target", "time"))
    away = np.ones(len(x), bool)
    for onset, offset in made:
        away[max(0, onset - 13):offset + 14] = False

    def difference(p):
        v = np.full(len(p), np.nan)
        v[1:-1] = (p[2:] - p[:-2]) / ((t[2:] - t[:-2]) / 1000)
        return np.where(away, v, np.nan)

    eye, goal = difference(x), difference(target)
    for row in table.itertuples():
        part = slice(row.start, row.end + 1)
        e, sigma, count = least_squares_amplitude(eye[part], t[part] / 1000, 0.4)
        g, _, _ = least_squares_amplitude(goal[part], t[part] / 1000, 0.4)
        noise = sigma * math.sqrt(2 / count) / g
        print(f"cycle {row.cycle}: position gain {row.gain:.4f}, velocity gain {row.velocity_gain:.4f}, "
              f"by differences {e / g:.4f} (+- {noise:.4f})")
        assert abs(row.velocity_gain - e / g) < 4 * noise
        assert abs(row.velocity_gain - 0.7) < 4 * noise
        assert row.gain > 0.85
        assert 4 * 28 <= row.saccade_samples <= 4 * 38


def test_the_tools_desaccaded_study_to_the_bit(tmp_path, seed):
    write_catch_up_pursuit(tmp_path / "pursuit.tsv", seed)
    args = ["fit", "--frequency", "0.4", "--valid-column", "none", "--target", "target", "--desaccade", "25",
            "--lambda", "5", "pursuit.tsv"]
    run = subprocess.run([the_tool(), *args], capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    written = pd.read_csv(io.StringIO(run.stdout), sep="\t", keep_default_na=False, float_precision="round_trip")
    table = tavix.fit_cycles_of_file(tmp_path / "pursuit.tsv", frequency=0.4, valid=None, target="target",
                                     desaccade=25, lambda_=5)
    assert list(table.columns[1:]) == list(written.columns)
    assert table.saccade_samples.tolist() == written.saccade_samples.tolist()
    for column in ("gain", "velocity_gain", "velocity_phase_lag"):
        cells = written[column].replace("", np.nan).astype(np.float64)
        assert bits(table[column]) == bits(cells)


def test_a_manifests_desaccade_column_to_the_bit(tmp_path, seed):
    write_catch_up_pursuit(tmp_path / "weak.tsv", seed)
    write_catch_up_pursuit(tmp_path / "plain.tsv", seed + 1)
    (tmp_path / "manifest.tsv").write_text("file\tsubject\tdesaccade\nweak.tsv\ts1\t25\nplain.tsv\ts2\tno\n")
    args = ["study", "manifest.tsv", "--frequency", "0.4", "--valid-column", "none", "--target", "target",
            "--table", "table.tsv", "--summary", "summary.tsv", "--output", "study.html"]
    run = subprocess.run([the_tool(), *args], capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    read = dict(sep="\t", keep_default_na=False, float_precision="round_trip")
    written = pd.read_csv(tmp_path / "table.tsv", **read)
    table = tavix.study(tmp_path / "manifest.tsv", frequency=0.4, valid_column="none", target="target")
    assert list(table.columns) == list(written.columns)
    weak = table.file.str.endswith("weak.tsv")
    assert (table.saccade_samples[weak] > 0).all() and table.velocity_gain[~weak].isna().all()
    for column in ("velocity_gain", "velocity_phase_lag", "velocity_lag_ms"):
        assert bits(table[column]) == bits(written[column].replace("", np.nan).astype(np.float64))
    summary = tavix.summarize(table)
    assert summary.velocity_gain_median.tolist()[0] == pytest.approx(0.7, abs=0.01)
    assert summary.to_csv(sep="\t", index=False) == (tmp_path / "summary.tsv").read_text()
