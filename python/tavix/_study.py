"""A study of a recording: one sine fit per whole cycle of a known
frequency, cut and fitted by the host library as ``tavix fit --frequency``
does it (its rows, to the bit)."""

from __future__ import annotations

import ctypes
import os

import numpy as np

from . import _checks, _fit, _host, _library, _reading, _saccades, _stopping

# The options of a study, beyond those of reading.
_STUDY = ("time_unit", "full_sweep", "acceptance", "time_limit", "drop_far")


def _settings(frequency, full_sweep=False, acceptance=0.5, time_limit=1.0, drop_far=True) -> dict:
    """The study's settings, checked, as fields of its request."""
    frequency = _checks.real(frequency, "frequency", finite=True)
    if not frequency > 0.0:
        raise ValueError(f"frequency must be above 0, not {frequency}")
    acceptance, time_limit = _fit.search_limits(acceptance, time_limit)
    return {"frequency_hz": frequency, "full_sweep": _checks.boolean(full_sweep, "full_sweep"),
            "acceptance": acceptance, "time_limit": time_limit,
            "keep_far": int(not _checks.boolean(drop_far, "drop_far"))}


def _request(host, settings: dict) -> _host.StudyRequest:
    request = host.study_defaults()
    for field, value in settings.items():
        setattr(request, field, value)
    return request


def _study(host, function, arguments, request, name: str):
    """The study the host's `function` makes of `arguments` (the request and
    the handle's address follow them), as a DataFrame; its notices warned
    at the caller's caller, the places named after `name`."""
    handle = ctypes.c_void_p()
    host.check(_stopping.call_fit(function, *arguments, ctypes.byref(request), ctypes.byref(handle),
                                  request=request))
    try:
        return _table(host, host.study_view_of(handle).contents, bool(request.full_sweep), not request.keep_far,
                      name)
    finally:
        host.study_free(handle)


def _table(host, view, full_sweep: bool, drop_far: bool, name: str):
    """The rows of a study's view in tavix's columns; its notices (the
    stamps out of order, each cycle's, then the findings) warned."""
    import pandas as pd

    cycles = _host.copied(view.cycles, view.cycle_count, _host.CYCLE)
    trials = _host.texts(view.trial_names, view.trial_count)
    late = _host.copied(view.out_of_order, view.out_of_order_count, np.int32).tolist()
    if late:
        _library.warn_out_of_order(late, 4, name)
    found = []
    for row in cycles:
        place = (f"trial {trials[row['trial']]}: " if row["trial"] >= 0 else "") + f"cycle {row['cycle']}"
        if row["outcome"] == _host.OFF_GRID:
            _library.warn(f"{name}{place}: not fitted: a time stamp lies more than 0.4 of the sampling interval "
                          "from its place on the grid of its stretch (or on an earlier row's)", 4)
            continue
        if row["outcome"] == _host.NO_VALID_SAMPLES:
            _library.warn(name + _fit.no_valid_samples_text(int(row["start"]), int(row["end"])), 4)
            continue
        count = int(row["notices"]) + max(0, int(row["target_notices"]))
        _library.warn_notices(_fit.range_notices(full_sweep, count), stacklevel=5)
        # A far cycle by the eye's fit or the target's.
        bits = int(row["findings"]) | (_host.FAR_FROM_LEAST_SQUARES if row["far"] else 0)
        _fit.findings_of(bits, place, found, left_out=drop_far and bool(view.has_target))
    _fit.say_findings(found, stacklevel=4)

    columns = {}
    for column in _host.texts(view.column_names, view.column_count):
        if column == "trial":
            columns[column] = [trials[t] if t >= 0 else "" for t in cycles["trial"].tolist()]
        elif column == "outcome":
            columns[column] = [host.words[k] for k in cycles["outcome"].tolist()]
        else:
            values = cycles[column]
            columns[column] = values.astype(np.int64 if values.dtype.kind == "i" else np.float64)
    return pd.DataFrame(columns)


