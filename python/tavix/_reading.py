"""Recordings as files, read by the rules ``tavix`` reads them by.

Delimited text: a header line naming the columns (lines that start with
``#`` and blank lines skipped, a UTF-8 byte-order mark too); the delimiter
given, else found in the header (tab when it holds one, else semicolon,
else comma); cells quoted as in RFC 4180; the decimal mark given, else the
first number with one shows it (``0,5`` in a file whose cells are not
separated by commas: a decimal comma).  An empty cell or NaN is a missing
value.

A tracker's text export (``.asc``, told by its first line): the sample
lines of its blocks, the eyes from their ``SAMPLES`` line, ``.`` a missing
value, a blink's samples (``SBLINK``/``EBLINK``) missing for that eye,
``TRIALID`` starting a trial and ``DISPLAY_COORDS`` giving the screen.
"""

from __future__ import annotations

import csv
import io
import math
import os
import re

import numpy as np

_DELIMITERS = {"tab": "\t", "comma": ",", "semicolon": ";", "whitespace": " "}
_COMMA_NUMBER = re.compile(r"^[+-]?(\d+,\d*|,\d+)([eE][+-]?\d+)?$")
_EXPORT_KEYWORDS = ("MSG", "START", "PRESCALER", "SAMPLES", "EVENTS", "INPUT")


def read_recording(path, *, delimiter=None, decimal_comma=None, valid="valid", valid_value=None, eye=None,
                   trial=None, screen_px=None, screen_cm=None, distance_cm=None, px_per_deg=None, x="x", y="y"):
    """Read a recording file into a pandas DataFrame, as ``tavix`` reads it.

    Parameters
    ----------
    path : str or path-like
        Delimited text or a tracker's text export (``.asc``), told apart by
        the text, not the name.
    delimiter : "tab", "comma", "semicolon", "whitespace", optional
        Of delimited text (default: from the header).
    decimal_comma : bool, optional
        Numbers written ``1,5`` (default: as the first number with a
        decimal mark shows).
    valid, valid_value : str, optional
        With `valid_value`, the column `valid` becomes 1 where its cell
        equals `valid_value` and 0 elsewhere (``--valid-value``).
    eye : "left" or "right", optional
        Of an export of both eyes: the eye whose values are also the
        columns ``x``, ``y``, ``pupil`` (``--eye``).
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

    Returns
    -------
    pandas.DataFrame
        One row per sample.  Columns whose cells are all numbers (or
        empty) are float64, NaN for a missing value; others are text.  An
        export's columns are ``time``, ``x``, ``y``, ``pupil``, ``valid``
        (1 when the eye has its values), ``trial`` (the ``TRIALID`` name,
        empty before the first); of both eyes ``x_left`` ... ``pupil_right``
        and, with `eye`, ``x``, ``y``, ``pupil`` of that eye.  ``attrs``
        holds ``"trials"`` (an export's trial names, else None) and
        ``"unit"`` of the positions (``"deg"``, or ``"px"`` for an export
        left in pixels).

    Raises
    ------
    ImportError
        Without pandas (Debian: python3-pandas).
    ValueError
        For what ``tavix`` refuses, naming the file and line.
    """
    import pandas as pd

    path = os.fspath(path)
    with open(path, "rb") as handle:
        text = handle.read().decode("utf-8", errors="replace")
    if text.startswith("\ufeff"):
        text = text[1:]
    if eye not in (None, "left", "right"):
        raise ValueError(f"eye must be 'left' or 'right', not {eye!r}")
    if _is_tracker_export(text):
        columns, screen, trials = _read_export(text, path, eye, trial)
        frame = pd.DataFrame(columns)
        unit = "px"
    else:
        frame = _read_delimited(text, path, delimiter, decimal_comma)
        screen, trials, unit = None, None, "deg"
    if valid_value is not None and valid in frame.columns:
        wanted = float(str(valid_value).replace(",", ".")) if isinstance(valid_value, str) else float(valid_value)
        frame[valid] = (frame[valid] == wanted).astype(np.float64)
    if screen_cm is not None or distance_cm is not None or px_per_deg is not None:
        _to_degrees(frame, path, screen_px if screen_px is not None else screen, screen_cm, distance_cm, px_per_deg,
                    x, y)
        unit = "deg"
    frame.attrs["trials"] = trials
    frame.attrs["unit"] = unit
    return frame


def _number(cell, comma):
    """The float of a cell, None when it is not a number; "" is NaN."""
    if cell == "":
        return math.nan
    if comma:
        if "." in cell:
            return None
        cell = cell.replace(",", ".")
    if cell[:1] == "+":
        cell = cell[1:]
    try:
        return float(cell)
    except ValueError:
        return None


def _lines(text):
    """The lines of the text with their numbers (from 1), '\\r' dropped."""
    for number, line in enumerate(text.split("\n"), start=1):
        yield number, line[:-1] if line.endswith("\r") else line


