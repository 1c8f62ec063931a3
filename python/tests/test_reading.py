"""read_recording: the fixtures of the formats of the field read to the
columns tavix reads from the same files, and the study of such files."""

import io
import math
import subprocess

import numpy as np
import pytest
from conftest import the_tool

import tavix

pd = pytest.importorskip("pandas")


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
    assert frame.attrs["trials"] == ["T1", "T2"] and frame.attrs["unit"] == "px"
    assert list(frame.columns) == ["time", "x_left", "y_left", "pupil_left", "x_right", "y_right", "pupil_right",
                                   "x", "y", "pupil", "valid", "trial"]
    assert len(frame) == 201 and (frame.trial == "T1").all()
    invalid = frame.index[frame.valid == 0].tolist()
    assert invalid == list(range(60, 66)) + [130]
    assert frame.x[invalid].isna().all() and frame.x_right[invalid].notna().all()
    with pytest.raises(ValueError, match=r"no trial 'T3' \(its trials: 'T1', 'T2'; or a number 1 to 2\)"):
        tavix.read_recording(path, trial="T3")


def test_degrees_follow_the_closed_form(tmp_path):
    path = tmp_path / "px.tsv"
    path.write_text("time\tx\ty\n0\t640\t512\n10\t0\t1024\n20\t1280\t0\n")
    frame = tavix.read_recording(path, screen_px=(1280, 1024), screen_cm=(40, 32), distance_cm=57)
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
    assert own.attrs["unit"] == "deg"


def test_the_study_of_an_export_is_that_of_tavix(tmp_path):
    (tmp_path / "rec.asc").write_text(export(True))
    # in degrees about the screen's centre: the full sweep's offset search
    # reaches the offset
    table = tavix.fit_cycles_of_file(tmp_path / "rec.asc", frequency=1.0, eye="left", px_per_deg=32,
                                     full_sweep=True)
    out = tool("fit2", "rec.asc", "--frequency", "1Hz", "--eye", "left", "--px-per-deg", "32", cwd=tmp_path)
    tool_table = pd.read_csv(io.StringIO(out), sep="\t", keep_default_na=False)
    assert list(table.columns[:3]) == ["file", "trial", "cycle"]
    assert table.trial.tolist() == tool_table.trial.tolist() == ["T1", "T1", "T2", "T2"]
    for column in ("cycle", "start", "end", "valid"):
        assert table[column].tolist() == tool_table[column].tolist(), column
    assert (table.outcome == "accepted").all()
    for column in ("amplitude", "phase", "offset"):
        np.testing.assert_array_equal(table[column].to_numpy(np.float32), tool_table[column].to_numpy(np.float32))



def test_the_study_of_a_microsecond_tsv_is_that_of_tavix(tmp_path):
    # x of the left eye, from a table of both eyes' columns, as tavix takes it
    (tmp_path / "rec.tsv").write_text(microseconds())
    table = tavix.fit_cycles_of_file(tmp_path / "rec.tsv", frequency=0.95, time="device_time_stamp", eye="left",
                                     full_sweep=True)
    out = tool("fit2", "rec.tsv", "--frequency", "950mHz", "--time-column", "device_time_stamp", "--eye", "left",
               cwd=tmp_path)
    tool_table = pd.read_csv(io.StringIO(out), sep="\t", keep_default_na=False)
    assert len(table) == len(tool_table) == 2
    for column in ("cycle", "start", "end", "valid", "outcome"):
        assert table[column].tolist() == tool_table[column].tolist(), column
    np.testing.assert_array_equal(table.amplitude.to_numpy(np.float32), tool_table.amplitude.to_numpy(np.float32))
