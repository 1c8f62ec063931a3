"""A study of a recording: one sine fit per whole cycle of a known frequency."""

from __future__ import annotations

import math
import os

import numpy as np

from . import _batch, _checks, _fit, _library

COLUMNS = ["cycle", "start", "end", "valid", "amplitude", "phase", "offset", "lsq_ratio", "outcome"]


def cycle_period(stamps: _checks.TimeStamps, frequency: float) -> int:
    """The period in samples: 1 / frequency (in the stamps' unit) over the
    median sample interval, rounded half away from zero, as tavix forms it."""
    if not stamps.median_interval > 0:
        raise ValueError("time holds fewer than two increasing stamps: no sample interval to set the period")
    period = 1.0 / frequency * 1000.0 / _checks.MILLISECONDS_PER[stamps.unit]
    return int(math.floor(period / stamps.median_interval + 0.5))


def _gain(eye, target):
    """The eye's amplitude over the target's, rounded to float32; NaN unless
    both fits were accepted and the target's amplitude is not 0."""
    if eye.accepted and target.accepted and target.amplitude != 0.0:
        return float(np.float32(eye.amplitude / target.amplitude))
    return math.nan


def _phase_lag(eye, target):
    """How far the eye's sine lags the target's, as ``tavix fit --target``
    gives it: the target's phase less the eye's, each of a positive
    amplitude, in radians within (-pi, pi] and rounded to float32; NaN
    unless both fits were accepted."""
    if not (eye.accepted and target.accepted and eye.amplitude != 0.0 and target.amplitude != 0.0):
        return math.nan
    def turned(f):
        return f.phase + (math.pi if f.amplitude < 0.0 else 0.0)
    lag = math.remainder(turned(target) - turned(eye), 2.0 * math.pi)
    if lag <= -math.pi:
        lag += 2.0 * math.pi
    return float(np.float32(lag))