def _read_delimited(text, path, delimiter, decimal_comma):
    import pandas as pd

    rows, numbers = [], []
    header = None
    for number, line in _lines(text):
        if not line.strip(" \t") or line.lstrip(" \t").startswith("#"):
            continue
        if header is None:
            header_line = number
            if delimiter is None:
                sep = next((c for c in "\t;," if c in line), "\t")
            else:
                if delimiter not in _DELIMITERS:
                    raise ValueError(f"delimiter must be tab, comma, semicolon or whitespace, not {delimiter!r}")
                sep = _DELIMITERS[delimiter]
            header = line
            continue
        rows.append(line)
        numbers.append(number)
    if header is None:
        raise ValueError(f"{path}:1: empty file: no header line naming the columns")
    names = _cells([header], sep)[0]
    for c, name in enumerate(names):
        if name and name in names[:c]:
            raise ValueError(f"{path}:{header_line}: column {c + 1} and column {names.index(name) + 1} are both named "
                             f"{name!r}; name each column once")
    records = _cells(rows, sep)
    if not records:
        raise ValueError(f"{path}:{header_line}: no samples after the header")
    for record, number in zip(records, numbers):
        if len(record) > len(names):
            raise ValueError(f"{path}:{number}: {len(record)} cells, but the header (line {header_line}) names "
                             f"{len(names)} columns")
    comma = decimal_comma
    if comma is None:
        comma = sep != "," and _first_mark_is_comma(records)
    columns = {}
    for c, name in enumerate(names):
        cells = [record[c] if c < len(record) else "" for record in records]
        values = [_number(cell, comma) for cell in cells]
        columns[name] = np.array(values, np.float64) if all(v is not None for v in values) else cells
    return pd.DataFrame(columns)


def _cells(lines, sep):
    """The cells of each line (quoted cells may hold line breaks), trimmed
    of spaces as tavix trims them."""
    if sep == " ":
        return [line.split() for line in lines]
    reader = csv.reader(io.StringIO("\n".join(lines)), delimiter=sep, quotechar='"', skipinitialspace=True)
    return [[cell.strip(" \r" if sep == "\t" else " \t\r") for cell in record] for record in reader]


def _first_mark_is_comma(records):
    for record in records:
        for cell in record:
            if _COMMA_NUMBER.match(cell):
                return True
            if "." in cell and _number(cell, False) is not None:
                return False
    return False


def _is_tracker_export(text):
    line = text.lstrip(" \t\r\n").split("\n", 1)[0]
    if line.startswith("**"):
        return True
    tokens = line.split()
    if len(tokens) < 2:
        return False
    return (tokens[0] in _EXPORT_KEYWORDS and tokens[1][:1].isdigit()) or tokens[0] in ("SAMPLES", "EVENTS")


def _message(tokens, line, keyword):
    """The text after `keyword` of a message line ("MSG 1000 TRIALID 3"),
    also after a time offset ("MSG 1000 -4 TRIALID 3"); else None."""
    if len(tokens) < 3 or tokens[0] != "MSG":
        return None
    k = 3 if tokens[2] != keyword and len(tokens) > 3 and tokens[3] == keyword else 2
    if tokens[k] != keyword:
        return None
    # the keyword's place in the line: after the tokens before it
    at = 0
    for token in tokens[:k + 1]:
        at = line.index(token, at) + len(token)
    return line[at:].strip(" \t")


def _eyes(tokens):
    if not tokens or tokens[0] not in ("START", "SAMPLES"):
        return None
    left, right = "LEFT" in tokens, "RIGHT" in tokens
    return (left, right) if left or right else None


