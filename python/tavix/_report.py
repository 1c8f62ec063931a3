"""A study as one HTML page: the page of ``tavix report``, drawn by the
command-line tool from a table that :func:`tavix.fit_cycles` made."""

from __future__ import annotations

import math
import os
import shutil
import subprocess
import tempfile

import numpy as np

from . import _library

TOOL_ENV = "TAVIX_TOOL"


def locate_tool():
    """The ``tavix`` program: ``TAVIX_TOOL``, else the one installed with the
    package (``tavix/bin/tavix``), else ``tavix`` on PATH, else the one built
    or installed beside the library."""
    given = os.environ.get(TOOL_ENV)
    if given:
        return given
    installed = _library.installed_tool()
    if os.access(installed, os.X_OK):
        return str(installed)
    found = shutil.which("tavix")
    if found:
        return found
    places = [os.fspath(installed), "PATH"]
    try:
        library = os.fspath(_library.library_path())
    except (OSError, RuntimeError):
        library = None
    if library:
        folder = os.path.dirname(os.path.abspath(library))
        # build/<preset>/src/libTavix_Lib.so beside build/<preset>/tools/tavix/tavix;
        # prefix/lib/ beside prefix/bin/.
        beside = [os.path.join(folder, "..", "tools", "tavix", "tavix"), os.path.join(folder, "..", "bin", "tavix")]
        for place in beside:
            if os.access(place, os.X_OK):
                return os.path.normpath(place)
        places += beside
    raise FileNotFoundError("no tavix program: set TAVIX_TOOL, install the package (pip install ./python), put tavix "
                            f"on PATH, or build it beside the library (looked in {', '.join(places)})")


def _cell(value):
    """A table value as tavix writes it: empty for NaN; a float that is a
    float32 (the routines' results) as the shortest text of that float32,
    as tavix writes it, any other float to the last bit of the double."""
    if isinstance(value, str):
        return value
    if isinstance(value, (bool, np.bool_)):
        return str(int(value))
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    value = float(value)
    if math.isnan(value):
        return ""
    single = np.float32(value)
    return str(single) if float(single) == value else repr(value)


def _quoted(cell):
    """A cell of tab-separated text, in quotes when it holds a tab, a quote or a line break."""
    if any(c in cell for c in '\t"\n\r'):
        return '"' + cell.replace('"', '""') + '"'
    return cell


def _write_recording(path, recording):
    columns = {name: np.asarray(recording[name]) for name in ("time", "x")}
    columns["valid"] = np.asarray(recording["valid"]) if "valid" in recording else np.ones(columns["x"].size)
    n = columns["x"].size
    with open(path, "w", encoding="utf-8") as out:
        out.write("time\tx\tvalid\n")
        for i in range(n):
            out.write("\t".join(_cell(columns[c][i]) for c in ("time", "x", "valid")) + "\n")


def _setting_flags(settings: dict) -> list:
    """The settings as ``tavix report``'s options: ``x_column="gaze"`` as
    ``--x-column gaze``, a True flag as the flag alone, a False one left out."""
    from ._manifest import setting_texts

    flags = []
    for keyword, value in settings.items():
        names, texts = setting_texts({keyword: value})
        if not names or (isinstance(value, (bool, np.bool_)) and not value):
            continue
        flags += [f"--{names[0]}"] + ([] if isinstance(value, (bool, np.bool_)) else texts)
    return flags


