"""read_recording: the fixtures of the formats of the field read to the
columns tavix reads from the same files, and the study of such files."""

import io
import math
import pathlib
import subprocess

import numpy as np
import pytest
from conftest import bits, the_tool

import tavix

pd = pytest.importorskip("pandas")

ROOT = pathlib.Path(__file__).resolve().parents[2]


def export(binocular):
    """A tracker's text export of two trials at 100 Hz in pixels: a blink of
    the left eye (values kept, samples invalid) and a lost sample in the
    first, a message and events between the samples."""
    eyes = "LEFT\tRIGHT" if binocular else "LEFT"
    lines = ["** CONVERTED FROM test.edf", "**", "", "MSG\t900 DISPLAY_COORDS 0 0 1279 1023"]
    for trial, name in enumerate(["T1", "T2"]):
        begin = 1000 + 3000 * trial
        lines += [f"MSG\t{begin - 1} TRIALID {name}", f"START\t{begin} \t{eyes}\tSAMPLES\tEVENTS",
                  f"SAMPLES\tGAZE\t{eyes}\tRATE\t100.00\tTRACKING\tCR\tFILTER\t2"]
        for i in range(201):
            if trial == 0 and i == 60:
                lines.append(f"SBLINK L {begin + 10 * i}")
            if trial == 0 and i == 66:
                lines.append("EBLINK L 1600\t1650\t60")
            cells = [str(begin + 10 * i)]
            for e in range(2 if binocular else 1):
                phase = 2 * math.pi * i / 100 + 0.2 * trial + 0.1 * e
                if trial == 0 and i == 130 and e == 0:
                    cells += ["   .", "   .", "    0.0"]
                else:
                    cells += [f"{640 + 200 * math.sin(phase):.1f}", f"{512 + 80 * math.cos(phase):.1f}", " 812.0"]
            lines.append("\t".join(cells) + ("\t....." if binocular else "\t..."))
            if i == 100:
                lines += [f"MSG\t{begin + 10 * i} target moves", f"SFIX L   {begin + 10 * i}"]
        lines.append(f"END\t{begin + 2001} \tSAMPLES\tEVENTS\tRES\t 47.75\t 45.92")
    return "\n".join(lines) + "\n"


def microseconds():
    """Microsecond stamps, nan and empty gaps, both eyes: as tracker
    software writes its TSV."""
    rows = ["device_time_stamp\tx_left\ty_left\tx_right\ty_right\tvalid"]
    for i in range(300):
        left = "nan" if i % 50 == 7 else f"{0.02 + 0.25 * math.sin(i / 20):.6f}"
        right = "" if i % 70 == 9 else f"{0.5 + 0.25 * math.sin(i / 20 + 0.1):.6f}"
        rows.append(f"{1_000_000_000 + 8333 * i}\t{left}\t0.5\t{right}\t0.5\t{int(i % 90 != 3)}")
    return "\n".join(rows) + "\n"


def semicolons():
    """Semicolons between cells and decimal commas, a comment line."""
    rows = ["# exported", "time;x;y;valid;target"]
    for i in range(300):
        rows.append(f"{2 * i};{4 * math.sin(i / 80):.4f};{i / 100:.4f};{int(i % 40 != 5)};{5 * math.sin(i / 80):.4f}"
                    .replace(".", ","))
    return "\n".join(rows) + "\n"


FIXTURES = {
    "monocular export": ("rec.asc", export(False), {}),
    "binocular export, left eye": ("rec.asc", export(True), {"eye": "left"}),
    "binocular export, one trial": ("rec.asc", export(True), {"eye": "right", "trial": "T2"}),
    "microsecond TSV": ("rec.tsv", microseconds(), {}),
    "semicolons and decimal commas": ("rec.csv", semicolons(), {}),
    "export in degrees": ("rec.asc", export(False), {"screen_cm": "40,32", "distance_cm": "57"}),
    "pixels per degree": ("rec.tsv", "time\tx\ty\n0\t0\t1024\n10\t963.7\t17.25\n", {"screen_px": "1280,1024",
                                                                                     "px_per_deg": "31.5"}),
}


def tool(*args, cwd):
    run = subprocess.run([the_tool(), *args], capture_output=True, text=True, cwd=cwd)
    assert run.returncode == 0, run.stderr
    return run.stdout


def options(reading):
    return [a for k, v in reading.items() for a in (f"--{k.replace('_', '-')}", str(v))]