def _read_export(text, path, eye, trial):
    lines = list(_lines(text))
    seen_left = seen_right = binocular = False
    screen, trials = None, []
    for _, line in lines:
        if line[:1].isdigit() or not line:
            continue
        tokens = line.split()
        eyes = _eyes(tokens)
        if eyes:
            seen_left, seen_right = seen_left or eyes[0], seen_right or eyes[1]
            binocular = binocular or all(eyes)
        elif (name := _message(tokens, line, "TRIALID")) is not None:
            trials.append(name)
        elif (coords := _message(tokens, line, "DISPLAY_COORDS")) is not None:
            try:
                left, top, right, bottom = (float(v) for v in coords.split()[:4])
                if right > left and bottom > top:
                    screen = (right - left + 1, bottom - top + 1, left, top)
            except ValueError:
                pass
    if not seen_left and not seen_right:
        seen_left = True
    if eye is not None and not binocular and not (seen_left if eye == "left" else seen_right):
        raise ValueError(f"{path}: eye {eye}: the recording holds the {'left' if seen_left else 'right'} eye only")
    chosen = -1 if trial is None else _pick_trial(str(trial), trials, path)

    names = (["x_left", "y_left", "pupil_left", "x_right", "y_right", "pupil_right"] if binocular
             else ["x", "y", "pupil"])
    if binocular and eye is not None:
        names += ["x", "y", "pupil"]
    columns = {name: [] for name in ["time"] + names + ["valid"]}
    trial_cells = []
    block = (seen_left, seen_right) if seen_left != seen_right else (True, False)
    blink = [False, False]
    current = -1
    for number, line in lines:
        if line[:1].isdigit():
            if chosen >= 0 and current != chosen:
                continue
            tokens = line.split()
            needed = 1 + 3 * (block[0] + block[1])
            if len(tokens) < needed:
                raise ValueError(f"{path}:{number}: a sample line with {len(tokens)} fields, but its block's "
                                 f"SAMPLES line names {needed}")
            values = [[math.nan] * 3, [math.nan] * 3]
            at = 1
            for e in (0, 1):
                if not block[e]:
                    continue
                for v in range(3):
                    if not blink[e] and tokens[at] != ".":
                        values[e][v] = _export_number(tokens[at], path, number)
                    at += 1
            present = [not math.isnan(values[e][0]) and not math.isnan(values[e][1]) for e in (0, 1)]
            columns["time"].append(_export_number(tokens[0], path, number))
            if binocular:
                cells = values[0] + values[1]
                if eye is not None:
                    cells += values[0 if eye == "left" else 1]
                ok = all(present) if eye is None else present[0 if eye == "left" else 1]
            else:
                e = 0 if block[0] else 1
                cells, ok = values[e], present[e]
            for name, value in zip(names, cells):
                columns[name].append(value)
            columns["valid"].append(1.0 if ok else 0.0)
            trial_cells.append(trials[current] if current >= 0 else "")
            continue
        tokens = line.split()
        if not tokens:
            continue
        eyes = _eyes(tokens)
        if eyes:
            block = eyes
        elif tokens[0] in ("SBLINK", "EBLINK") and len(tokens) > 1:
            if tokens[1] in ("L", "R"):
                blink[0 if tokens[1] == "L" else 1] = tokens[0] == "SBLINK"
        elif tokens[0] == "MSG" and _message(tokens, line, "TRIALID") is not None:
            current += 1
    if not columns["time"]:
        raise ValueError(f"{path}:1: no samples after the header")
    frame = {name: np.array(values, np.float64) for name, values in columns.items()}
    frame["trial"] = trial_cells
    return frame, screen, trials


def _export_number(token, path, number):
    value = _number(token, False)
    if value is None:
        raise ValueError(f"{path}:{number}: {token!r} is not a number")
    return value


def _pick_trial(choice, trials, path):
    if choice in trials:
        return trials.index(choice)
    if choice.isdigit() and 1 <= int(choice) <= len(trials):
        return int(choice) - 1
    if not trials:
        raise ValueError(f"{path}: no trial {choice!r} (the recording has no TRIALID message)")
    raise ValueError(f"{path}: no trial {choice!r} (its trials: {', '.join(map(repr, trials))}; "
                     f"or a number 1 to {len(trials)})")


def _pair(value, name):
    try:
        width, height = (float(v) for v in value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a width and a height, not {value!r}") from None
    if not (width > 0 and height > 0 and math.isfinite(width) and math.isfinite(height)):
        raise ValueError(f"{name} must be a width and a height above 0, not {value!r}")
    return width, height


def _to_degrees(frame, path, screen_px, screen_cm, distance_cm, px_per_deg, x, y):
    if px_per_deg is not None and (screen_cm is not None or distance_cm is not None):
        raise ValueError("give px_per_deg or screen_cm with distance_cm, not both")
    if px_per_deg is None and (screen_cm is None) != (distance_cm is None):
        raise ValueError("screen_cm and distance_cm go together: degrees need the screen's size and distance")
    if screen_px is None:
        raise ValueError(f"{path}: degrees need the screen in pixels: give screen_px (the recording names no "
                         "DISPLAY_COORDS)")
    width, height = _pair(screen_px[:2], "screen_px")
    left, top = (screen_px[2], screen_px[3]) if len(screen_px) > 2 else (0.0, 0.0)
    centre = {"x": left + width / 2, "y": top + height / 2}
    if px_per_deg is not None:
        if not float(px_per_deg) > 0:
            raise ValueError(f"px_per_deg must be above 0, not {px_per_deg!r}")
        convert = {axis: (lambda v, c=centre[axis]: (v - c) / float(px_per_deg)) for axis in "xy"}
    else:
        width_cm, height_cm = _pair(screen_cm, "screen_cm")
        if not float(distance_cm) > 0:
            raise ValueError(f"distance_cm must be above 0, not {distance_cm!r}")
        scale = {"x": width_cm / width, "y": height_cm / height}
        convert = {axis: (lambda v, c=centre[axis], s=scale[axis]:
                          np.arctan2((v - c) * s, float(distance_cm)) * (180.0 / math.pi)) for axis in "xy"}
    for name in frame.columns:
        axis = ("x" if name in ("x", "x_left", "x_right", x) else
                "y" if name in ("y", "y_left", "y_right", y) else None)
        if axis and frame[name].dtype == np.float64:
            # from the float32 positions tavix holds, to the float32 it keeps
            pixels = frame[name].to_numpy().astype(np.float32).astype(np.float64)
            frame[name] = convert[axis](pixels).astype(np.float32).astype(np.float64)
