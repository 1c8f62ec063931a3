"""The two sine-cycle fits, made by the host library (tavix_host_fit_series):
estimates, outcome and lsq_ratio are formed there, as tavix forms them."""

from __future__ import annotations

import ctypes
import dataclasses
import enum
import math

import numpy as np

from . import _checks, _host, _library, _stopping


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
    #: The routine did not reject its sine, but it explains the valid samples
    #: worse than their mean does (a flat stretch fitted at amplitude 0,
    #: offset 0): not accepted.
    WORSE_THAN_MEAN = "rejected (worse than the mean)"
    #: A study's cycle whose time stamps lie off the sampling grid: not fitted.
    OFF_GRID = "not fitted (time stamps off the sampling grid)"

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
        return self in (Outcome.REJECTED, Outcome.TIMED_OUT_REJECTED, Outcome.SEARCH_REPEATS_REJECTED,
                        Outcome.WORSE_THAN_MEAN)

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
        without a time-out or a search that could only repeat itself, no
        valid samples, or rejected because the routine's sine explains the
        samples worse than their mean; `timed_out`, `repeated` and
        `accepted` say them apart.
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
    lsq_amplitude, lsq_phase, lsq_offset : float
        That least-squares sine, formed in double and rounded to float32
        (amplitude at least 0, phase within (-pi, pi]); NaN when no sample
        was valid or the valid ones leave a parameter free.
    far : bool
        An accepted sine lies far from the least-squares one: at its
        farthest more than 2 % of the least-squares amplitude and more than
        the noise allows (three standard errors of the least-squares offset
        and of its sine's coefficients), as ``tavix fit`` marks it.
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
    lsq_amplitude: float = math.nan
    lsq_phase: float = math.nan
    lsq_offset: float = math.nan
    far: bool = False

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
                f"lsq_ratio={self.lsq_ratio!r}, far={self.far})")


_FAR = "far from the least-squares sine (at its farthest more than 2% of its amplitude from it, beyond the noise)"
_LEFT_OUT = (_FAR, "their gains and phase lags are left out; drop_far=False keeps them")
_REACH = ("rejected, though the least-squares sine passes the acceptance test",
          "the full sweep's offset search reaches only a quarter of the amplitude range, so a sine whose offset "
          "exceeds about its amplitude lies beyond it: try fit_sine_cycle")


def findings_of(bits: int, place: str, findings: list, left_out: bool = False) -> None:
    """What a fit tells beyond its values (the host's bits), as (kind,
    place) pairs; `left_out`: a far fit's gain is left out for it."""
    if bits & _host.FAR_FROM_LEAST_SQUARES:
        findings.append((_LEFT_OUT if left_out else _FAR, place))
    if bits & _host.REJECTED_THOUGH_BEST_PASSES:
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


def outcome_of(host, code: int) -> Outcome:
    """The Outcome of the host's number, by its words."""
    return Outcome(host.words[code])


def range_notices(full_sweep: bool, count: int) -> list:
    """The library's notices a fit counted (caption, text), as its own call would have shown them."""
    return [("Notice", f"{'FitToSine2CosCycle' if full_sweep else 'FitToSineCycle'}: range is too small")] * count


def no_valid_samples_text(start: int, end: int) -> str:
    return f"no valid sample from {start} to {end}: nothing fitted"


def search_limits(acceptance, time_limit):
    """The acceptance fraction and the time limit, checked: (acceptance, time_limit) as floats."""
    # Judged as the float32 the library takes (1e-50 is 0 there).
    acceptance = _checks.single(acceptance, "acceptance")
    if acceptance <= 0.0:
        raise ValueError(f"acceptance must be above 0, not {acceptance}")
    time_limit = _checks.single(time_limit, "time_limit")
    if time_limit < 0.0:
        raise ValueError(f"time_limit must be at least 0 seconds, not {time_limit}")
    return acceptance, time_limit


def _fit(full_sweep: bool, samples, start, end, amplitude, phase, fit_offset, mask, acceptance, time_limit,
         stacklevel=3) -> FitResult:
    """One fit of samples[start..end]: only that stretch is converted and handed over."""
    samples = _checks.real_array(samples, "samples")  # not converted yet
    length = samples.size
    start = _checks.index(start, "start", length, "samples")
    end = _checks.index(end, "end", length, "samples")
    if end <= start:
        raise ValueError(f"end={end} must lie after start={start}: the stretch spans one period")
    stretch = slice(start, end + 1)
    mask = None if mask is None else _checks.mask(mask, length, "samples", part=stretch)
    given = [math.nan if v is None else _checks.single(v, name)
             for v, name in ((amplitude, "amplitude"), (phase, "phase"))]
    fit_offset = _checks.boolean(fit_offset, "fit_offset")
    acceptance, time_limit = search_limits(acceptance, time_limit)
    values = _checks.series(samples, "samples", stretch)

    host = _library.library().host
    bounds = np.array([0, end - start], np.int32)
    amplitudes, phases = (np.array([v], np.float32) for v in given)
    fits = np.zeros(1, _host.FIT)
    at = ctypes.c_int32(0)
    status = _stopping.call_fit(host.fit_series, _host.address(values), _host.address(mask), 1,
                                _host.address(bounds[:1]), _host.address(bounds[1:]), _host.address(amplitudes),
                                _host.address(phases), int(full_sweep), int(fit_offset), acceptance, time_limit,
                                _stopping.CANCEL_FLAG, _host.address(fits), ctypes.byref(at))
    fit = fits[0]
    if status == _host.NOT_FINITE:
        raise ValueError(f"the estimates formed from the data are not finite (amplitude {fit['amplitude_estimate']}, "
                         f"phase {fit['phase_estimate']}): give amplitude and phase")
    host.check(status)
    result = FitResult(float(fit["amplitude"]), float(fit["phase"]), float(fit["offset"]),
                       outcome_of(host, int(fit["outcome"])), start, end, int(fit["valid"]),
                       float(fit["amplitude_estimate"]), float(fit["phase_estimate"]), float(fit["lsq_ratio"]),
                       float(fit["lsq_amplitude"]), float(fit["lsq_phase"]), float(fit["lsq_offset"]),
                       bool(int(fit["findings"]) & _host.FAR_FROM_LEAST_SQUARES))
    if result.valid == 0:
        _library.warn(no_valid_samples_text(start, end), stacklevel)
        return result
    _library.warn_notices(range_notices(full_sweep, int(fit["notices"])), stacklevel=stacklevel + 1)
    found = []
    findings_of(int(fit["findings"]), f"samples {start} to {end}", found)
    say_findings(found, stacklevel)
    return result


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
    return _fit(False, samples, start, end, amplitude, phase, fit_offset, mask, acceptance, time_limit)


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
    return _fit(True, samples, start, end, amplitude, phase, fit_offset, mask, acceptance, time_limit)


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
