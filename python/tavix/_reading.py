"""Recording files, read by the host library as ``tavix`` reads them:
delimited text of every kind and a tracker's text export (``.asc``), told
apart by the text; the rules are the host library's (README "Reading",
"Tracker exports", "Degrees", "Columns", "Time"), and so are the messages,
which name the file, the line and the column."""

from __future__ import annotations

import ctypes
import math
import os

import numpy as np

from . import _checks, _host, _library

# The reading options, as read_recording and fit_cycles_of_file take them.
OPTIONS = ("delimiter", "decimal_comma", "valid_value", "eye", "trial", "screen_px", "screen_cm", "distance_cm",
           "px_per_deg", "y", "target_axis")


def _pair(value, name):
    try:
        width, height = (float(v) for v in value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a width and a height, not {value!r}") from None
    if not (width > 0 and height > 0 and math.isfinite(width) and math.isfinite(height)):
        raise ValueError(f"{name} must be a width and a height above 0, not {value!r}")
    return width, height


def _above_zero(value, name):
    number = _checks.real(value, name)
    if not (number > 0 and math.isfinite(number)):
        raise ValueError(f"{name} must be finite and above 0, not {value!r}")
    return number


class Request:
    """A read request of the host library, with the texts it points to.

    `time` and `valid` name columns: None for none; with `required` False,
    the default names ("time", "valid") are read where the header has them,
    as tavix reads "valid" beside every command and "time" beside some."""

    def __init__(self, path, *, time="time", valid="valid", time_unit="auto", required=True, columns=None,
                 delimiter=None, decimal_comma=None, valid_value=None, eye=None, trial=None, screen_px=None,
                 screen_cm=None, distance_cm=None, px_per_deg=None, x="x", y="y", target=None, target_axis=None):
        if eye not in (None, "left", "right"):
            raise ValueError(f"eye must be 'left' or 'right', not {eye!r}")
        if target_axis not in (None, "x", "y"):
            raise ValueError(f"target_axis must be 'x' or 'y', not {target_axis!r}")
        if decimal_comma is not None:
            decimal_comma = _checks.boolean(decimal_comma, "decimal_comma")

        def column(name, default):
            if name is None:
                return "none"
            return None if name == default and not required else name

        self._texts = [_host.text(v) for v in (columns or ())]
        q = self.request = _host.ReadRequest()
        q.path = os.fsencode(path)
        q.delimiter, q.eye, q.trial = (_host.text(v) for v in (delimiter, eye, trial))
        q.decimal_comma = int(bool(decimal_comma))
        if columns is None:
            q.column_count = -1
        else:
            q.columns = (ctypes.c_char_p * max(1, len(self._texts)))(*self._texts)
            q.column_count = len(self._texts)
        q.time_column = _host.text(column(time, "time"))
        q.valid_column = _host.text(column(valid, "valid"))
        q.time_unit = _host.text(_checks.time_unit(time_unit))
        q.valid_value = _host.text(valid_value)
        q.x_column, q.y_column = _host.text(x), _host.text(y)
        q.target, q.target_axis = _host.text(target), _host.text(target_axis)
        for field, value in (("screen_px", screen_px), ("screen_cm", screen_cm)):
            if value is not None:
                getattr(q, field)[:] = _pair(value, field)
        if distance_cm is not None:
            q.distance_cm = _above_zero(distance_cm, "distance_cm")
        if px_per_deg is not None:
            q.px_per_deg = _above_zero(px_per_deg, "px_per_deg")


def read_recording(path, *, delimiter=None, decimal_comma=None, valid="valid", valid_value=None, eye=None,
                   trial=None, screen_px=None, screen_cm=None, distance_cm=None, px_per_deg=None, x="x", y="y",
                   time="time", time_unit="auto", target=None, target_axis=None):
    """Read a recording file into a pandas DataFrame, as ``tavix`` reads it.

    The host library reads it, by the rules and with the messages of
    ``tavix``: every column is read as numbers, as tavix reads the columns
    it uses, so a cell that is not a number (``12.3.4``) is refused naming
    the file, the line and the column.

    Parameters
    ----------
    path : str or path-like
        Delimited text or a tracker's text export (``.asc``), told apart by
        the text, not the name.
    delimiter : "tab", "comma", "semicolon", "whitespace", optional
        Of delimited text (default: from the header).
    decimal_comma : bool, optional
        True: numbers written ``1,5`` (default: as the first number with a
        decimal mark shows).
    valid, valid_value : str, optional
        The validity column (default ``valid`` where the header has it;
        None for none): its cells must be bytes, -128 to 255, unless
        `valid_value` is given; then the column becomes 1 where its cell
        equals `valid_value` and 0 elsewhere (``--valid-value``).
    eye : "left" or "right", optional
        Of both eyes' columns (an export, or a table with ``x_left`` ...):
        the eye whose values are also the columns ``x``, ``y``, ``pupil``
        (``--eye``).
    trial : str or int, optional
        Of an export: one trial, by its ``TRIALID`` name, else a number
        counting trials from 1 (``--trial``).
    screen_px, screen_cm : (width, height), optional
        The screen in pixels (default: the export's ``DISPLAY_COORDS``)
        and in centimetres; with `distance_cm` the x and y columns
        (``x``, ``y``, each eye's and those `x` and `y` name) become
        degrees of visual angle from the screen's centre, each axis on its
        own: ``atan(offset in cm / distance_cm)``, formed from the float32
        positions tavix holds and rounded to float32 as tavix keeps them.
    px_per_deg : float, optional
        Instead, the offset from the centre over this many pixels.
    target, target_axis : str, optional
        A target column compared with `x` (its gain): with degrees asked
        for, converted with the positions, on its own axis when it is a
        column of positions, else on `target_axis` ("x" or "y") when given,
        else on the axis of `x` (``--target``, ``--target-axis``), so that
        a gain is degrees over degrees.  Without it a target column stays in
        pixels (``attrs["unit"]`` says so).
    time : str, optional
        The time column (default ``time`` where the header has it; None
        for none), read as doubles; every other column is float32.
    time_unit : "auto", "s", "ms" or "us"
        Of the time column (default: from the median interval).

    Returns
    -------
    pandas.DataFrame
        One row per sample, the columns in the header's order (and ``x``,
        ``y``, ``pupil`` of `eye` after them, from a table of both eyes'
        columns): float64 columns holding the float32 values tavix holds
        (the time column the doubles as read), NaN for a missing value.  An
        export's columns are ``time``, ``x``, ``y``, ``pupil``, ``valid``
        (1 when the eye has its values), ``trial`` (the ``TRIALID`` name,
        empty before the first); of both eyes ``x_left`` ... ``pupil_right``
        and, with `eye`, ``x``, ``y``, ``pupil`` of that eye.  ``attrs``
        holds ``"trials"`` (an export's trial names, else None), ``"unit"``
        (each column's unit: ``"deg"``, or ``"px"`` for a column left in
        pixels) and ``"time_unit"``.

    Raises
    ------
    ImportError
        Without pandas (Debian: python3-pandas).
    ValueError
        For what ``tavix`` refuses, in its words (file, line and column).
    """
    import pandas as pd

    read = Request(path, time=time, valid=valid, time_unit=time_unit, required=False, delimiter=delimiter,
                   decimal_comma=decimal_comma, valid_value=valid_value, eye=eye, trial=trial, screen_px=screen_px,
                   screen_cm=screen_cm, distance_cm=distance_cm, px_per_deg=px_per_deg, x=x, y=y, target=target,
                   target_axis=target_axis)
    host = _library.library().host
    handle = ctypes.c_void_p()
    host.check(host.read_recording(ctypes.byref(read.request), ctypes.byref(handle)))
    try:
        view = host.recording_view_of(handle).contents
        n = view.samples
        values, units = {}, {}
        for c in range(view.column_count):
            column = view.columns[c]
            name = column.name.decode("utf-8", "replace")
            values[name] = _host.copied(column.values, n, np.float32).astype(np.float64)
            units[name] = column.unit.decode()
        trials = _host.texts(view.trial_names, view.trial_count)
        if view.trials:
            values["trial"] = [trials[t] if t >= 0 else "" for t in _host.copied(view.trials, n, np.int32).tolist()]
        header = _host.texts(view.header, view.header_count)
        if "trial" in header and "trial" not in values:  # an export without a TRIALID message
            values["trial"] = [""] * n
        if view.time:
            values["time" if time in (None, "time") else time] = _host.copied(view.time, n, np.float64)
        time_unit = view.time_unit.decode()
    finally:
        host.recording_free(handle)
    order = [name for name in header if name in values]
    order += [name for name in values if name not in order]
    frame = pd.DataFrame({name: values[name] for name in order})
    frame.attrs.update(trials=trials or None, unit=units, time_unit=time_unit)
    return frame
