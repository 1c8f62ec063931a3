"""Pursuit recordings whose truth is known, the eye following a 0.4 Hz
target with gain 0.9 and a lag of 30 ms, marred as recordings are (a target
in pixels, blinks, rows the tracker dropped, a flat stretch, two trials in
one export): the binding's numbers against closed forms formed here (numpy's
least squares at the stamps, differences in double, the arctangent of the
screen's geometry), and the tool's tables of the same files, to the bit.
The same table of cases runs in the tool's tests."""

import dataclasses
import math
import subprocess

import numpy as np
import pytest
from conftest import bits, the_tool

import tavix

pd = pytest.importorskip("pandas")

FREQUENCY, GAIN, LAG, PHASE = 0.4, 0.9, 0.030, 0.3
INTERVAL = 2.0  # ms: 500 Hz
PERIOD = int(1000 / FREQUENCY / INTERVAL)  # samples
# The screen: 1280 x 1024 pixels, 40 x 32 cm, 60 cm from the eye.
CENTRE_X, CM_PER_PIXEL, DISTANCE = 640.0, 40.0 / 1280, 60.0
SCREEN = {"screen_px": (1280, 1024), "screen_cm": (40, 32), "distance_cm": 60}
SCREEN_OPTIONS = ["--screen-px", "1280,1024", "--screen-cm", "40,32", "--distance-cm", "60"]


def pixels_of(degrees):
    return CENTRE_X + DISTANCE * np.tan(np.radians(degrees)) / CM_PER_PIXEL


def degrees_of(pixels):
    return np.degrees(np.arctan2((np.asarray(pixels, np.float64) - CENTRE_X) * CM_PER_PIXEL, DISTANCE))