def fit_cycles(time, x, valid=None, *, frequency, target=None, time_unit="auto", full_sweep=False,
               acceptance=0.5, time_limit=1.0, drop_far=True):
    """Fit one sine to every whole cycle of a recording (the study of ``tavix
    fit --period``).

    A cycle is the samples stamped within its period, as ``tavix fit
    --period`` cuts it: the samples are placed on the grid of their
    sampling interval by their stamps (a missing sample leaves its place
    empty, an invalid sample at its place in what the routine is handed),
    the period in places is ``round(1 / frequency / interval)``, and cycle
    k (from 1) spans places ``(k - 1) * period`` to ``k * period``
    (neighbouring cycles share their boundary place); without missing
    samples the places are the samples.  A stamp more than 0.4 of the
    interval from its place leaves its cycle unfitted (``Outcome.OFF_GRID``,
    with a :class:`TavixNotice`).  Each cycle is
    fitted as :func:`tavix.fit_sine_cycle` does with its defaults: estimates
    formed from the data, offset fitted, acceptance 0.5, time limit 1 s.

    A cycle fit whose search can only repeat itself ends at once with the
    outputs it would have had at its limit ("search repeats, accepted"), so
    a table takes milliseconds per cycle; only a search still improving when
    the limit passes depends on the machine's speed.  The full sweep
    (``full_sweep=True``) always ends by its own rule.

    Far cycles (the eye's accepted sine, or the target's, far from its
    least-squares sine; :attr:`FitResult.far`) are named in one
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
        are invalid, for the target's fit too.
    valid : array_like of bytes, optional
        One byte per sample, the fits' test (signed byte 1 to 127).
        Default: every sample valid.
    frequency : float
        Cycles per second, above 0.
    target : array_like, 1-D, optional
        The target's position: each cycle of it is fitted alike, on the
        eye's valid samples (as ``tavix fit --target`` fits it: a sample
        where x or the target is not finite is invalid for both), and the
        row's gain is the eye's amplitude over the target's.
    time_unit : "auto", "s", "ms" or "us"
        As :func:`tavix.velocity`.
    full_sweep : bool
        Fit with :func:`tavix.fit_sine_cycle_full_sweep` instead.
    acceptance, time_limit : float
        As the fits take them (0.5 and 1 s).
    drop_far : bool
        True (the default): a far cycle's gain and phase lag are NaN, as a
        rejected cycle's, so that it enters no gain or summary
        (``--keep-far`` is False here).

    Returns
    -------
    pandas.DataFrame
        One row per cycle: cycle (from 1), start, end (its first and last
        samples), valid (the count of valid samples), missing (the places
        of its grid no sample is at), amplitude, phase (radians at start),
        offset, lsq_amplitude, lsq_phase, lsq_offset and lsq_ratio (as
        :class:`FitResult` has them), far (1 or 0), outcome (the words of
        :class:`Outcome`), and, when `target` is given, gain (a float32
        value; NaN unless both fits were accepted and the target's amplitude
        is not 0) and phase_lag (the target's phase less the eye's, each of
        a positive amplitude, radians within (-pi, pi], float32; NaN unless
        both fits were accepted; both NaN on a far cycle with `drop_far`).
        A rejected cycle has NaN amplitude and
        phase (the flat line is no measurement) and the mean as offset; a
        cycle without a valid sample has NaN values.

    Raises
    ------
    ImportError
        Without pandas (Debian: python3-pandas).
    TypeError, ValueError
        If an array is not a 1-D series of numbers, the lengths differ,
        `frequency` is not finite and above 0, the period is below 2
        samples, or the recording holds no whole cycle (the host library's
        words, as tavix says them).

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
    import pandas  # noqa: F401  (the table is a pandas DataFrame)

    _checks.sizes_agree("x", x, "time", time)
    if target is not None:
        _checks.sizes_agree("x", x, "target", target)
    samples = _checks.series(x, "x")
    stamps = _checks.stamps(time)
    _checks.same_length("x", samples, "time", stamps)
    mask = None if valid is None else _checks.mask(valid, samples.size, "x", name="valid")
    goal = None
    if target is not None:
        goal = _checks.series(target, "target")
        _checks.same_length("x", samples, "target", goal)
    unit = _checks.time_unit(time_unit)
    settings = _settings(frequency, full_sweep, acceptance, time_limit, drop_far)
    host = _library.library().host
    request = _request(host, settings)

    arguments = (_host.address(stamps), _host.address(samples), _host.address(goal), _host.address(mask),
                 samples.size, _host.text(unit))
    return _study(host, host.study_series, arguments, request, "")


def fit_cycles_of_file(path, *, frequency, time="time", x="x", valid="valid", target=None, **options):
    """:func:`fit_cycles` of one recording file: the task a cluster runs per
    file, handed nothing but the path (and the names).

    The file is read and studied by the host library, as ``tavix fit
    --frequency`` reads and studies it, to the bit (delimiter and decimal
    comma found per file, a tracker's export, an empty cell or NaN an
    invalid sample, for the target's fit too); the reading options of
    :func:`tavix.read_recording` (`delimiter`,
    `decimal_comma`, `valid_value`, `eye`, `trial`, `screen_px`,
    `screen_cm`, `distance_cm`, `px_per_deg`, `target_axis`) are taken
    from `options`, the rest go on to :func:`fit_cycles`.  With degrees
    asked for, the target is converted with the positions on the axis of
    `x` (or `target_axis`), as ``tavix fit --target`` converts it, and a
    gain between columns of different units is refused.  `valid` is the name of the
    validity column (required, as tavix requires it), or None for none;
    `target` names the target column
    for the gain.  The cycles of each trial of a tracker's export are
    counted apart, as ``tavix fit --period`` counts them.  With `eye`, a
    table of both eyes' columns without ``x`` gives ``x_left`` (or
    ``x_right``) as ``x``, as tavix takes it.

    ``desaccade=True`` (or a margin in ms) desaccades the recording first,
    as ``tavix fit --desaccade`` does: its saccades, detected on x and `y`
    with the detector's keywords of :func:`tavix.saccades` (``method``,
    ``lambda_``, ``threshold``, ...), widened by the margin (20 ms), are
    invalid samples for every fit; the table gains ``saccade_samples`` and,
    with a target, ``velocity_gain`` and ``velocity_phase_lag``.

    Returns the table with a first column, ``file``, holding `path` as
    given (as text), as ``tavix fit`` names the recording of each row, and
    for an export a ``trial`` column after it.
    """
    import pandas  # noqa: F401  (the table is a pandas DataFrame)

    desaccade = options.pop("desaccade", None)
    detecting = {k: options.pop(k) for k in list(options) if k in _saccades.names() and k != "margin"}
    unknown = sorted(set(options) - set(_STUDY) - set(_reading.OPTIONS))
    if unknown:
        raise TypeError(f"fit_cycles_of_file() got an unexpected keyword argument {unknown[0]!r}")
    reading = {k: v for k, v in options.items() if k in _reading.OPTIONS}
    study = {k: options[k] for k in _STUDY if k in options}
    read = _reading.Request(path, time=time, valid=valid if valid is None else str(valid), x=x,
                            time_unit=study.pop("time_unit", "auto"), **reading)
    settings = _settings(frequency, **study)
    host = _library.library().host
    request = _request(host, settings)
    if desaccade is not None and desaccade is not False:
        margin = {} if desaccade is True else {"margin": desaccade}
        saccade_settings = _saccades.settings(host, {**detecting, **margin})
        request.desaccade = ctypes.pointer(saccade_settings)
    elif detecting:
        raise TypeError(f"{sorted(detecting)[0]!r} sets saccade detection: it needs desaccade=")

    arguments = (ctypes.byref(read.request), read.request.x_column, _host.text(target))
    table = _study(host, host.study_file, arguments, request, f"{os.fspath(path)}: ")
    table.insert(0, "file", os.fspath(path))
    return table
