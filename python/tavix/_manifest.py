"""A study as researchers design it: a manifest of recordings, each with its
own settings and grouping cells, studied by the host library as ``tavix
study MANIFEST`` studies it (its table, to the bit), and the summary by group
and frequency that ``tavix study --summary`` writes."""

from __future__ import annotations

import ctypes
import os
from collections.abc import Sequence

import numpy as np

from . import _checks, _host, _library, _stopping, _study


def setting_texts(settings: dict):
    """The settings as the host reads them: each keyword as its long option
    ("x_column" as "x-column"), each value as its text on the command line
    (True "yes", False "no", a pair "W,H")."""
    names, texts = [], []
    for keyword, value in settings.items():
        if value is None:
            continue
        if isinstance(value, (bool, np.bool_)):
            value = "yes" if value else "no"
        elif isinstance(value, Sequence) and not isinstance(value, (str, bytes)):
            value = ",".join(str(v) for v in value)
        names.append(keyword.replace("_", "-"))
        texts.append(str(value))
    return names, texts


class _Manifest:
    """The host's reading of a manifest, freed on leaving."""

    def __init__(self, path, settings: dict):
        self.host = _library.library().host
        self.keep_far = bool(settings.get("keep_far"))  # the rows' own cells aside, for the notices' words
        names, texts = setting_texts(settings)
        self._names, self._texts = _host.text_array(names), _host.text_array(texts)
        self.handle = ctypes.c_void_p()
        self.host.check(self.host.read_manifest(_host.text(path), len(names), self._names, self._texts,
                                                ctypes.byref(self.handle)))
        view = self.host.manifest_view_of(self.handle).contents
        self.groups = _host.texts(view.group_names, view.group_count)
        self.columns = _host.texts(view.column_names, view.column_count)
        self.rows = []
        for k in range(view.row_count):
            row = view.rows[k]
            self.rows.append({"line": row.line, "path": row.path.decode("utf-8", "surrogateescape"),
                              "groups": _host.texts(row.groups, view.group_count),
                              "problems": _host.texts(row.problems, row.problem_count)})

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.host.manifest_free(self.handle)

    def table(self, k: int, full_sweep: bool):
        """The study table's rows of row `k`'s recording."""
        host, row = self.host, self.rows[k]
        frequency, handle = ctypes.c_double(), ctypes.c_void_p()
        host.check(_stopping.call_fit(host.manifest_study, self.handle, k, int(full_sweep), _stopping.CANCEL_FLAG,
                                      ctypes.byref(frequency), ctypes.byref(handle)))
        try:
            fitted = _study._table(host, host.study_view_of(handle).contents, full_sweep, not self.keep_far,
                                   f"{row['path']}: ")
        finally:
            host.study_free(handle)
        return self._in_study_columns(fitted, row, frequency.value)

    def _in_study_columns(self, fitted, row, frequency: float):
        import pandas as pd

        count = len(fitted)
        columns = {"file": [row["path"]] * count}
        for name, cell in zip(self.groups, row["groups"]):
            columns[name] = [cell] * count
        for name in self.columns:
            if name == "frequency":
                columns[name] = np.full(count, frequency)
            elif name in ("lag_ms", "velocity_lag_ms"):
                phase = "phase_lag" if name == "lag_ms" else "velocity_phase_lag"
                lags = np.ascontiguousarray(columns.get(phase, np.full(count, np.nan)), dtype=np.float32)
                out = np.empty(count, np.float32)
                self.host.lag_ms(_host.address(lags), count, frequency, _host.address(out))
                columns[name] = out.astype(np.float64)
            elif name in fitted:
                columns[name] = fitted[name].to_numpy()
            else:  # a column the recording's study has not: no trial, no target
                columns[name] = [""] * count if name == "trial" else np.full(count, np.nan)
        return pd.DataFrame(columns)


def _study_row(manifest, settings: dict, k: int, full_sweep: bool, file: str):
    """The task a cluster runs per recording: handed the manifest's absolute
    path, the settings and the row, it reads the manifest again and studies
    the row, whose file it names as the caller's reading does (`file`)."""
    with _Manifest(manifest, settings) as m:
        table = m.table(k, full_sweep)
    table["file"] = file
    return table