def report(table, recordings, path, *, tool=None, **settings):
    """Write the page of ``tavix report`` for a study table: the summary,
    each recording's thumbnail and strips, the table with its TSV download.

    The page is drawn by the command-line tool (``tavix report --table``)
    from `table` as it is: no cycle is fitted again, so the page shows the
    numbers of `table`.

    Parameters
    ----------
    table : pandas.DataFrame
        :func:`tavix.fit_cycles` output: one recording's rows, or several
        recordings' rows under a first column ``file`` naming each (as
        :func:`tavix.fit_cycles_of_file` writes it; a column ``recording``
        is taken alike).
    recordings : mapping or sequence
        What each recording of `table` is, for its thumbnail: a mapping from
        the name in the ``file`` column (or any one name, for a table
        without it) to the recording, either a path of a file that ``tavix``
        reads or a mapping with arrays ``time``, ``x`` and optionally
        ``valid``; or a sequence of paths, in the order of the table's
        ``file`` column.  Each name draws its own rows, also when two
        names are given one file.
    path : str or os.PathLike
        Where the page goes (written in full, then put in place).
    tool : str, optional
        The ``tavix`` program (default: :func:`locate_tool`).
    **settings
        The settings the table was made with and its recordings are read
        with, named as :func:`tavix.study` names them (``frequency=0.5``,
        ``target="target_x"``, ``eye="left"``, ``valid_column="none"``):
        the page lists them and draws each recording as they say.

    Raises
    ------
    ValueError
        If `table` lacks a study column or a recording of the table has
        no entry in `recordings`.
    FileNotFoundError
        Without a ``tavix`` program.
    RuntimeError
        If ``tavix report`` refuses (its message included).
    """
    # The recordings' names: the column "file" of fit_cycles_of_file (or
    # "recording", as tables named them before).
    named = next((c for c in ("file", "recording") if c in table.columns), None)
    columns = [c for c in table.columns if c != named]
    for needed in ("cycle", "start", "end", "amplitude", "phase", "offset", "outcome"):
        if needed not in columns:
            raise ValueError(f"table has no column {needed!r}: it is not a table of tavix.fit_cycles")
    if named is not None:
        names = list(dict.fromkeys(str(r) for r in table[named]))
        row_names = [str(r) for r in table[named]]
    else:
        if len(recordings) != 1:
            raise ValueError("a table without a 'file' column is one recording's: give one recording")
        names = [str(next(iter(recordings)))] if isinstance(recordings, dict) else [os.fspath(recordings[0])]
        row_names = names * len(table)
    if not isinstance(recordings, dict):
        recordings = dict(zip(names, [os.fspath(p) for p in recordings]))
    missing = [n for n in names if n not in recordings]
    if missing:
        raise ValueError(f"no recording given for {missing}")
    program = tool or locate_tool()
    if os.sep in os.fspath(program) or (os.altsep and os.altsep in os.fspath(program)):
        program = os.path.abspath(program)
    # Paths the settings name are the caller's: tavix runs in the folder of
    # its handed-over files, which the page then names without the folder.
    settings = {k: os.path.abspath(v) if k == "target_file" and v is not None else v for k, v in settings.items()}
    with tempfile.TemporaryDirectory(prefix="tavix-report-") as work:
        # Each name of the table paired with the file tavix reads for it, in
        # a list that tavix matches to the table's names (never by order):
        # two names of one file each draw their own rows.
        listed = []
        for k, name in enumerate(names):
            given = recordings[name]
            if isinstance(given, (str, os.PathLike)):
                listed.append((name, os.path.abspath(os.fspath(given))))
            else:
                listed.append((name, f"recording-{k + 1}.tsv"))
                _write_recording(os.path.join(work, listed[-1][1]), given)
        with open(os.path.join(work, "recordings.tsv"), "w", encoding="utf-8") as out:
            out.write("file\tpath\n")
            for name, file in listed:
                out.write(_quoted(name) + "\t" + _quoted(file) + "\n")
        with open(os.path.join(work, "study.tsv"), "w", encoding="utf-8") as out:
            out.write("\t".join(["file", *columns]) + "\n")
            for name, (_, row) in zip(row_names, table.iterrows()):
                out.write("\t".join([_quoted(name), *(_quoted(_cell(row[c])) for c in columns)]) + "\n")
        run = subprocess.run([program, "report", "--table", "study.tsv", "--recordings", "recordings.tsv",
                              "--output", os.path.abspath(os.fspath(path)), *_setting_flags(settings)], cwd=work,
                             capture_output=True, text=True)
        # Status 3: a cycle without a valid sample, said on standard error; the page is written.
        if run.returncode not in (0, 3):
            raise RuntimeError(f"tavix report failed (status {run.returncode}): {run.stderr.strip()}")
