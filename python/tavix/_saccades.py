"""Saccades of a recording, detected by the host library as ``tavix
saccades`` detects them (its rows, to the bit): a velocity threshold over
the 5-sample window, in double; the parameters, their units and defaults
are the host library's one list (``tavix_host_saccade_parameters``)."""

from __future__ import annotations

import ctypes
import os

import numpy as np

from . import _checks, _host, _library, _reading


def parameters() -> list:
    """The detector's parameters as the host lists them: dicts of name,
    unit, words (a word's choices, the default first), default and help."""
    host = _library.library().host
    count = ctypes.c_int32()
    listed = host.saccade_parameters(ctypes.byref(count))
    found = []
    for k in range(count.value):
        p = listed[k]
        words = p.words.decode()
        found.append({"name": p.name.decode(), "unit": p.unit.decode(), "words": words.split("|") if words else [],
                      "default": p.default_text.decode() if words else p.value, "help": p.help.decode()})
    return found


def settings(host, given: dict) -> _host.SaccadeSettings:
    """The detector's settings with `given` (its keywords; ``lambda_`` for
    ``lambda``) over the defaults; the host checks the values."""
    request = host.saccade_defaults()
    for key, value in given.items():
        name = "lambda" if key == "lambda_" else key
        if name == "method":
            words = [p["words"] for p in parameters() if p["name"] == "method"][0]
            if value not in words:
                raise ValueError(f"method must be one of {', '.join(words)}, not {value!r}")
            request.method = words.index(value)
        elif name in ("min_duration", "min_gap"):
            setattr(request, name, _checks.integer(value, name))
        elif name == "margin":
            request.margin_ms = _checks.real(value, name)
        else:
            setattr(request, name, _checks.real(value, name))
    return request


def names() -> set:
    """The keywords of the detector's settings."""
    return {p["name"] for p in parameters()} | {"lambda_"}


def saccades(path, *, time="time", x="x", y="y", valid="valid", time_unit="auto", **options):
    """The saccades of a recording file, one row each, as ``tavix saccades``
    writes them (to the bit).

    The file is read as :func:`tavix.read_recording` reads it (its reading
    options from `options`: `delimiter`, `decimal_comma`, `valid_value`,
    `eye`, `trial`, `screen_px`, `screen_cm`, `distance_cm`,
    `px_per_deg`; with degrees asked for, x and y become degrees), and the
    detector's settings are the rest of `options`, by the names of
    :func:`tavix.saccade_parameters` (``method`` "median" or "velocity",
    ``lambda`` as ``lambda_``, ``threshold``, ``min_duration``,
    ``min_gap``, ``break_interval``, ``margin`` in ms).  Blinks and invalid
    samples end a saccade and are never part of one.

    Returns
    -------
    pandas.DataFrame
        The columns of ``tavix saccades``: file (`path` as given), trial
        (an export's TRIALID name, else empty), onset and offset (sample
        indices, inclusive), onset_time and offset_time (their stamps, as
        read), duration_ms, amplitude (position units), peak_velocity
        (units per second) and direction (degrees within (-180, 180], from
        +x towards +y).  ``attrs`` holds ``"marks"`` (a bool per sample:
        taken out by desaccading with the margin), ``"thresholds"`` (each
        trial's thresholds on x and y, units per second), ``"unit"`` of the
        positions and ``"time_unit"``.

    Raises
    ------
    ValueError
        For what ``tavix saccades`` refuses, in its words.
    """
    import pandas as pd

    reading = {k: v for k, v in options.items() if k in _reading.OPTIONS and k != "y"}
    detecting = {k: v for k, v in options.items() if k not in reading}
    unknown = sorted(set(detecting) - names())
    if unknown:
        raise TypeError(f"saccades() got an unexpected keyword argument {unknown[0]!r}")
    read = _reading.Request(path, time=time, valid=valid if valid is None else str(valid), x=x, y=y,
                            time_unit=time_unit, **reading)
    host = _library.library().host
    request = settings(host, detecting)
    handle = ctypes.c_void_p()
    host.check(host.saccades_file(ctypes.byref(read.request), ctypes.byref(request), ctypes.byref(handle)))
    try:
        view = host.saccades_view_of(handle).contents
        rows = _host.copied(view.saccades, view.saccade_count, _host.SACCADE)
        trials = _host.texts(view.trial_names, view.trial_count)
        marks = _host.copied(view.marks, view.samples, np.uint8).astype(bool)
        thresholds = _host.copied(view.thresholds, view.threshold_count, _host.SACCADE_THRESHOLDS)
        columns = {}
        for column in _host.texts(view.column_names, view.column_count):
            if column == "file":
                columns[column] = [os.fspath(path)] * len(rows)
            elif column == "trial":
                columns[column] = [trials[t] if t >= 0 else "" for t in rows["trial"].tolist()]
            else:
                values = rows[column]
                columns[column] = values.astype(np.int64 if values.dtype.kind == "i" else np.float64)
        unit, time_unit = view.position_unit.decode(), view.time_unit.decode()
    finally:
        host.saccades_free(handle)
    table = pd.DataFrame(columns)
    table.attrs.update(marks=marks, unit=unit, time_unit=time_unit, thresholds=pd.DataFrame({
        "trial": [trials[t] if t >= 0 else "" for t in thresholds["trial"].tolist()],
        "first": thresholds["first"].astype(np.int64), "last": thresholds["last"].astype(np.int64),
        "x": thresholds["x"], "y": thresholds["y"]}))
    return table
