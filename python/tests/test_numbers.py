"""The numbers of a study on generated recordings, against closed forms
formed here (numpy's least squares), and against the tool's table of the
same files, to the bit."""

import math
import subprocess

import numpy as np
import pytest
import recording
from conftest import bits, the_tool
from recording import Generated

import tavix

pd = pytest.importorskip("pandas")

GENERATED = {
    "milliseconds": Generated(0.0, 2.0, "ms", 1501, 1.0, 5.0, 0.5, 0.3, 0.05),
    "gaps of 1 to 20 samples": Generated(0.0, 2.0, "ms", 2501, 1.0, 5.0, 0.5, 0.3, 0.05, gaps=20),
    "offset beyond the amplitude": Generated(0.0, 2.0, "ms", 1501, 1.0, 5.0, 12.0, 0.3, 0.05),
    "noise alone": Generated(0.0, 2.0, "ms", 1501, 1.0, 0.0, 0.5, 0.0, 1.0, noise_alone=True),
    "ms from 2e7": Generated(2e7, 1.0, "ms", 3001, 1.0, 5.0, 0.5, 0.3, 0.05, gaps=5),
    "s from 3600": Generated(3600.0, 0.001, "s", 3001, 1.0, 5.0, 0.5, 0.3, 0.05, gaps=5),
    "s from 1.7e9": Generated(1.7e9, 0.002, "s", 1501, 1.0, 5.0, 0.5, 0.3, 0.05, gaps=5),
    "microseconds": Generated(5e9, 2000.0, "us", 1501, 1.0, 5.0, 0.5, 0.3, 0.05, gaps=5),
    "s over ten minutes": Generated(0.0, 0.002, "s", 300001, 1.0, 5.0, 0.5, 0.3, 0.05, gaps=5),
}


@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
@pytest.mark.parametrize("case", GENERATED.values(), ids=GENERATED.keys())
def test_cycles_against_their_least_squares_sine(case, seed):
    time, x, valid = case.arrays(seed)
    table = tavix.fit_cycles(time, x, valid, frequency=case.frequency)
    assert len(table) == (case.samples - 1) // case.period
    for row in table.itertuples():
        amplitude, phase, offset, mean, error = recording.least_squares_cycle(x, valid, row.start, case.period)
        rejected = "rejected" in row.outcome
        assert rejected == case.noise_alone, row
        if rejected:
            assert math.isnan(row.amplitude) and math.isnan(row.phase)
            assert row.offset == pytest.approx(mean, rel=1e-6, abs=1e-6)
            written = error(0.0, 0.0, row.offset)
        else:
            assert row.amplitude == pytest.approx(amplitude, rel=0.02)
            assert abs(math.remainder(row.phase - phase, 2 * math.pi)) < 0.02
            assert row.offset == pytest.approx(offset, abs=0.02 * amplitude)
            written = error(row.amplitude, row.phase, row.offset)
        assert row.lsq_ratio == pytest.approx(written / error(amplitude, phase, offset), rel=1e-5)


@pytest.mark.parametrize("case", [c for c in GENERATED.values() if not c.noise_alone],
                         ids=[k for k, c in GENERATED.items() if not c.noise_alone])
def test_velocity_against_differences_in_double(case, seed):
    # Window 5: the mean of the quotients i - 3 .. i + 1, reported only where
    # the routine averaged a whole window of quotients of valid samples
    # (samples i - 4 .. i + 1 valid, none of the first and last 5); the
    # centre of the window 1.5 intervals back, NaN without a velocity.
    time, x, valid = case.arrays(seed)
    velocity, centres = tavix.velocity(x, time, valid, centre=True)
    stamps, x, valid = time, x.astype(np.float64), valid.astype(bool)
    quotient = np.full(x.size, np.nan)
    quotient[1:] = np.diff(x) / (np.diff(stamps) * case.seconds_per_stamp)
    i = np.arange(5, x.size - 5)
    measured = np.zeros(x.size, bool)
    measured[i] = np.all(valid[i[:, None] + np.arange(-4, 2)], axis=1)
    expected = np.full(x.size, np.nan)
    expected[i] = quotient[i[:, None] + np.arange(-3, 2)].mean(axis=1)
    assert np.array_equal(~np.isnan(velocity), measured)
    assert np.array_equal(~np.isnan(centres), measured)
    scale = case.amplitude * 2 * np.pi * case.frequency
    # what the stamps as doubles leave open, from 1.7e9 s 1.2e-4 of an interval
    open_ = 4 * np.spacing(np.abs(stamps)) / case.interval
    assert np.all(np.abs(velocity[measured] - expected[measured]) <= (1e-4 + open_[measured]) * scale)
    assert np.allclose(centres[measured], stamps[measured] - 1.5 * case.interval, rtol=0, atol=1e-3 * case.interval)
    assert np.all(np.diff(centres[measured]) > 0)
    assert measured.sum() > x.size // 2


def test_the_full_sweep_says_when_its_offset_search_falls_short(seed):
    time, x, valid = GENERATED["offset beyond the amplitude"].arrays(seed)
    with pytest.warns(tavix.TavixNotice) as record:
        table = tavix.fit_cycles(time, x, valid, frequency=1.0, full_sweep=True)
    assert table.outcome.eq("rejected (flat line at the mean)").all()
    texts = [str(w.message) for w in record]
    assert any(text.startswith("tavix: rejected, though the least-squares sine passes the acceptance test: "
                               "cycle 1, cycle 2, cycle 3; the full sweep's offset search reaches only a quarter")
               and text.endswith("try fit_sine_cycle") for text in texts), texts
    assert {w.filename for w in record} == {__file__}


@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
@pytest.mark.parametrize("full_sweep", [False, True], ids=["fit", "fit2"])
def test_the_tools_study_table_is_the_bindings(tmp_path, full_sweep, seed):
    program = the_tool()
    for name, case in GENERATED.items():
        path = tmp_path / "recording.tsv"
        case.write(path, seed)
        if case.samples > 5000:
            continue  # the long recording once is enough, in the tool's own tests
        run = subprocess.run([program, "fit2" if full_sweep else "fit", str(path), "--frequency", "1Hz"],
                             capture_output=True, text=True, check=True)
        tool = pd.read_csv(pd.io.common.StringIO(run.stdout), sep="\t", keep_default_na=False,
                           dtype=str)
        ours = tavix.fit_cycles_of_file(path, frequency=1.0, full_sweep=full_sweep).drop(columns="file")
        assert list(tool.columns) == list(ours.columns), name
        for column in ours.columns:
            if ours[column].dtype == np.float64:
                theirs = [float(v) if v else math.nan for v in tool[column]]
                assert bits(theirs) == bits(ours[column]), (name, column)
            else:
                assert tool[column].tolist() == ours[column].astype(str).tolist(), (name, column)


@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
def test_the_tools_velocities_are_the_bindings(tmp_path, seed):
    program = the_tool()
    for name, case in GENERATED.items():
        path = tmp_path / "recording.tsv"
        case.write(path, seed)
        run = subprocess.run([program, "velocity", str(path)], capture_output=True, text=True, check=True)
        tool = pd.read_csv(pd.io.common.StringIO(run.stdout), sep="\t", keep_default_na=False, dtype=str)
        time, x, valid = case.arrays(seed)
        ours = tavix.velocity(x, np.array([float(repr(t)) for t in time.tolist()]), valid)
        theirs = [float(v) if v else math.nan for v in tool["x_velocity"]]
        assert bits(theirs) == bits(ours), name
