"""fit_cycles: one fit per whole cycle, and the same table from a Dask cluster."""

import io
import logging
import math
import os
import pathlib
import re
import subprocess
import warnings

import numpy as np
import pytest
from conftest import bits, the_tool

import tavix
from tavix import Outcome, TavixNotice

pd = pytest.importorskip("pandas")

ROOT = pathlib.Path(__file__).resolve().parents[2]


def pursuit(rng, seconds=6.0, rate=100.0):
    """A 1 Hz target, the eye following at a gain below 1 with a blink
    (valid 0), a lost sample (NaN) and noise; time in milliseconds."""
    count = int(seconds * rate) + 1
    time = np.arange(count) * (1000.0 / rate)
    target = 10.0 * np.sin(2 * np.pi * time / 1000.0)
    eye = rng.uniform(0.8, 0.95) * 10.0 * np.sin(2 * np.pi * (time - 80.0) / 1000.0) + rng.normal(0, 0.2, count)
    valid = np.ones(count, np.int64)
    blink = int(rng.integers(50, count - 60))
    valid[blink:blink + 15] = 0
    eye[int(rng.integers(0, count))] = np.nan
    return pd.DataFrame({"time": time, "x": eye, "target": target, "valid": valid})


@pytest.mark.parametrize("count, interval, unit, frequency, spans", [
    pytest.param(1301, 2.0, "auto", 1.0, [(0, 500), (500, 1000)], id="500 Hz in ms, a part cycle left"),
    pytest.param(1001, 0.002, "auto", 1.0, [(0, 500), (500, 1000)], id="seconds, the last sample closes"),
    pytest.param(1000, 2.0, "ms", 1.0, [(0, 500)], id="one sample short of the second cycle"),
    # 1000 / 3 = 333.3 samples per period: 333.
    pytest.param(700, 3.0, "auto", 1.0, [(0, 333), (333, 666)], id="period rounded"),
    pytest.param(12, 2.0, "auto", 100.0, [(0, 5), (5, 10)], id="100 Hz"),
])
def test_the_cycles_of_a_recording(count, interval, unit, frequency, spans):
    time = np.arange(count) * interval
    seconds = time if interval < 0.1 else time / 1000.0
    x = np.sin(0.5 + 2 * np.pi * frequency * seconds)
    table = tavix.fit_cycles(time, x, frequency=frequency, time_unit=unit, full_sweep=True)
    assert list(zip(table.start, table.end)) == spans
    assert table.cycle.tolist() == list(range(1, len(spans) + 1))
    assert list(table.columns) == ["cycle", "start", "end", "valid", "missing", "amplitude", "phase", "offset",
                                   "lsq_amplitude", "lsq_phase", "lsq_offset", "lsq_ratio", "far", "outcome"]


@pytest.mark.parametrize("full_sweep", [True, False], ids=["full sweep", "cycle fit"])
def test_each_row_is_the_fit_of_its_cycle(full_sweep, seed):
    recording = pursuit(np.random.default_rng(seed), seconds=3.0)
    time_limit = 1.0 if full_sweep else 0.02
    with pytest.warns(TavixNotice, match="do not increase at sample 7"):
        time = recording.time.to_numpy().copy()
        time[7] = time[6]
        table = tavix.fit_cycles(time, recording.x, recording.valid, frequency=1.0, target=recording.target,
                                 full_sweep=full_sweep, time_limit=time_limit, drop_far=False)
    fit = tavix.fit_sine_cycle_full_sweep if full_sweep else tavix.fit_sine_cycle
    valid = recording.valid.to_numpy().copy()
    valid[7] = 0
    # The target is fitted on the eye's samples: not where x is NaN.
    eyes = np.where(np.isfinite(recording.x), valid, 0)
    for row in table.itertuples():
        eye = fit(recording.x, row.start, row.end, mask=valid, time_limit=time_limit)
        target = fit(recording.target, row.start, row.end, mask=eyes, time_limit=time_limit)
        assert row.valid == eye.valid and row.outcome == eye.outcome.value
        if full_sweep:  # the cycle fit runs to its time limit: its values vary
            fitted = [eye.amplitude, eye.phase] if eye.accepted else [math.nan, math.nan]
            assert bits([row.amplitude, row.phase, row.offset, row.lsq_ratio]) == bits(
                fitted + [eye.offset, eye.lsq_ratio])
            assert bits(row.gain) == bits(eye.amplitude / target.amplitude if eye.accepted else math.nan)
            if eye.accepted and target.accepted:
                turned = [f.phase + (math.pi if f.amplitude < 0 else 0.0) for f in (target, eye)]
                lag = math.pi - (math.pi - (turned[0] - turned[1])) % (2 * math.pi)  # within (-pi, pi]
                assert row.phase_lag == pytest.approx(lag, abs=1e-6)


