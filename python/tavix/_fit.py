"""The two sine-cycle fits."""

from __future__ import annotations

import ctypes
import ctypes.util
import dataclasses
import enum
import functools
import math
import time

import numpy as np

from . import _batch, _checks, _least_squares, _library, _stopping

# An offset estimate below -999 asks the library for the two-parameter
# search; the size of any other estimate is not used.
_TWO_PARAMETERS = -1000.0
_THREE_PARAMETERS = 0.0
_TIMED_OUT = -1.0


class Outcome(enum.Enum):
    """How a fit ended: whether the time limit ran out (or the search could
    only repeat itself), and whether the best grid point passed the
    acceptance test (the values are the fit) or failed it (the values are
    the flat line at the mean: amplitude 0.0, phase 0.0, offset the mean of
    the valid samples)."""

    ACCEPTED = "accepted"
    REJECTED = "rejected (flat line at the mean)"
    #: The time limit ran out; the best grid point found by then went through
    #: the acceptance test as usual.
    TIMED_OUT_ACCEPTED = "timed out, accepted"
    TIMED_OUT_REJECTED = "timed out, rejected"
    #: The routine gave the time-out mark well before the limit (in under
    #: half of it): the search came back to an earlier restart's state and
    #: could only repeat itself, so it ended at once.
    SEARCH_REPEATS_ACCEPTED = "search repeats, accepted"
    SEARCH_REPEATS_REJECTED = "search repeats, rejected"
    #: No sample of the stretch is valid: nothing was fitted, the values are NaN.
    NO_VALID_SAMPLES = "no valid samples"

    @property
    def timed_out(self) -> bool:
        return self in (Outcome.TIMED_OUT_ACCEPTED, Outcome.TIMED_OUT_REJECTED)

    @property
    def repeated(self) -> bool:
        return self in (Outcome.SEARCH_REPEATS_ACCEPTED, Outcome.SEARCH_REPEATS_REJECTED)

    @property
    def accepted(self) -> bool:
        return self in (Outcome.ACCEPTED, Outcome.TIMED_OUT_ACCEPTED, Outcome.SEARCH_REPEATS_ACCEPTED)

    @property
    def rejected(self) -> bool:
        return self in (Outcome.REJECTED, Outcome.TIMED_OUT_REJECTED, Outcome.SEARCH_REPEATS_REJECTED)

    @staticmethod
    def of(timed_out: bool, accepted: bool, repeated: bool = False) -> "Outcome":
        if timed_out and repeated:
            return Outcome.SEARCH_REPEATS_ACCEPTED if accepted else Outcome.SEARCH_REPEATS_REJECTED
        if timed_out:
            return Outcome.TIMED_OUT_ACCEPTED if accepted else Outcome.TIMED_OUT_REJECTED
        return Outcome.ACCEPTED if accepted else Outcome.REJECTED