@pytest.mark.parametrize("name", FIXTURES)
def test_every_column_as_tavix_reads_it(tmp_path, name):
    file, text, reading = FIXTURES[name]
    (tmp_path / file).write_text(text)
    frame = tavix.read_recording(tmp_path / file, **{k: v.split(",") if "," in v else v for k, v in reading.items()})
    # translate by nothing writes the recording again as tavix read it: the
    # x and y columns as the floats it holds, every other cell as read (and
    # its comment and blank lines as read, which the reading passes over).
    x, y = ("x", "y") if "x" in frame.columns else ("x_left", "y_left")
    out = tool("translate", file, "--dx", "0", "--dy", "0", "--valid-column", "none", "--x-column", x,
               "--y-column", y, *options(reading), cwd=tmp_path)
    sep = ";" if file == "rec.csv" else "\t"
    table = [line.split(sep) for line in out.splitlines() if line.strip() and not line.lstrip().startswith("#")]
    assert table[0] == list(frame.columns)
    assert len(table) - 1 == len(frame)
    for c, column in enumerate(frame.columns):
        cells = [row[c] for row in table[1:]]
        if frame[column].dtype == object:
            assert cells == frame[column].tolist(), column
            continue
        read = np.array([float(v.replace(",", ".")) if v else np.nan for v in cells])
        np.testing.assert_array_equal(read.astype(np.float32), frame[column].to_numpy().astype(np.float32),
                                      err_msg=column)


def test_an_export_marks_blinks_and_lost_samples_invalid(tmp_path):
    path = tmp_path / "rec.asc"
    path.write_text(export(True))
    frame = tavix.read_recording(path, eye="left", trial=1)
    assert frame.attrs["trials"] == ["T1", "T2"] and set(frame.attrs["unit"].values()) == {"px"}
    assert list(frame.columns) == ["time", "x_left", "y_left", "pupil_left", "x_right", "y_right", "pupil_right",
                                   "x", "y", "pupil", "valid", "trial"]
    assert len(frame) == 201 and (frame.trial == "T1").all()
    invalid = frame.index[frame.valid == 0].tolist()
    assert invalid == list(range(60, 66)) + [130]
    assert frame.x[invalid].isna().all() and frame.x_right[invalid].notna().all()
    with pytest.raises(ValueError, match=r'no trial "T3" \(its trials: "T1", "T2"; or a number 1 to 2\)'):
        tavix.read_recording(path, trial="T3")


def test_degrees_follow_the_closed_form(tmp_path):
    path = tmp_path / "px.tsv"
    path.write_text("time\tx\ty\ttarget\n0\t640\t512\t1\n10\t0\t1024\t2\n20\t1280\t0\t3\n")
    frame = tavix.read_recording(path, screen_px=(1280, 1024), screen_cm=(40, 32), distance_cm=57)
    # Each column in its own unit: a target column stays in pixels.
    assert frame.attrs["unit"] == {"x": "deg", "y": "deg", "target": "px"}
    assert frame.target.tolist() == [1, 2, 3]
    to = 180 / math.pi
    np.testing.assert_allclose(frame.x, [0, -math.atan(20 / 57) * to, math.atan(20 / 57) * to], atol=1e-12)
    np.testing.assert_allclose(frame.y, [0, math.atan(16 / 57) * to, -math.atan(16 / 57) * to], atol=1e-12)
    per_degree = tavix.read_recording(path, screen_px=(1280, 1024), px_per_deg=32)
    np.testing.assert_allclose(per_degree.x, [0, -20, 20])
    exported = tmp_path / "rec.asc"
    exported.write_text(export(False))
    own = tavix.read_recording(exported, screen_cm=(40, 32), distance_cm=57)
    given = tavix.read_recording(exported, screen_px=(1280, 1024), screen_cm=(40, 32), distance_cm=57)
    pd.testing.assert_frame_equal(own, given)
    assert (own.attrs["unit"]["x"], own.attrs["unit"]["pupil"]) == ("deg", "px")


def test_degrees_beyond_the_float_range_are_invalid_or_refused(tmp_path):
    # As tavix: of pixels 0.5 and 100 from the centre at 1e-37 pixels a
    # degree, the first make 5e36 degrees and the others no float: missing,
    # so their samples are invalid.
    path = tmp_path / "far.tsv"
    path.write_text("time\tx\ty\tvalid\n0\t50.5\t50\t1\n2\t150\t50\t1\n")
    frame = tavix.read_recording(path, screen_px=(100, 100), px_per_deg=1e-37)
    assert frame.x[0] == float(np.float32(0.5 / 1e-37)) and math.isnan(frame.x[1])
    with pytest.raises(ValueError, match="--px-per-deg 1e-44 makes one pixel more degrees than a float holds"):
        tavix.read_recording(path, screen_px=(100, 100), px_per_deg=1e-44)
    exported = tmp_path / "screen.asc"
    exported.write_text(export(False).replace("DISPLAY_COORDS 0 0 1279 1023", "DISPLAY_COORDS -1e308 0 1e308 1023"))
    with pytest.raises(ValueError, match=r"screen.asc: its DISPLAY_COORDS give a screen of inf x 1024 pixels"):
        tavix.read_recording(exported, screen_cm=(40, 32), distance_cm=57)