def study(manifest, *, client=None, skip_bad=False, full_sweep=False, **settings):
    """Study every recording a manifest names, as ``tavix study MANIFEST``
    does: the study table, to the bit.

    The manifest is a table (tab, comma or semicolon) of one row a
    recording: a column ``file`` (its path, relative to the manifest), any
    setting of ``tavix fit`` as a column named as its long option without
    the dashes (``time-unit``, ``x-column``, ``frequency``, ``target``,
    ``eye``, ``screen-cm``, ...), whose cell gives that recording its own
    value, and free grouping columns (subject, condition, ...).

    Parameters
    ----------
    manifest : path
    client : dask.distributed.Client, optional
        Spreads the recordings over its workers, one task a recording; the
        table is the serial one.
    skip_bad : bool
        Study the other recordings where a row cannot be used or its
        recording cannot be read (each named in a :class:`TavixNotice`, and
        in the table's ``attrs["left_out"]`` with its reason), as
        ``--skip-bad`` does; otherwise a ValueError names every one.
    full_sweep : bool
        Fit with FitToSine2CosCycle (``tavix study --full-sweep``).
    **settings
        Settings for the rows that leave them empty, named as the long
        options with ``_`` for ``-`` (``time_unit="ms"``,
        ``screen_cm=(53, 30)``, ``frequency=0.4``, ``fit_offset=True``): the
        host library's own list, which refuses any other name.

    Returns
    -------
    pandas.DataFrame
        One row a cycle: ``file``, the grouping columns, then the columns of
        ``tavix study --table`` (frequency in hertz, trial, the cycle's fit,
        gain, phase_lag and lag_ms).  :func:`summarize` forms its summary.
    """
    import pandas as pd

    skip_bad = _checks.boolean(skip_bad, "skip_bad")
    full_sweep = _checks.boolean(full_sweep, "full_sweep")
    path = os.fspath(manifest)
    with _Manifest(path, settings) as m:
        usable = [k for k, row in enumerate(m.rows) if not row["problems"]]
        bad = [(m.rows[k]["path"], "; ".join(row["problems"])) for k, row in enumerate(m.rows) if row["problems"]]
        if bad and not skip_bad:
            raise ValueError("\n".join(reason for _, reason in bad))
        tables = _tables(m, path, settings, usable, full_sweep, client)
        columns = ["file", *m.groups, *m.columns]
    kept = []
    for k, table in zip(usable, tables):
        if isinstance(table, Exception):
            bad.append((m.rows[k]["path"], str(table)))
        else:
            kept.append(table)
    if bad and not skip_bad:
        raise ValueError("\n".join(reason for _, reason in bad))
    for file, reason in bad:
        _library.warn(f"{file}: left out: {reason}", 2)
    result = pd.concat(kept, ignore_index=True) if kept else pd.DataFrame(columns=columns)
    result.attrs["left_out"] = bad
    return result


def _tables(m, path, settings, rows, full_sweep, client):
    """Each row's table, or the ValueError its recording raised."""
    def caught(task, *arguments):
        try:
            return task(*arguments)
        except ValueError as error:
            return error

    if client is None:
        return [caught(m.table, k, full_sweep) for k in rows]
    # A worker's folder need not be the caller's.
    n = len(rows)
    futures = client.map(caught, [_study_row] * n, [os.path.abspath(path)] * n, [settings] * n, rows,
                         [full_sweep] * n, [m.rows[k]["path"] for k in rows], pure=False)
    return client.gather(futures)


def summarize(table):
    """The summary of a study table (:func:`study`), as ``tavix study
    --summary`` writes it: for every cycle together (by ``all``), each
    grouping column and each pair of them, each value and frequency, the
    cycles counted by outcome and the median and quartiles of gain and
    phase lag (ms and degrees) over the accepted cycles whose gain was
    formed.  The grouping columns are those between ``file`` and
    ``frequency``; a recording is a run of rows with the same file and
    grouping cells.  Formed by the host library, to the bit."""
    import pandas as pd

    names = list(table.columns)
    if "file" not in names or "frequency" not in names:
        raise ValueError("a study table has the columns file and frequency (tavix.study makes one)")
    groups = names[names.index("file") + 1:names.index("frequency")]
    keys = [tuple(str(v) for v in key) for key in table[["file", *groups]].itertuples(index=False)]
    recording, cells, current = np.zeros(len(keys), np.int32), [], -1
    for k, key in enumerate(keys):
        if k == 0 or key != keys[k - 1]:
            current += 1
            cells.extend(key[1:])
        recording[k] = current

    def floats(column):
        if column not in table:
            return np.full(len(table), np.nan, np.float32)
        return np.ascontiguousarray(table[column].to_numpy(np.float64), dtype=np.float32)

    count = len(keys)
    frequency = np.ascontiguousarray(table["frequency"].to_numpy(np.float64))
    far = (np.ascontiguousarray(table["far"].to_numpy(np.float64) == 1, dtype=np.uint8) if "far" in table
           else None)
    gain, lag, lag_ms = floats("gain"), floats("phase_lag"), floats("lag_ms")
    desaccaded = "velocity_gain" in table
    velocity_gain = floats("velocity_gain") if desaccaded else None
    velocity_lag = floats("velocity_phase_lag") if desaccaded else None
    outcomes = _host.text_array(table["outcome"].astype(str).tolist())
    recordings = current + 1
    host = _library.library().host
    handle = ctypes.c_void_p()
    host.check(host.summarize(len(groups), _host.text_array(groups), recordings, _host.text_array(cells), count,
                              _host.address(recording), _host.address(frequency), outcomes, _host.address(far),
                              _host.address(gain), _host.address(lag), _host.address(lag_ms),
                              _host.address(velocity_gain), _host.address(velocity_lag), ctypes.byref(handle)))
    try:
        view = host.summary_view_of(handle).contents
        columns = _host.texts(view.column_names, view.column_count)
        flat = _host.texts(view.cells, view.row_count * view.column_count)
    finally:
        host.summary_free(handle)
    rows = [flat[r * len(columns):(r + 1) * len(columns)] for r in range(len(flat) // max(1, len(columns)))]
    summary = pd.DataFrame(rows, columns=columns)
    for name in columns[1 + len(groups):]:
        # float() reads each cell correctly rounded (pandas' own parser need not).
        cells = summary[name].tolist()
        summary[name] = (np.array([int(c) for c in cells], np.int64) if name in _COUNTS
                         else np.array([float(c) if c else np.nan for c in cells], np.float64))
    return summary


_COUNTS = ("recordings", "cycles", "accepted", "rejected", "no_valid", "far", "left_out")