@dataclasses.dataclass(frozen=True)
class Pursuit:
    first: float          # ms
    cycles: int
    pixels: bool = False  # positions and target written in pixels
    blinks: tuple = ()    # (first, end) spans of invalid samples, their cells 0
    dropped: tuple = ()   # a (first, end) span of rows missing from the file
    flat: tuple = ()      # a (first, end) span where the eye is held at 2 degrees
    two_trials: bool = False  # a tracker's export, its second trial on from the grid's middle

    def rows(self, seed):
        """time (ms), x and target as written (float32), x and target in degrees, valid, place on the grid."""
        rng = np.random.default_rng(seed)
        grid = np.arange(self.cycles * PERIOD + 1)
        seconds = grid * INTERVAL / 1000
        eye = 0.5 + GAIN * 10 * np.sin(2 * np.pi * FREQUENCY * (seconds - LAG) + PHASE)
        eye += rng.uniform(-0.05, 0.05, grid.size)
        if self.flat:
            eye[slice(*self.flat)] = 2.0
        valid = np.ones(grid.size, np.uint8)
        for span in self.blinks:
            valid[slice(*span)] = 0
        target = 10 * np.sin(2 * np.pi * FREQUENCY * seconds + PHASE)
        to_file = pixels_of if self.pixels else (lambda v: v)
        x = np.where(valid == 1, to_file(eye), 0).astype(np.float32)
        target = to_file(target).astype(np.float32)
        keep = np.ones(grid.size, bool)
        if self.dropped:
            keep[slice(*self.dropped)] = False
        to_degrees = degrees_of if self.pixels else (lambda v: v.astype(np.float64))
        return dict(time=self.first + grid[keep] * INTERVAL, x=x[keep], target=target[keep],
                    x_degrees=to_degrees(x[keep]), target_degrees=to_degrees(target[keep]),
                    valid=valid[keep], grid=grid[keep])

    def write(self, path, seed):
        r = self.rows(seed)
        if self.two_trials:
            return self._write_export(path, r)
        with open(path, "w") as out:
            out.write("time\tx\tvalid\ttarget\n")
            for t, x, v, g in zip(r["time"].tolist(), r["x"].tolist(), r["valid"].tolist(), r["target"].tolist()):
                out.write(f"{t!r}\t{x!r}\t{v}\t{g!r}\n")
        return r

    def _write_export(self, path, r):
        # One eye in two trials, the second starting one sampling interval
        # after the first ends, a blink lost to the tracker ("." cells).
        middle = int(np.searchsorted(r["grid"], r["grid"][-1] // 2 + 1)) - 1
        r["trial_start"] = middle
        with open(path, "w") as out:
            out.write("** CONVERTED FROM test.edf\n**\nMSG\t100 DISPLAY_COORDS 0 0 1279 1023\n")
            for trial, (first, end) in enumerate([(0, middle), (middle, r["time"].size)]):
                begin = int(r["time"][first])
                out.write(f"MSG\t{begin - 1} TRIALID T{trial + 1}\nSTART\t{begin} \tLEFT\tSAMPLES\tEVENTS\n"
                          "SAMPLES\tGAZE\tLEFT\tRATE\t500.00\tTRACKING\tCR\tFILTER\t2\n")
                for i in range(first, end):
                    stamp = int(r["time"][i])
                    out.write(f"{stamp}\t{float(r['x'][i])!r}\t512.0\t800.0\t...\n" if r["valid"][i]
                              else f"{stamp}\t   .\t   .\t    0.0\t...\n")
                out.write(f"END\t{int(r['time'][end - 1]) + 1} \tSAMPLES\tEVENTS\tRES\t40\t40\n")
        return r


STUDIES = {
    "ms from 8e6": Pursuit(8e6, 4),
    "target in pixels": Pursuit(0.0, 3, pixels=True),
    "dropped rows": Pursuit(0.0, 4, dropped=(1500, 1560)),
    "flat stretch": Pursuit(0.0, 3, flat=(1250, 2500)),
    "blinks": Pursuit(0.0, 4, blinks=((300, 420), (1400, 1480), (2900, 3010))),
}
VELOCITIES = {**STUDIES, "two trials of a tracker export": Pursuit(1000.0, 2, pixels=True, blinks=((400, 460),),
                                                                     two_trials=True)}


def least_squares(values, r, rows, start):
    """The least-squares sine offset + amplitude sin(2 pi f (t - start) + phase) over the valid rows."""
    rows = rows[r["valid"][rows] == 1]
    angle = 2 * np.pi * FREQUENCY * (r["time"][rows] - start) / 1000
    design = np.column_stack([np.sin(angle), np.cos(angle), np.ones_like(angle)])
    (a_cos, a_sin, offset), *_ = np.linalg.lstsq(design, values[rows], rcond=None)
    return math.hypot(a_cos, a_sin), math.atan2(a_sin, a_cos), offset


def lies_off(row, amplitude, phase, offset):
    """Any parameter of the fit misses the least-squares sine's by more than
    1% of the amplitude (the phase counted along the sine); the clean cycles
    here miss by under 0.1%."""
    miss = max(abs(row.amplitude - amplitude), amplitude * abs(math.remainder(row.phase - phase, 2 * math.pi)),
               abs(row.offset - offset))
    return miss > 0.01 * amplitude


def tool_table(arguments):
    run = subprocess.run([the_tool(), *arguments], capture_output=True, text=True, check=True)
    return pd.read_csv(pd.io.common.StringIO(run.stdout), sep="\t", keep_default_na=False, dtype=str)


def assert_equal_to_the_bit(tool, ours):
    assert list(tool.columns) == list(ours.columns)
    for column in ours.columns:
        if ours[column].dtype == np.float64:
            assert bits([float(v) if v else math.nan for v in tool[column]]) == bits(ours[column]), column
        else:
            assert tool[column].tolist() == ours[column].astype(str).tolist(), column


@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
@pytest.mark.parametrize("case", STUDIES.values(), ids=STUDIES.keys())
def test_a_study_keeps_the_cycles_that_give_the_truth(tmp_path, case, seed):
    # Each cycle is the rows stamped within its period (its missing rows
    # counted); lsq_* is the least squares on its valid samples at their
    # stamps; far marks exactly the fits that lie off; every cycle the table
    # keeps gives gain 0.9 and lag 30 ms within the noise, the others no gain.
    path = tmp_path / "rec.tsv"
    r = case.write(path, seed)
    degrees = SCREEN if case.pixels else {}
    table = tavix.fit_cycles_of_file(path, frequency=FREQUENCY, target="target", **degrees)
    assert len(table) == case.cycles
    period_ms = 1000 / FREQUENCY
    kept = off = 0
    for row in table.itertuples():
        start = case.first + (row.cycle - 1) * period_ms
        rows = np.flatnonzero((r["time"] >= start) & (r["time"] <= start + period_ms))
        assert (row.start, row.end, row.missing) == (rows[0], rows[-1], PERIOD + 1 - rows.size), row
        if case.flat and case.flat[0] <= r["grid"][rows[0]] + 1 < case.flat[1]:
            assert "rejected" in row.outcome and math.isnan(row.gain), row
            continue
        amplitude, phase, offset = least_squares(r["x_degrees"], r, rows, start)
        target_amplitude, target_phase, _ = least_squares(r["target_degrees"], r, rows, start)
        assert row.lsq_amplitude == pytest.approx(amplitude, rel=1e-5)
        assert abs(math.remainder(row.lsq_phase - phase, 2 * math.pi)) < 1e-5
        assert row.lsq_offset == pytest.approx(offset, abs=1e-5 * amplitude)
        # The best sine recovers the truth on every cycle, marred or not.
        assert amplitude / target_amplitude == pytest.approx(GAIN, abs=2e-3)
        assert (target_phase - phase) / (2 * np.pi * FREQUENCY) == pytest.approx(LAG, abs=1e-3)
        assert row.outcome.endswith("accepted"), row
        is_off = lies_off(row, amplitude, phase, offset)
        off += is_off
        assert row.far == is_off and math.isnan(row.gain) == is_off, row
        if not is_off:
            kept += 1
            assert row.gain == pytest.approx(GAIN, abs=5e-3)
            assert row.phase_lag / (2 * np.pi * FREQUENCY) == pytest.approx(LAG, abs=2e-3)
    assert kept > 0
    # The marred cycles' legacy fits are the ones off: blinks and dropped rows.
    assert (off > 0) == bool(case.blinks or case.dropped), off
    tool = tool_table(["fit", str(path), "--frequency", "0.4Hz", "--target", "target",
                       *(SCREEN_OPTIONS if case.pixels else [])])
    assert_equal_to_the_bit(tool, table.drop(columns="file"))


def test_a_far_cycle_keeps_its_gain_when_asked_and_is_named(tmp_path, seed):
    path = tmp_path / "rec.tsv"
    STUDIES["blinks"].write(path, seed)
    with pytest.warns(tavix.TavixNotice, match="far from the least-squares sine") as record:
        dropped = tavix.fit_cycles_of_file(path, frequency=FREQUENCY, target="target")
    assert any("their gains and phase lags are left out" in str(w.message) for w in record)
    kept = tavix.fit_cycles_of_file(path, frequency=FREQUENCY, target="target", drop_far=False)
    far = dropped.far.to_numpy(bool)
    assert far.any() and np.isnan(dropped.gain[far]).all() and not np.isnan(kept.gain[far]).any()
    assert bits(kept.gain[~far]) == bits(dropped.gain[~far])
    assert_equal_to_the_bit(tool_table(["fit", str(path), "--frequency", "0.4Hz", "--target", "target",
                                        "--keep-far"]), kept.drop(columns="file"))


@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
@pytest.mark.parametrize("case", VELOCITIES.values(), ids=VELOCITIES.keys())
def test_velocity_never_spans_a_trials_end_or_a_break_in_the_stamps(tmp_path, case, seed):
    # Window 5, the mean of quotients i - 3 .. i + 1, kept only where the
    # routine averaged a whole window of quotients of valid samples within
    # one stretch: a stretch ends at a trial's end (the binding is handed
    # each trial) and where successive stamps lie more than 1.5 intervals
    # apart, its first and last 5 samples not averaged.
    path = tmp_path / ("rec.asc" if case.two_trials else "rec.tsv")
    r = case.write(path, seed)
    recording = tavix.read_recording(path)
    trials = recording.trial.to_numpy() if case.two_trials else np.zeros(len(recording))
    velocity, centres = np.full(len(recording), np.nan, np.float32), np.full(len(recording), np.nan)
    for name in dict.fromkeys(trials.tolist()):
        rows = trials == name
        velocity[rows], centres[rows] = tavix.velocity(recording.x[rows], recording.time[rows],
                                                       recording.valid[rows].astype(np.uint8), centre=True)
    n = r["time"].size
    starts = np.zeros(n, bool)
    starts[0] = True
    starts[1:] = np.diff(r["time"]) > 1.5 * INTERVAL
    if case.two_trials:
        starts[r["trial_start"]] = True
    stretch = np.cumsum(starts) - 1
    first = np.flatnonzero(starts)[stretch]
    last = np.append(np.flatnonzero(starts)[1:], n)[stretch] - 1
    index = np.arange(n)
    whole = (index - first >= 5) & (last - index >= 5)
    valid = r["valid"].astype(bool)
    for j in range(-4, 2):
        whole &= valid[np.clip(index + j, 0, n - 1)]
    assert np.array_equal(~np.isnan(velocity), whole)
    assert np.array_equal(~np.isnan(centres), whole)
    across = (index >= 5) & (index <= n - 6) & (index - first < 5)
    assert across.any() == bool(case.two_trials or case.dropped)  # the fixture shows the fault
    quotient = np.full(n, np.nan)
    quotient[1:] = np.diff(r["x"].astype(np.float64)) / np.diff(r["time"]) * 1000
    i = np.flatnonzero(whole)
    expected = quotient[i[:, None] + np.arange(-3, 2)].mean(axis=1)
    scale = (1 / CM_PER_PIXEL if case.pixels else 1.0) * 10 * 2 * np.pi * FREQUENCY
    assert np.abs(velocity[i] - expected).max() <= 1e-4 * scale
    assert np.allclose(centres[i], r["time"][i] - 1.5 * INTERVAL, rtol=0, atol=1e-6)
    assert np.all(np.diff(centres[i]) > 0)
    assert i.size > n // 2
    tool = tool_table(["velocity", str(path)])
    assert bits([float(v) if v else math.nan for v in tool["x_velocity"]]) == bits(velocity)
    assert tool["valid"].tolist() == [str(v) for v in r["valid"].tolist()]


def test_cross_correlation_beside_pearsons_r(seed):
    # The eye lags the target by 30 ms, 15 samples: Pearson's r of each lag
    # over its overlapping pairs (numpy here) peaks there; the routine's own
    # peak lies at a shorter lag, and a notice says the two differ.
    r = STUDIES["ms from 8e6"].rows(seed)
    target, eye = r["target"], r["x"]
    with pytest.warns(tavix.TavixNotice, match="the routine's peak lag is not that of Pearson's r"):
        result = tavix.cross_correlate(target, eye, max_lag=50)
    expected = []
    for lag in result.lags.tolist():
        k = np.arange(max(0, -lag), min(eye.size, eye.size - lag))
        expected.append(np.corrcoef(target[k].astype(np.float64), eye[k + lag].astype(np.float64))[0, 1])
    assert np.allclose(result.pearson, expected, rtol=0, atol=1e-9)
    assert result.pearson_peak_lag == int(np.argmax(expected)) - 50 == round(LAG * 1000 / INTERVAL)
    assert result.peak_lag < result.pearson_peak_lag
    gapped = eye.copy()
    gapped[700] = np.nan
    with pytest.raises(ValueError, match="sample 700 of b is not finite"):
        tavix.cross_correlate(target, gapped, max_lag=50)
    with pytest.warns(tavix.TavixNotice):
        masked = tavix.cross_correlate(target, gapped, max_lag=50, mask_nan=True)
    assert np.isfinite(masked.values).all() and masked.pearson_peak_lag == result.pearson_peak_lag


def test_time_units_and_rows(tmp_path):
    # 10 Hz in ms reads as ms and as us: refused unless the unit is given,
    # and then the velocity is the differences' (not 1000 times them).
    time = np.arange(200) * 100.0
    x = (9 * np.sin(2 * np.pi * FREQUENCY * time / 1000)).astype(np.float32)
    with pytest.raises(ValueError, match="reads as 100 ms .10 Hz. and as 100 us .10 kHz.: give the time unit"):
        tavix.velocity(x, time, window=0)
    velocity = tavix.velocity(x, time, window=0, time_unit="ms")
    expected = np.diff(x.astype(np.float64)) / 0.1
    assert np.allclose(velocity[1:], expected, rtol=0, atol=1e-4 * 9 * 2 * np.pi * FREQUENCY)
    short = tmp_path / "short.tsv"
    short.write_text("time\tx\tvalid\n0\t1\t1\n2\t2\t1\n4\t3\n")
    with pytest.raises(ValueError, match=r"short.tsv:4: 2 cells, but the header \(line 1\) names 3 columns"):
        tavix.read_recording(short)
    seconds = np.arange(2000) * 0.002
    with pytest.raises(ValueError, match=r"a period of 2500 s in the recording's time unit, s,"):
        tavix.fit_cycles(seconds, np.sin(seconds).astype(np.float32), frequency=1 / 2500)
