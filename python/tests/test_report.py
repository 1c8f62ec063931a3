"""tavix.report: the page of `tavix report` drawn from a fit_cycles table."""

import re
import urllib.parse

import numpy as np
import pytest
from conftest import bits
from test_study import pursuit

import tavix

pd = pytest.importorskip("pandas")


@pytest.fixture
def study(seed):
    rng = np.random.default_rng(seed)
    recordings = {name: pursuit(rng) for name in ("left eye", "right eye")}
    tables = []
    for name, r in recordings.items():
        t = tavix.fit_cycles(r.time, r.x, r.valid, frequency=1.0, target=r.target, full_sweep=True)
        t.insert(0, "file", name)
        tables.append(t)
    arrays = {name: {"time": r.time, "x": r.x, "valid": r.valid} for name, r in recordings.items()}
    return pd.concat(tables, ignore_index=True), arrays


def data(page, name):
    return re.search(f'<data id="{name}" value="([^"]*)"', page).group(1)


def test_the_page_holds_the_table_it_was_given(study, tmp_path):
    table, recordings = study
    tavix.report(table, recordings, tmp_path / "study.html")
    page = (tmp_path / "study.html").read_text(encoding="utf-8")

    link = re.search(r'href="data:text/tab-separated-values;charset=utf-8,([^"]*)"', page).group(1)
    lines = [line.split("\t") for line in urllib.parse.unquote(link).splitlines()]
    header, rows = lines[0], lines[1:]
    assert header == ["file", *table.columns[1:]]
    assert [r[0] for r in rows] == table.file.tolist()
    for column in ("amplitude", "phase", "offset", "phase_lag"):
        cells = [float(r[header.index(column)] or "nan") for r in rows]
        assert bits(cells) == bits(table[column]), column
    assert [r[header.index("outcome")] for r in rows] == table.outcome.tolist()

    # The summary is of the values as the table writes them (a float32 as
    # its shortest text), as a reader of its TSV has them: of the accepted
    # cycles that are not far.
    accepted = [r for r in rows if r[header.index("outcome")].endswith("accepted")]
    counted = [r for r in accepted if r[header.index("far")] != "1"]
    written = {c: np.array([float(r[header.index(c)] or "nan") for r in counted]) for c in ("gain", "phase_lag")}
    assert data(page, "recordings") == "2"
    assert int(data(page, "cycles")) == len(table)
    assert int(data(page, "accepted")) == len(accepted) == table.outcome.str.endswith("accepted").sum()
    assert float(data(page, "gain-median")) == pytest.approx(np.median(written["gain"]), rel=1e-12)
    assert float(data(page, "phase_lag-upper")) == pytest.approx(np.percentile(written["phase_lag"], 75), rel=1e-12)
    assert re.findall(r'<section class="recording" id="recording-\d+"><h3>([^<]*)</h3>', page) == list(recordings)
    assert page.count('<svg class="thumbnail"') == 2


def page_rows(page, column):
    """Each recording's cells of `column` in the page's table of cycles, by the name in its first column."""
    table = re.search(r'<table class="cycles"[^>]*><thead><tr>(.*?)</tr></thead><tbody>(.*?)</tbody>', page, re.S)
    at = re.findall(r"<th>([^<]*)</th>", table.group(1)).index(column)
    found = {}
    for row in re.findall(r"<tr[^>]*>((?:<td>[^<]*)+)", table.group(2)):
        cells = row.split("<td>")[1:]
        found.setdefault(cells[0], []).append(cells[at])
    return found


def test_two_names_of_one_file_each_draw_their_own_rows(study, tmp_path):
    # Under the column name the tables had before, "recording".
    table, arrays = study
    table = table.rename(columns={"file": "recording"})
    left = table[table.recording == "left eye"]
    scaled = left.assign(recording="scaled", amplitude=2 * left.amplitude)
    recording = tmp_path / "left.tsv"
    tavix._report._write_recording(recording, arrays["left eye"])
    tavix.report(pd.concat([left, scaled]), {"left eye": recording, "scaled": recording}, tmp_path / "study.html")
    page = (tmp_path / "study.html").read_text(encoding="utf-8")
    assert page_rows(page, "amplitude") == {
        name: [tavix._report._cell(a) for a in t.amplitude] for name, t in (("left eye", left), ("scaled", scaled))}


@pytest.mark.parametrize("change, message", [
    pytest.param(lambda t, r: (t.drop(columns="outcome"), r), "no column 'outcome'", id="not a study table"),
    pytest.param(lambda t, r: (t, {"left eye": r["left eye"]}), "no recording given for", id="a recording missing"),
])
def test_refusals(study, tmp_path, change, message):
    table, recordings = change(*study)
    with pytest.raises(ValueError, match=message):
        tavix.report(table, recordings, tmp_path / "study.html")
    assert not (tmp_path / "study.html").exists()


def test_the_settings_a_table_was_made_with_are_listed_and_no_temporary_file_named(study, tmp_path):
    table, recordings = study
    tavix.report(table, recordings, tmp_path / "study.html", frequency="1Hz", time_unit="ms", px_per_deg=40,
                 screen_px=(1920, 1080))
    page = (tmp_path / "study.html").read_text(encoding="utf-8")
    made = page[page.index("How this page was made"):]
    for name, value in (("frequency", "1Hz"), ("time-unit", "ms"), ("px-per-deg", "40"), ("screen-px", "1920,1080")):
        assert f"<dt>--{name}</dt><dd>{value}</dd>" in made, name
    assert "recording-1.tsv" not in page and "tavix-report-" not in page
