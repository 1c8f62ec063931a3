"""tavix.study and tavix.summarize: a generated study (3 subjects x 2
conditions x 3 frequencies in three formats, tools/tavix/tests/study)
studied as ``tavix study`` studies it, and a manifest's problems."""

import logging
import os
import pathlib
import subprocess
import sys
import warnings

import numpy as np
import pytest
from conftest import the_tool

import tavix
from tavix import TavixNotice

pd = pytest.importorskip("pandas")

STUDY = pathlib.Path(__file__).resolve().parents[2] / "tools" / "tavix" / "tests" / "study"
sys.path.insert(0, str(STUDY))
from check_study import GAIN_TOLERANCE, LAG_TOLERANCE_MS  # noqa: E402


@pytest.fixture(scope="module")
def generated(tmp_path_factory):
    """The generated study's folder, and tavix study's table and summary of it."""
    folder = tmp_path_factory.mktemp("study")
    subprocess.run([sys.executable, str(STUDY / "make_study.py"), str(folder)], check=True)
    run = subprocess.run([the_tool(), "study", "manifest.tsv", "--table", "table.tsv", "--summary", "summary.tsv",
                          "--output", "study.html"], cwd=folder, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return folder


def studied(folder, **options):
    """tavix.study of the folder's manifest, named as tavix names it there."""
    here = os.getcwd()
    os.chdir(folder)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", TavixNotice)
            return tavix.study("manifest.tsv", **options)
    finally:
        os.chdir(here)


def assert_cells_are(frame, path):
    """Every cell of `frame` is the one tavix wrote in the table at `path`:
    texts alike, numbers to the bit (a float32 value against the float32 the
    cell reads as, as tavix writes float32 values shortest)."""
    written = pd.read_csv(path, sep="\t", dtype=str, keep_default_na=False)
    assert list(frame.columns) == list(written.columns)
    assert len(frame) == len(written)
    for column in written.columns:
        if frame[column].dtype.kind not in "fi":
            assert frame[column].astype(str).tolist() == written[column].tolist(), column
            continue
        mine = frame[column].to_numpy(np.float64)
        cells = np.array([float(c) if c else np.nan for c in written[column]])
        single = np.isfinite(mine) & (mine.astype(np.float32).astype(np.float64) == mine)
        cells = np.where(single, cells.astype(np.float32).astype(np.float64), cells)
        same = (mine.view(np.uint64) == cells.view(np.uint64)) | (np.isnan(mine) & np.isnan(cells))
        assert same.all(), (column, mine[~same][:3], cells[~same][:3])


def test_the_study_and_its_summary_are_tavix_studys_to_the_bit(generated):
    table = studied(generated)
    assert_cells_are(table, generated / "table.tsv")
    summary = tavix.summarize(table)
    assert_cells_are(summary, generated / "summary.tsv")

    truth = pd.read_csv(generated / "truth.tsv", sep="\t")
    by_condition = summary[summary["by"] == "condition"]
    for t in truth.itertuples():
        (row,) = by_condition[(by_condition.condition == t.condition) & (by_condition.frequency == t.frequency)
                              ].itertuples()
        assert abs(row.gain_median - t.gain) <= GAIN_TOLERANCE, (t, row.gain_median)
        assert abs(row.lag_ms_median - t.lag_ms) <= LAG_TOLERANCE_MS, (t, row.lag_ms_median)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado, inside distributed
def test_a_dask_cluster_gives_the_serial_study(generated):
    distributed = pytest.importorskip("distributed")
    serial = studied(generated)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  scheduler_port=0, silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        spread = studied(generated, client=client)
    pd.testing.assert_frame_equal(spread, serial, check_exact=True)


@pytest.fixture
def small_manifest(generated, tmp_path):
    """A manifest of four rows: one usable with the caller's frequency, one
    with a time unit that is none, one naming no file, one whose file is
    missing."""
    recording = next((generated / "recordings").glob("s3-steady-0.25hz.csv"))
    path = tmp_path / "manifest.csv"
    path.write_text("file,subject,time-column,x-column,valid-column,target,time-unit\n"
                    f"{recording},s3,t,gaze_h,ok,stim,\n"
                    f"{recording},s3,t,gaze_h,ok,stim,minutes\n"
                    ",s4,,,,,\n"
                    "missing.csv,s5,,,,,\n")
    return path


def test_every_rows_problem_is_named_at_once(small_manifest):
    with pytest.raises(ValueError) as raised:
        tavix.study(small_manifest, frequency="0.25Hz")
    said = str(raised.value)
    for line in (3, 4):
        assert f"manifest.csv:{line}: " in said
    assert "minutes" in said and "no file named" in said


def test_skip_bad_studies_the_others_and_names_each_left_out(small_manifest):
    with pytest.warns(TavixNotice) as notices:
        table = tavix.study(small_manifest, skip_bad=True, frequency="0.25Hz")
    left_out = table.attrs["left_out"]
    assert [reason.split(": ")[0] for _, reason in left_out[:2]] == [f"{small_manifest}:3", f"{small_manifest}:4"]
    assert left_out[2][0].endswith("missing.csv")
    assert sum(": left out: " in str(n.message) for n in notices) == 3
    assert set(table["subject"]) == {"s3"} and (table["frequency"] == 0.25).all()
    assert (table["gain"].notna() | table["far"].eq(1)).all() and table["gain"].notna().any()


def test_a_setting_is_a_keyword_of_the_hosts_list(small_manifest):
    with pytest.raises(ValueError, match="colour"):
        tavix.study(small_manifest, colour="red")
    with pytest.raises(ValueError, match="time_limit"):
        tavix.study(small_manifest, frequency=0.25, time_limit="soon")