@dataclasses.dataclass(frozen=True)
class FitResult:
    """One fitted sine cycle: offset + amplitude × sin(phase + 2π (i − start) / (end − start)).

    Attributes
    ----------
    amplitude, phase, offset : float
        The values the library wrote (each a float32 value); the phase is in
        radians at sample `start`.  NaN when no sample was valid.
    outcome : Outcome
        Accepted or rejected (the flat line at the mean), each with or
        without a time-out or a search that could only repeat itself, or no
        valid samples; `timed_out`, `repeated` and `accepted` say them apart.
    start, end : int
        The stretch fitted, inclusive; it spans one period.
    valid : int
        The valid samples of the stretch (mask and finiteness together).
    amplitude_estimate, phase_estimate : float
        The estimates the search started from (given, or formed from the data).
    lsq_ratio : float
        The squared error of the written sine (the flat line when rejected)
        over the valid samples, divided by that of the least-squares sine
        of the same model (this frequency; the offset fitted or held at 0
        as the fit was asked), in double and rounded to float32: 1 is the
        best sine.  NaN when no sample was valid.
    """

    amplitude: float
    phase: float
    offset: float
    outcome: Outcome
    start: int
    end: int
    valid: int = -1
    amplitude_estimate: float = math.nan
    phase_estimate: float = math.nan
    lsq_ratio: float = math.nan

    @property
    def timed_out(self) -> bool:
        """The time limit ran out before the search ended by its own rule."""
        return self.outcome.timed_out

    @property
    def repeated(self) -> bool:
        """The search could only repeat itself and ended well before its limit."""
        return self.outcome.repeated

    @property
    def accepted(self) -> bool:
        """The values are a fit, not the flat line at the mean (nor NaN)."""
        return self.outcome.accepted

    def model(self, indices=None) -> np.ndarray:
        """The fitted sine (float64) at `indices` (sample indices; by default
        `start` to `end`)."""
        i = np.arange(self.start, self.end + 1) if indices is None else np.asarray(indices, dtype=np.float64)
        rate = 2.0 * math.pi / (self.end - self.start)
        return self.offset + self.amplitude * np.sin(self.phase + (i - self.start) * rate)

    def __str__(self) -> str:
        return (f"{self.outcome.value}: amplitude {self.amplitude:.6g}, phase {self.phase:.6g} rad, "
                f"offset {self.offset:.6g} (samples {self.start} to {self.end})")

    def __repr__(self) -> str:
        return (f"FitResult({self.outcome.value}: amplitude={self.amplitude!r}, phase={self.phase!r}, "
                f"offset={self.offset!r}, start={self.start}, end={self.end}, valid={self.valid}, "
                f"lsq_ratio={self.lsq_ratio!r})")


# Beyond this ratio a fit is said to lie far from the least-squares sine.
FAR_RATIO = 1.5

_FAR = ("far from the least-squares sine (lsq_ratio, the squared error over that of the least-squares sine, "
        "above 1.5)")
_REACH = ("rejected, though the least-squares sine passes the acceptance test",
          "the full sweep's offset search reaches only a quarter of the amplitude range, so a sine whose offset "
          "exceeds about its amplitude lies beyond it: try fit_sine_cycle")


def findings_of(fit: "FitResult", full_sweep: bool, best_passes: bool, place: str, findings: list) -> None:
    """What a fit tells beyond its values, as (kind, place) pairs."""
    if fit.outcome is Outcome.NO_VALID_SAMPLES:
        return
    if fit.lsq_ratio > FAR_RATIO:
        findings.append((_FAR, f"{place} ({fit.lsq_ratio:.3g})"))
    if full_sweep and fit.outcome.rejected and best_passes:
        findings.append((_REACH, place))


def say_findings(findings: list, stacklevel: int) -> None:
    """One TavixNotice per kind of finding, naming every place (the first 20)."""
    kinds = {}
    for kind, place in findings:
        kinds.setdefault(kind, []).append(place)
    for kind, places in kinds.items():
        says, advice = (kind, "") if isinstance(kind, str) else kind
        text = f"{says}: {', '.join(places[:20])}"
        if len(places) > 20:
            text += f" and {len(places) - 20} more"
        _library.warn(text + (f"; {advice}" if advice else ""), stacklevel + 1)


def _libm_function(name: str, fallback):
    """A double function of the C library's libm (what the tool calls), or
    Python's own where there is none to load."""
    try:
        libm = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
        function = getattr(libm, name)
    except (OSError, AttributeError, TypeError):
        return fallback
    function.restype = ctypes.c_double
    function.argtypes = [ctypes.c_double] * 2
    return function


_hypot = _libm_function("hypot", math.hypot)


def valid_bytes(mask: np.ndarray) -> np.ndarray:
    """The fits' test: the byte, read as a signed 8-bit value, is at least 1."""
    return mask.view(np.int8) >= 1