def test_a_cycle_without_a_valid_sample_is_a_row_of_nan():
    time = np.arange(21) * 10.0
    x = np.sin(2 * np.pi * time / 100.0)
    valid = np.ones(21, np.uint8)
    valid[10:] = 0
    with pytest.warns(TavixNotice, match="no valid sample from 10 to 20") as record:
        table = tavix.fit_cycles(time, x, valid, frequency=10.0, target=x, full_sweep=True, drop_far=False)
    assert {w.filename for w in record} == {__file__}
    first, second = table.to_dict("records")
    assert first["outcome"] == Outcome.ACCEPTED.value and first["gain"] == 1.0
    assert second["outcome"] == "no valid samples" and second["valid"] == 0
    assert all(math.isnan(second[name]) for name in ("amplitude", "phase", "offset", "gain", "phase_lag"))


def test_each_notice_is_warned_once_at_the_caller(seed):
    """A fitted cycle, one without a valid sample, one so flat that its
    amplitude estimate raises the library's notice (for the eye and its
    target), and one with a NaN sample."""
    rng = np.random.default_rng(seed)
    time = np.arange(41) * 10.0
    x = 3.0 * np.sin(0.4 + 2 * np.pi * time / 100.0) + rng.normal(0, 0.1, 41)
    valid = np.ones(41, np.uint8)
    valid[10:21] = 0
    x[20:31] = 0.25 + rng.normal(0, 1e-3, 11)
    x[35] = np.nan
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        table = tavix.fit_cycles(time, x, valid, frequency=10.0, target=x.copy(), full_sweep=True)
    notices = [(w.message.caption, w.message.text) for w in record]
    assert notices.count(("Notice", "FitToSine2CosCycle: range is too small")) == 2
    assert notices.count(("tavix", "no valid sample from 10 to 20: nothing fitted")) == 1
    assert {w.filename for w in record} == {__file__}
    assert table.valid.tolist() == [10, 0, 10, 10]
    assert bits(table.gain[[0, 2, 3]]) == bits([1.0, math.nan, 1.0])  # the flat cycle: rejected or no amplitude


HOST_RECORDINGS = ROOT / "host" / "tests" / "recordings"


@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
def test_the_study_of_arrays_is_that_of_their_file(tmp_path):
    # The eye's gaps (empty cells) under a target, in microseconds: the
    # arrays read from the file give tavix's table of the file.
    path = HOST_RECORDINGS / "pursuit-gaps-us.tsv"
    frame = tavix.read_recording(path)
    assert frame.x.isna().sum() == 130 and frame.target.notna().all()
    table = tavix.fit_cycles(frame.time, frame.x, frame.valid.astype(np.uint8), frequency=1.0, target=frame.target)
    run = subprocess.run([the_tool(), "fit", str(path), "--frequency", "1Hz", "--target", "target"],
                         capture_output=True, text=True, check=True)
    expected = pd.read_csv(io.StringIO(run.stdout), sep="\t", keep_default_na=False, dtype=str)
    assert list(table.columns) == list(expected.columns)
    for column in ("amplitude", "phase", "offset", "lsq_ratio", "gain", "phase_lag"):
        assert bits(table[column]) == bits([float(v) if v else math.nan for v in expected[column]]), column
    assert table.outcome.tolist() == expected.outcome.tolist()
    assert table.valid.tolist() == expected.valid.astype(int).tolist() == [461, 461, 451]