def test_a_table_of_both_eyes_gives_x_of_the_eye(tmp_path):
    # As tavix takes x of the eye --eye names from x_left ... when there is no x.
    (tmp_path / "rec.tsv").write_text(microseconds())
    frame = tavix.read_recording(tmp_path / "rec.tsv", eye="left", time="device_time_stamp")
    assert list(frame.columns) == ["device_time_stamp", "x_left", "y_left", "x_right", "y_right", "valid", "x", "y"]
    pd.testing.assert_series_equal(frame.x, frame.x_left, check_names=False)
    assert frame.device_time_stamp[1] == 1_000_008_333  # as read, in double


BAD = {
    "a cell that is not a number": "time\tx\ty\n0\t1.5\t1\n10\t12.3.4\t1\n",
    "a column named twice": "time\tx\ty\tx\n0\t1\t2\t3\n",
    "more cells than the header": "time\tx\ty\n0\t1\t2\t3\n",
    "no samples": "# only a comment\ntime\tx\ty\n",
}


@pytest.mark.parametrize("text", BAD.values(), ids=BAD.keys())
def test_reading_errors_are_those_of_tavix(tmp_path, text):
    (tmp_path / "rec.tsv").write_text(text)
    run = subprocess.run([the_tool(), "translate", "rec.tsv", "--dx", "0", "--dy", "0", "--valid-column", "none"],
                         capture_output=True, text=True, cwd=tmp_path)
    said = run.stderr.splitlines()[0].removeprefix("tavix translate: ")
    assert run.returncode == 2 and said.startswith("rec.tsv:"), run.stderr
    with pytest.raises(ValueError) as error:
        tavix.read_recording(tmp_path / "rec.tsv")
    assert str(error.value) == str(tmp_path / said)
    with pytest.raises(ValueError) as error:
        tavix.fit_cycles_of_file(tmp_path / "rec.tsv", frequency=50.0, valid=None)
    assert str(error.value) == str(tmp_path / said)


HOST_RECORDINGS = ROOT / "host" / "tests" / "recordings"
# (file or fixture, tavix's options, the binding's): every format tavix reads.
STUDIES = {
    "the eye's gaps under a target (us)": (HOST_RECORDINGS / "pursuit-gaps-us.tsv", ["--target", "target"],
                                           {"target": "target"}),
    "the demo's recording, blinks, a target": (ROOT / "tools" / "tavix" / "sample" / "pursuit-1hz-500hz.tsv",
                                               ["--target", "target"], {"target": "target"}),
    "export of one eye, trials": (HOST_RECORDINGS / "trials-monocular.asc", ["--px-per-deg", "32"],
                                  {"px_per_deg": 32}),
    "export of both eyes, trials": (HOST_RECORDINGS / "trials-binocular.asc", ["--eye", "right"], {"eye": "right"}),
    "one trial of an export": ("rec.asc", ["--eye", "left", "--trial", "T2", "--px-per-deg", "32"],
                               {"eye": "left", "trial": "T2", "px_per_deg": 32}),
    "decimal commas, valid when 0": (HOST_RECORDINGS / "decimal-comma.csv", ["--valid-column", "val",
                                     "--valid-value", "0"], {"valid": "val", "valid_value": "0"}),
    "both eyes' columns (us)": ("rec.tsv", ["--time-column", "device_time_stamp", "--eye", "left",
                                            "--frequency", "950mHz"],
                                {"time": "device_time_stamp", "eye": "left", "frequency": 0.95}),
    "semicolons, a target": ("rec.csv", ["--target", "target", "--frequency", "2Hz"],
                             {"target": "target", "frequency": 2.0}),
}
_WRITTEN = {"rec.asc": export(True), "rec.tsv": microseconds(), "rec.csv": semicolons()}


@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
@pytest.mark.parametrize("full_sweep", [False, True], ids=["fit", "fit2"])
@pytest.mark.parametrize("file, theirs, ours", STUDIES.values(), ids=STUDIES.keys())
def test_the_study_of_every_format_is_that_of_tavix(tmp_path, file, theirs, ours, full_sweep):
    if file in _WRITTEN:
        (tmp_path / file).write_text(_WRITTEN[file])
    path = tmp_path / file
    if "--frequency" not in theirs:
        theirs = [*theirs, "--frequency", "1Hz"]
    out = tool("fit2" if full_sweep else "fit", str(path), *theirs, cwd=tmp_path)
    # The table is written with the recording's delimiter and decimal mark.
    sep = ";" if ";" in out.split("\n", 1)[0] else "\t"
    expected = pd.read_csv(io.StringIO(out), sep=sep, keep_default_na=False, dtype=str)
    table = tavix.fit_cycles_of_file(path, **{"frequency": 1.0, **ours}, full_sweep=full_sweep)
    assert table.file.eq(str(path)).all()
    table = table.drop(columns="file")
    assert list(table.columns) == list(expected.columns)
    for column in table.columns:
        if table[column].dtype == np.float64:
            cells = [float(v.replace(",", ".")) if v else math.nan for v in expected[column]]
            assert bits(cells) == bits(table[column]), column
        else:
            assert table[column].astype(str).tolist() == expected[column].tolist(), column