@functools.lru_cache(maxsize=32)
def _one_cycle(cycles: int):
    """Sine and cosine of 2π k / cycles for k = 0 .. cycles, by the C
    library (Python's math functions call it), as read-only arrays."""
    angles = [2.0 * math.pi * k / cycles for k in range(cycles + 1)]
    sines = np.array([math.sin(a) for a in angles])
    cosines = np.array([math.cos(a) for a in angles])
    sines.flags.writeable = cosines.flags.writeable = False
    return sines, cosines


def cycle_sums(windows: np.ndarray, valid: np.ndarray):
    """For each row of `windows` (float32, one cycle each, one period from
    its first sample to its last) and of its validity: the count of valid
    samples, their mean as the library forms it, and the double sums, in
    order, of their float32 deviations from it times the sine and the cosine
    of the cycle.  Invalid entries add -0.0, which leaves every sum as it is.

    Returns (counts, means, sine sums, cosine sums), one entry per row.
    """
    counts = np.count_nonzero(valid, axis=1)
    sines, cosines = _one_cycle(windows.shape[1] - 1)
    # Each sum starts from +0.0, as the tool's: adding 0.0 at the end turns
    # the -0.0 of terms that are all -0.0 into +0.0 and leaves any other sum
    # as it is (atan2 tells the two zeros apart: a phase estimate of pi or 0).
    with np.errstate(over="ignore", invalid="ignore", divide="ignore"):
        sums = np.add.accumulate(np.where(valid, windows, np.float32(-0.0)), axis=1, dtype=np.float32)[:, -1]
        sums = sums + np.float32(0.0)
        means = (sums.astype(np.longdouble) / counts.astype(np.longdouble)).astype(np.float32)
        deviations = (windows - means[:, None]).astype(np.float64)
        s = np.add.accumulate(np.where(valid, deviations * sines, -0.0), axis=1)[:, -1] + 0.0
        c = np.add.accumulate(np.where(valid, deviations * cosines, -0.0), axis=1)[:, -1] + 0.0
    return counts, means, s, c


def estimates_of(s, c, count: int):
    """Amplitude and phase estimates from the sums of :func:`cycle_sums`: by
    the C library's hypot and atan2, rounded to float32."""
    with np.errstate(over="ignore", invalid="ignore"):
        amplitude = float(np.float32(2.0 * _hypot(float(s), float(c)) / count))
        phase = float(np.float32(math.atan2(float(c), float(s))))
    return amplitude, phase


def estimates_from_data(samples: np.ndarray, valid: np.ndarray):
    """Amplitude and phase estimates from one cycle of samples (float32, one
    period from the first to the last) and their validity: the one-cycle
    Fourier component of the valid samples about their mean, formed exactly
    as the command-line tool forms it (float32 deviations, double sums in
    order, the C library's sine, cosine, hypot and atan2).

    Returns (amplitude, phase) as floats, or None without a valid sample.
    """
    counts, _means, s, c = cycle_sums(samples[None, :], valid[None, :])
    if counts[0] == 0:
        return None
    return estimates_of(s[0], c[0], int(counts[0]))


def search_limits(acceptance, time_limit):
    """The acceptance fraction and the time limit, checked: (acceptance, time_limit) as floats."""
    # Judged as the float32 the library takes (1e-50 is 0 there).
    acceptance = float(np.float32(_checks.real(acceptance, "acceptance", finite=True)))
    if acceptance <= 0.0:
        raise ValueError(f"acceptance must be above 0, not {acceptance}")
    time_limit = float(np.float32(_checks.real(time_limit, "time_limit", finite=True)))
    if time_limit < 0.0:
        raise ValueError(f"time_limit must be at least 0 seconds, not {time_limit}")
    return acceptance, time_limit