@pytest.mark.parametrize("change, message", [
    ({"frequency": 80.0}, r"samples: a period of 12.5 ms in the recording's time unit, ms, at its sampling interval "
                          r"of 10 ms, is 1 samples"),
    ({"time": np.zeros(11)}, "at its sampling interval of 0 s, is 0 samples"),
    ({"frequency": 1.0}, "samples: samples 0 to 10 hold no whole cycle of 100 samples"),
])
def test_fit_cycles_refuses_what_tavix_refuses(change, message):
    call = {"time": np.arange(11) * 10.0, "x": np.zeros(11), "frequency": 80.0}
    call.update(change)
    with pytest.raises(ValueError, match=message):
        tavix.fit_cycles(**call)


@pytest.mark.parametrize("change, error, message", [
    ({"frequency": 0.0}, ValueError, "frequency must be above 0"),
    ({"frequency": math.nan}, ValueError, "frequency must be finite"),
    ({"x": np.zeros(5)}, ValueError, "time has 11 entries, but x has 5"),
    ({"target": np.zeros(5)}, ValueError, "target has 5 entries, but x has 11"),
    ({"valid": np.ones(11)}, TypeError, "valid must be a bool or integer array"),
    ({"time_unit": "h"}, ValueError, "time_unit must be"),
    ({"full_sweep": 1}, TypeError, "full_sweep must be True or False"),
])
def test_fit_cycles_refuses(change, error, message, no_library_call, recwarn):
    call = {"time": np.arange(11) * 10.0, "x": np.zeros(11), "valid": None, "frequency": 1.0}
    call.update(change)
    with pytest.raises(error, match=message):
        tavix.fit_cycles(**call)


@pytest.fixture
def recordings(tmp_path, seed):
    """A directory of 24 recordings as delimited text, as a tracker's export
    gives them: empty cells for lost samples."""
    rng = np.random.default_rng(seed)
    paths = []
    for number in range(24):
        path = tmp_path / f"subject-{number:02d}.tsv"
        pursuit(rng).to_csv(path, sep="\t", index=False, na_rep="")
        paths.append(str(path))
    return paths


def recipe():
    """The study function of python/README.md, run as it is written there."""
    text = (ROOT / "python" / "README.md").read_text()
    (block,) = [b for b in re.findall(r"```python\n(.*?)```", text, re.DOTALL) if "def study(" in b]
    namespace = {}
    exec(compile(block, "python/README.md", "exec"), namespace)
    return namespace["study"]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado, inside distributed
def test_a_dask_cluster_gives_the_serial_table(recordings):
    distributed = pytest.importorskip("distributed")
    serial = pd.concat([tavix.fit_cycles_of_file(path, frequency=1.0, target="target", full_sweep=True)
                        for path in recordings], ignore_index=True)
    assert len(serial) == 24 * 6 and serial.outcome.eq("accepted").all()
    with distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True, dashboard_address=None,
                                  scheduler_port=0, silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        workers = client.run(os.getpid)
        table = recipe()(client, recordings)
    assert len(workers) == 3 and os.getpid() not in workers.values()
    pd.testing.assert_frame_equal(table, serial, check_exact=True)


def test_a_recording_file_names_its_missing_column(tmp_path):
    path = tmp_path / "r.csv"
    path.write_text("# exported\ntime,x\n0,1\n10,2\n")
    with pytest.raises(ValueError, match=r'r.csv:2: no column "valid" in the header \(columns: time, x\)'):
        tavix.fit_cycles_of_file(path, frequency=1.0)