def fit_cycles(time, x, valid=None, *, frequency, target=None, time_unit="auto", full_sweep=False,
               acceptance=0.5, time_limit=1.0):
    """Fit one sine to every whole cycle of a recording (the study of ``tavix
    fit --period``).

    The period in samples is ``round(1 / frequency / median sample
    interval)``.  Cycle k (from 1, as ``tavix fit --period`` counts them)
    spans samples ``(k - 1) * period`` to ``k * period`` inclusive
    (neighbouring cycles share their boundary sample), for every k with
    ``k * period <= len(x) - 1``.  Each cycle is
    fitted as :func:`tavix.fit_sine_cycle` does with its defaults: estimates
    formed from the data, offset fitted, acceptance 0.5, time limit 1 s.

    A cycle fit whose search can only repeat itself ends at once with the
    outputs it would have had at its limit ("search repeats, accepted"), so
    a table takes milliseconds per cycle; only a search still improving when
    the limit passes depends on the machine's speed.  The full sweep
    (``full_sweep=True``) always ends by its own rule.

    Cycles whose lsq_ratio lies above 1.5 are named in one
    :class:`TavixNotice`; so are full-sweep rejections that the
    least-squares sine would have passed.

    Parameters
    ----------
    time : array_like, 1-D
        Time stamps, in seconds, milliseconds or microseconds (`time_unit`).  A stamp not
        later than every stamp before it, or non-finite, makes its sample
        invalid (with a :class:`TavixNotice` naming it).
    x : array_like, 1-D
        The eye position (converted to float32); NaN and infinite samples
        are invalid.
    valid : array_like of bytes, optional
        One byte per sample, the fits' test (signed byte 1 to 127).
        Default: every sample valid.
    frequency : float
        Cycles per second, above 0.
    target : array_like, 1-D, optional
        The target's position: each cycle of it is fitted alike (same
        validity), and the row's gain is the eye's amplitude over the
        target's.
    time_unit : "auto", "s", "ms" or "us"
        As :func:`tavix.velocity`.
    full_sweep : bool
        Fit with :func:`tavix.fit_sine_cycle_full_sweep` instead.
    acceptance, time_limit : float
        As the fits take them (0.5 and 1 s).

    Returns
    -------
    pandas.DataFrame
        One row per cycle: cycle (from 1), start, end, valid (the count of
        valid samples), amplitude, phase (radians at start), offset,
        lsq_ratio (as :class:`FitResult` has it), outcome (the words of
        :class:`Outcome`), and, when `target` is given, gain (a float32
        value; NaN unless both fits were accepted and the target's amplitude
        is not 0) and phase_lag (the target's phase less the eye's, each of
        a positive amplitude, radians within (-pi, pi], float32; NaN unless
        both fits were accepted).  A rejected cycle has NaN amplitude and
        phase (the flat line is no measurement) and the mean as offset; a
        cycle without a valid sample has NaN values.

    Raises
    ------
    ImportError
        Without pandas (Debian: python3-pandas).
    TypeError, ValueError
        If an array is not a 1-D series of numbers, the lengths differ,
        `frequency` is not finite and above 0, or the period is below 2
        samples.

    Examples
    --------
    >>> import numpy as np, tavix
    >>> t = np.arange(1001) * 2.0                     # milliseconds, 500 Hz
    >>> x = 5.0 * np.sin(2 * np.pi * t / 1000.0 + 0.3)
    >>> table = tavix.fit_cycles(t, x, frequency=1.0, full_sweep=True)
    >>> table[["cycle", "start", "end", "valid", "outcome"]].values.tolist()
    [[1, 0, 500, 501, 'accepted'], [2, 500, 1000, 501, 'accepted']]
    >>> print(f"{table.amplitude[0]:.1f} {table.phase[0]:.1f}")
    5.0 0.3
    """
    import pandas as pd

    _checks.sizes_agree("x", x, "time", time)
    if target is not None:
        _checks.sizes_agree("x", x, "target", target)
    samples = _checks.series(x, "x")
    stamps = _checks.TimeStamps(time, _checks.time_unit(time_unit))
    _checks.same_length("x", samples, "time", stamps.stamps)
    mask = _checks.mask(valid, samples.size, "x", name="valid")
    if not stamps.usable.all():
        mask = mask.copy()
        mask[~stamps.usable] = 0
    goal = None
    if target is not None:
        goal = _checks.series(target, "target")
        _checks.same_length("x", samples, "target", goal)
    frequency = _checks.real(frequency, "frequency", finite=True)
    if not frequency > 0.0:
        raise ValueError(f"frequency must be above 0, not {frequency}")
    if not isinstance(full_sweep, (bool, np.bool_)):
        raise TypeError(f"full_sweep must be True or False, not {full_sweep!r}")
    stamps.warn_out_of_order(stacklevel=2)
    period = cycle_period(stamps, frequency)
    if period < 2:
        raise ValueError(f"the period is {period} samples (frequency {frequency} Hz, median interval "
                         f"{stamps.median_interval_seconds:g} s): a cycle needs at least 2")

    routine = "FitToSine2CosCycle" if full_sweep else "FitToSineCycle"
    starts = [cycle * period for cycle in range((samples.size - 1) // period)]
    places = [f"cycle {cycle + 1}" for cycle in range(len(starts))]
    findings = []
    # One library call per series fits all its cycles.
    fits, notices = _batch.fit_stretches(routine, samples, mask, starts, period, acceptance, time_limit, findings,
                                         places)
    if goal is not None:
        followed, followed_notices = _batch.fit_stretches(routine, goal, mask, starts, period, acceptance,
                                                          time_limit, [], places)
    for cycle in range(len(starts)):
        _library.warn_notices(notices[cycle], stacklevel=3)
        if goal is not None:
            _library.warn_notices(followed_notices[cycle], stacklevel=3)
    _fit.say_findings(findings, stacklevel=2)

    # The table is built column by column (a row at a time costs a
    # millisecond of the interpreter's lock per series).
    starts = np.array(starts, dtype=np.int64)
    columns = {"cycle": np.arange(1, starts.size + 1, dtype=np.int64), "start": starts,
               "end": starts + np.int64(period), "valid": np.array([f.valid for f in fits], dtype=np.int64),
               "amplitude": [f.amplitude if f.accepted else math.nan for f in fits],
               "phase": [f.phase if f.accepted else math.nan for f in fits],
               "offset": [f.offset for f in fits], "lsq_ratio": [f.lsq_ratio for f in fits],
               "outcome": [f.outcome.value for f in fits]}
    if goal is not None:
        columns["gain"] = [_gain(fit, target) for fit, target in zip(fits, followed)]
        columns["phase_lag"] = [_phase_lag(fit, target) for fit, target in zip(fits, followed)]
    if not fits:
        return pd.DataFrame([], columns=list(columns)).astype({name: "int64" for name in COLUMNS[:4]})
    return pd.DataFrame(columns, copy=False)


_READING = ("delimiter", "decimal_comma", "valid_value", "eye", "trial", "screen_px", "screen_cm", "distance_cm",
            "px_per_deg")


def fit_cycles_of_file(path, *, frequency, time="time", x="x", valid="valid", target=None, **options):
    """:func:`fit_cycles` of one recording file: the task a cluster runs per
    file, handed nothing but the path (and the names).

    The file is read by :func:`tavix.read_recording`, as ``tavix`` reads
    it (delimiter and decimal comma found per file, a tracker's export,
    an empty cell or NaN an invalid sample); its options (`delimiter`,
    `decimal_comma`, `valid_value`, `eye`, `trial`, `screen_px`,
    `screen_cm`, `distance_cm`, `px_per_deg`) are taken from `options`,
    the rest go on to :func:`fit_cycles`.  `valid` is the name of the
    validity column, or None for none; `target` names the target column
    for the gain.  The cycles of each trial of a tracker's export are
    counted apart, as ``tavix fit --period`` counts them.  With `eye`, a
    table of both eyes' columns without ``x`` gives ``x_left`` (or
    ``x_right``) as ``x``, as tavix takes it.

    Returns the table with a first column, ``file``, holding `path` as
    given (as text), as ``tavix fit`` names the recording of each row, and
    for an export a ``trial`` column after it.
    """
    import pandas as pd

    from ._reading import read_recording

    path = os.fspath(path)
    reading = {k: options.pop(k) for k in _READING if k in options}
    recording = read_recording(path, valid=valid or "valid", x=x, **reading)
    eye = reading.get("eye")
    if eye and x == "x" and x not in recording.columns and f"x_{eye}" in recording.columns:
        x = f"x_{eye}"  # as tavix takes x of the eye --eye names from a table of both eyes' columns
    columns = {"time": time, "x": x}
    if valid is not None:
        columns["valid"] = valid
    if target is not None:
        columns["target"] = target
    for role, name in columns.items():
        if name not in recording.columns:
            raise ValueError(f"{path}: no column {name!r} (for {role}); the columns are {list(recording.columns)}")
    trials = recording.attrs.get("trials")
    pieces = [("", recording)]
    if trials:
        # the trials' samples in the order they come
        pieces = [(name, part) for name, part in recording.groupby("trial", sort=False)]
    tables = []
    for name, part in pieces:
        valid_bytes = None
        if valid is not None:
            cells = part[valid].to_numpy(dtype=np.float64)
            # An empty or NaN cell marks its sample invalid.
            valid_bytes = np.where(np.isfinite(cells), cells, 0).astype(np.int64)
        table = fit_cycles(part[time].to_numpy(dtype=np.float64), part[x].to_numpy(dtype=np.float64), valid_bytes,
                           frequency=frequency,
                           target=None if target is None else part[target].to_numpy(dtype=np.float64), **options)
        if trials:
            # start and end count the samples of the whole recording
            table[["start", "end"]] += int(part.index[0])
            table.insert(0, "trial", name)
        tables.append(table)
    table = pd.concat(tables, ignore_index=True) if len(tables) > 1 else tables[0]
    table.insert(0, "file", path)
    return table