def formed_estimates(formed, amplitude=None, phase=None):
    """The estimates a fit starts from: those given, the others from
    `formed` (a function giving the estimates formed from the data); a
    formed one that is not finite is refused."""
    if amplitude is None or phase is None:
        formed = formed()
        amplitude = formed[0] if amplitude is None else amplitude
        phase = formed[1] if phase is None else phase
        if not (math.isfinite(amplitude) and math.isfinite(phase)):
            raise ValueError(f"the estimates formed from the data are not finite (amplitude {amplitude}, "
                             f"phase {phase}): give amplitude and phase")
    return amplitude, phase


def no_valid_samples(start: int, end: int, amplitude, phase) -> FitResult:
    """The result of a stretch without a valid sample (the library is not called)."""
    nan = math.nan
    return FitResult(nan, nan, nan, Outcome.NO_VALID_SAMPLES, start, end, 0,
                     nan if amplitude is None else amplitude, nan if phase is None else phase)


def no_valid_samples_text(start: int, end: int) -> str:
    return f"no valid sample from {start} to {end}: nothing fitted"


def is_flat(lib, samples, start: int, end: int, mask, amplitude, phase, offset, mean) -> bool:
    """Whether the outputs are the flat line at the mean that a rejected fit
    writes.  The library judges it by its own arithmetic (Linux), whatever
    the caller's rounding mode; the DLL has no such export, and there it is
    judged against `mean`, formed here as the library forms it under its
    default floating-point state."""
    if not (float(amplitude) == 0.0 and float(phase) == 0.0):
        # The flat line has amplitude and phase 0: no call (each costs the
        # threads of a study a turn at the interpreter's lock).
        return False
    if lib.fit_is_flat is not None:
        return bool(lib.fit_is_flat(samples, start, end, mask, float(amplitude), float(phase), float(offset)))
    return float(amplitude) == 0.0 and float(phase) == 0.0 and np.float32(offset) == mean


def fitted(amplitude, phase, offset, fraction, seconds: float, limit: float, flat: bool, count: int, start: int,
           end: int, amplitude_estimate, phase_estimate, lsq_ratio: float) -> FitResult:
    """The result of a library fit from what it wrote: rejected when the
    values are the flat line at the mean (`flat`, see :func:`is_flat`; the
    stretch has `count` valid samples), timed out when the acceptance
    fraction came back -1, and a search that could only repeat itself when
    that came in under half of `limit` (the call took `seconds`)."""
    amplitude, phase, offset = float(amplitude), float(phase), float(offset)
    timed_out = float(fraction) == _TIMED_OUT
    outcome = Outcome.of(timed_out=timed_out, accepted=not flat, repeated=timed_out and seconds < 0.5 * limit)
    return FitResult(amplitude, phase, offset, outcome, start, end, count, float(np.float32(amplitude_estimate)),
                     float(np.float32(phase_estimate)), lsq_ratio)


def _fit(routine: str, samples, start, end, amplitude, phase, fit_offset, mask, acceptance, time_limit,
         stacklevel=3, findings=None, place=None) -> FitResult:
    """The fit; what it finds (see :func:`findings_of`) goes to `findings`
    under `place`, or is warned of at once when `findings` is None."""
    samples = _checks.series(samples, "samples")
    start = _checks.index(start, "start", samples.size, "samples")
    end = _checks.index(end, "end", samples.size, "samples")
    if end <= start:
        raise ValueError(f"end={end} must lie after start={start}: the stretch spans one period")
    mask = None if mask is None else _checks.mask(mask, samples.size, "samples")
    if amplitude is not None:
        amplitude = _checks.real(amplitude, "amplitude", finite=True)
    if phase is not None:
        phase = _checks.real(phase, "phase", finite=True)
    if not isinstance(fit_offset, (bool, np.bool_)):
        raise TypeError(f"fit_offset must be True or False, not {fit_offset!r}")
    acceptance, time_limit = search_limits(acceptance, time_limit)
    found = [] if findings is None else findings
    place = place or f"samples {start} to {end}"

    lib = _library.library()
    if lib.fit_series is not None:
        # One call does it all (Linux, with the binding's helper).
        bounds = np.array([start, end], np.int32)
        fits = _batch.series_fits(lib, routine, bool(fit_offset), samples, mask, bounds[:1], bounds[1:], acceptance,
                                  time_limit, amplitude, phase)
        fit, notices = _batch.result_of(fits.tolist()[0], routine, start, end, acceptance, time_limit, place, found,
                                        amplitude, phase)
        _library.warn_notices(notices, stacklevel=stacklevel + 1)
        if findings is None:
            say_findings(found, stacklevel)
        return fit

    mask = _checks.without_non_finite(_checks.mask(mask, samples.size, "samples"), samples)
    stretch = samples[start:end + 1]
    valid = valid_bytes(mask[start:end + 1])
    count = int(np.count_nonzero(valid))
    if count == 0:
        _library.warn(no_valid_samples_text(start, end), stacklevel)
        return no_valid_samples(start, end, amplitude, phase)
    amplitude, phase = formed_estimates(lambda: estimates_from_data(stretch, valid), amplitude, phase)

    a = ctypes.c_float(amplitude)
    p = ctypes.c_float(phase)
    o = ctypes.c_float(_THREE_PARAMETERS if fit_offset else _TWO_PARAMETERS)
    fraction = ctypes.c_float(acceptance)
    limit = ctypes.c_float(time_limit)
    started = time.perf_counter()
    notices = _stopping.call_fit(getattr(lib, routine), samples, start, end, ctypes.byref(a), ctypes.byref(p),
                                 ctypes.byref(o), mask, ctypes.byref(fraction), ctypes.byref(limit))
    seconds = time.perf_counter() - started
    _library.warn_notices(notices, stacklevel=stacklevel + 1)
    mean = _checks.long_double_mean(stretch[valid])
    flat = is_flat(lib, samples, start, end, mask, a.value, p.value, o.value, mean)
    lsq = _least_squares.compare(stretch, valid, _one_cycle(stretch.size - 1), bool(fit_offset), a.value, p.value,
                                 o.value)
    fit = fitted(a.value, p.value, o.value, fraction.value, seconds, limit.value, flat, count, start, end, amplitude,
                 phase, lsq.ratio)
    findings_of(fit, routine == "FitToSine2CosCycle", lsq.best_passes(acceptance), place, found)
    if findings is None:
        say_findings(found, stacklevel)
    return fit


_SHARED_PARAMETERS = """
    Parameters
    ----------
    samples : array_like, 1-D
        The recording (converted to float32).  Only `start` to `end` is read.
        NaN and infinite samples are invalid, whatever their mask byte.
    start, end : int
        The stretch, inclusive, ``0 <= start < end < len(samples)``; it is
        taken to span exactly one period, and the phase refers to `start`.
    amplitude, phase : float, optional
        Estimates; by default formed from the data (the one-cycle Fourier
        component of the valid samples, as ``tavix fit`` forms them).  The
        first amplitude range runs from 0.05 to 1.25 × `amplitude` (an
        estimate below about 0.048 raises a :class:`TavixNotice` and the
        range becomes 0.05 to 0.06); `phase` (radians) is the centre of the
        first phase range.
    fit_offset : bool
        True (the default): the offset is fitted too, its range set from the
        data.  False: the offset is held at 0.0 (the two-parameter search).
    mask : array_like of bytes, optional
        One byte per sample; a sample is valid when its byte, read as a
        signed 8-bit value, is 1 to 127 (so 0 and 128 to 255 are invalid)
        and the sample is finite.  ``True``/``False`` work.  Default: every
        finite sample valid.
    acceptance : float
        The fit is accepted when its squared-error sum is at most
        `acceptance` × the sum of squared deviations of the valid samples
        from their mean.  Must be above 0.
    time_limit : float
        Seconds the search may take, from the call; tested between passes,
        so a call can run over it by one pass.
"""

_SHARED_RAISES = """
    Raises
    ------
    TypeError
        If an argument is of the wrong kind (e.g. a float index, a
        `fit_offset` that is not a bool).
    ValueError
        If `samples` or `mask` is not 1-D, their lengths differ, `start` or
        `end` lies outside `samples` or `end <= start`, an estimate (given or
        formed) or `time_limit` is not finite, `acceptance` is not above 0
        or `time_limit` is negative.

    Warns
    -----
    TavixNotice
        ``"FitToSineCycle: range is too small"`` (or the FitToSine2CosCycle
        text), caption ``"Notice"``, when the amplitude estimate is too small;
        ``"no valid sample ..."`` (caption ``"tavix"``) when nothing can be
        fitted: the library is not called and the values are NaN.
"""


_SHARED_RETURNS = """    Returns
    -------
    FitResult
        amplitude, phase, offset and the outcome.  Rejected: amplitude 0.0,
        phase 0.0 and the mean as offset.
"""

def fit_sine_cycle(samples, start, end, amplitude=None, phase=None, *, fit_offset=True, mask=None,
                   acceptance=0.5, time_limit=1.0) -> FitResult:
    return _fit("FitToSineCycle", samples, start, end, amplitude, phase, fit_offset, mask, acceptance, time_limit)


fit_sine_cycle.__doc__ = f"""Fit one sine cycle to a stretch of samples by a grid search (FitToSineCycle).

    A first pass scans a coarse grid around the estimates (phase ± π/8);
    every improving pass zooms in around the best grid point, and the search
    restarts on wide ranges when too few passes improve.  It ends after five
    passes of a stage whose first two improve, or when `time_limit` runs out;
    a search that comes back to an earlier restart's state could only repeat
    itself, and ends at once with what it would have had at its limit.
{_SHARED_PARAMETERS}
{_SHARED_RETURNS}{_SHARED_RAISES}
    Examples
    --------
    >>> import numpy as np, tavix
    >>> i = np.arange(17)
    >>> samples = 0.5 + 2.0 * np.sin(0.7 + 2 * np.pi * i / 16)
    >>> fit = tavix.fit_sine_cycle(samples, 0, 16, amplitude=1.8, phase=0.5)
    >>> fit.outcome, fit.timed_out, fit.accepted
    (<Outcome.ACCEPTED: 'accepted'>, False, True)
    >>> print(f"{{fit.amplitude:.2f}} {{fit.phase:.2f}} {{fit.offset:.2f}}")
    2.00 0.70 0.50
"""


def fit_sine_cycle_full_sweep(samples, start, end, amplitude=None, phase=None, *, fit_offset=True, mask=None,
                              acceptance=0.5, time_limit=1.0) -> FitResult:
    return _fit("FitToSine2CosCycle", samples, start, end, amplitude, phase, fit_offset, mask, acceptance,
                time_limit)


fit_sine_cycle_full_sweep.__doc__ = f"""Fit one sine cycle with a first pass over the whole phase circle (FitToSine2CosCycle).

    The first pass sweeps the phase from π below to π above the estimate in
    8-degree steps, with the offset range tied to the amplitude range; at
    most three zoomed passes follow, and there is no restart.  Use it when
    the phase estimate is poor.
{_SHARED_PARAMETERS}
{_SHARED_RETURNS}{_SHARED_RAISES}
    Examples
    --------
    >>> import numpy as np, tavix
    >>> i = np.arange(17)
    >>> samples = 2.0 * np.sin(1.5 + 2 * np.pi * i / 16)
    >>> fit = tavix.fit_sine_cycle_full_sweep(samples, 0, 16, amplitude=1.8, phase=-1.0, fit_offset=False)
    >>> print(fit.outcome.value, f"{{fit.amplitude:.2f}} {{fit.phase:.2f}} {{fit.offset:.2f}}")
    accepted 2.00 1.50 0.00
"""
