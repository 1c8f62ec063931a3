"""The two sine-cycle fits."""

from __future__ import annotations

import ctypes
import dataclasses
import enum
import math

import numpy as np

from . import _checks, _library

# An offset estimate below -999 asks the library for the two-parameter
# search; the size of any other estimate is not used.
_TWO_PARAMETERS = -1000.0
_THREE_PARAMETERS = 0.0
_TIMED_OUT = -1.0


class Outcome(enum.Enum):
    """How a fit ended."""

    #: The best grid point passed the acceptance test: the values are the fit.
    ACCEPTED = "accepted"
    #: The best grid point failed the acceptance test: the values are the flat
    #: line at the mean (amplitude 0.0, phase 0.0, offset the mean).
    REJECTED = "rejected"
    #: The time limit ran out; the best grid point found so far went through
    #: the acceptance test as usual, so the values are a fit or the flat line.
    TIMED_OUT = "timed out"
    #: No sample of the stretch is valid; nothing was fitted (see the fit
    #: functions for the values).
    NO_VALID_SAMPLES = "no valid samples"


@dataclasses.dataclass(frozen=True)
class FitResult:
    """One fitted sine cycle: offset + amplitude × sin(phase + 2π (i − start) / (end − start)).

    Attributes
    ----------
    amplitude, phase, offset : float
        The values the library wrote (each a float32 value); the phase is in
        radians at sample `start`.
    outcome : Outcome
        Accepted, rejected, timed out, or no valid samples.
    start, end : int
        The stretch fitted, inclusive; it spans one period.
    """

    amplitude: float
    phase: float
    offset: float
    outcome: Outcome
    start: int
    end: int

    def model(self, indices=None) -> np.ndarray:
        """The fitted sine (float64) at `indices` (sample indices; by default
        `start` to `end`)."""
        i = np.arange(self.start, self.end + 1) if indices is None else np.asarray(indices, dtype=np.float64)
        rate = 2.0 * math.pi / (self.end - self.start)
        return self.offset + self.amplitude * np.sin(self.phase + (i - self.start) * rate)

    def __str__(self) -> str:
        return (f"{self.outcome.value}: amplitude {self.amplitude:.6g}, phase {self.phase:.6g} rad, "
                f"offset {self.offset:.6g} (samples {self.start} to {self.end})")


def _fit(routine: str, samples, start, end, amplitude, phase, offset, mask, acceptance, time_limit) -> FitResult:
    samples = _checks.series(samples, "samples")
    start = _checks.index(start, "start", samples.size, "samples")
    end = _checks.index(end, "end", samples.size, "samples")
    if end <= start:
        raise ValueError(f"end={end} must lie after start={start}: the stretch spans one period")
    mask = _checks.mask(mask, samples.size, "samples")
    amplitude = _checks.real(amplitude, "amplitude", finite=True)
    phase = _checks.real(phase, "phase", finite=True)
    if offset is not None:
        _checks.real(offset, "offset", finite=True)
    acceptance = _checks.real(acceptance, "acceptance", finite=True)
    if acceptance <= 0.0:
        raise ValueError(f"acceptance must be above 0, not {acceptance}")
    time_limit = _checks.real(time_limit, "time_limit", finite=True)
    if time_limit < 0.0:
        raise ValueError(f"time_limit must be at least 0 seconds, not {time_limit}")

    a = ctypes.c_float(amplitude)
    p = ctypes.c_float(phase)
    o = ctypes.c_float(_TWO_PARAMETERS if offset is None else _THREE_PARAMETERS)
    fraction = ctypes.c_float(acceptance)
    limit = ctypes.c_float(time_limit)
    function = getattr(_library.library(), routine)
    with _library.captured_notices() as notices:
        function(samples, start, end, ctypes.byref(a), ctypes.byref(p), ctypes.byref(o), mask,
                 ctypes.byref(fraction), ctypes.byref(limit))
    _library.warn_notices(notices, stacklevel=4)

    stretch = samples[start:end + 1][mask[start:end + 1].view(np.int8) >= 1]
    if stretch.size == 0:
        outcome = Outcome.NO_VALID_SAMPLES
    elif fraction.value == _TIMED_OUT:
        outcome = Outcome.TIMED_OUT
    else:
        mean = np.float32(float(_checks.float32_sum(stretch)) / stretch.size)
        flat = a.value == 0.0 and p.value == 0.0 and np.float32(o.value) == mean
        outcome = Outcome.REJECTED if flat else Outcome.ACCEPTED
    return FitResult(a.value, p.value, o.value, outcome, start, end)


_SHARED_PARAMETERS = """
    Parameters
    ----------
    samples : array_like, 1-D
        The recording (converted to float32).  Only `start` to `end` is read.
    start, end : int
        The stretch, inclusive, ``0 <= start < end < len(samples)``; it is
        taken to span exactly one period, and the phase refers to `start`.
    amplitude, phase : float
        Estimates.  The first amplitude range runs from 0.05 to 1.25 ×
        `amplitude` (an estimate below about 0.048 raises a
        :class:`TavixNotice` and the range becomes 0.05 to 0.06); `phase`
        (radians) is the centre of the first phase range.
    offset : float or None
        ``None`` holds the offset at 0.0 (the two-parameter search); a number
        asks for the offset to be fitted too.  Its size is not used: the
        offset range is set from the data.
    mask : array_like of bytes, optional
        One byte per sample; a sample is valid when its byte, read as a
        signed 8-bit value, is 1 to 127 (so 0 and 128 to 255 are invalid).
        ``True``/``False`` work.  Default: every sample valid.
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
        If an argument is of the wrong kind (e.g. a float index).
    ValueError
        If `samples` or `mask` is not 1-D, their lengths differ, `start` or
        `end` lies outside `samples` or `end <= start`, an estimate or
        `time_limit` is not finite, `acceptance` is not above 0 or
        `time_limit` is negative.

    Warns
    -----
    TavixNotice
        ``"FitToSineCycle: range is too small"`` (or the FitToSine2CosCycle
        text), caption ``"Notice"``, when the amplitude estimate is too small.
"""


def fit_sine_cycle(samples, start, end, amplitude, phase, offset=None, mask=None, acceptance=0.5,
                   time_limit=1.0) -> FitResult:
    return _fit("FitToSineCycle", samples, start, end, amplitude, phase, offset, mask, acceptance, time_limit)


fit_sine_cycle.__doc__ = f"""Fit one sine cycle to a stretch of samples by a grid search (FitToSineCycle).

    A first pass scans a coarse grid around the estimates (phase ± π/8);
    every improving pass zooms in around the best grid point, and the search
    restarts on wide ranges when too few passes improve.  It ends after five
    passes of a stage whose first two improve, or when `time_limit` runs out.
{_SHARED_PARAMETERS}
    Returns
    -------
    FitResult
        amplitude, phase, offset and the outcome.  Rejected: amplitude 0.0,
        phase 0.0 and the mean as offset.  No valid sample in the stretch:
        0.0, 0.0, 0.0.
{_SHARED_RAISES}
    Examples
    --------
    >>> import numpy as np, tavix
    >>> i = np.arange(17)
    >>> samples = 0.5 + 2.0 * np.sin(0.7 + 2 * np.pi * i / 16)
    >>> fit = tavix.fit_sine_cycle(samples, 0, 16, amplitude=1.8, phase=0.5, offset=0.0)
    >>> fit.outcome
    <Outcome.ACCEPTED: 'accepted'>
    >>> print(f"{{fit.amplitude:.2f}} {{fit.phase:.2f}} {{fit.offset:.2f}}")
    2.00 0.70 0.50
"""


def fit_sine_cycle_full_sweep(samples, start, end, amplitude, phase, offset=None, mask=None, acceptance=0.5,
                              time_limit=1.0) -> FitResult:
    return _fit("FitToSine2CosCycle", samples, start, end, amplitude, phase, offset, mask, acceptance,
                time_limit)


fit_sine_cycle_full_sweep.__doc__ = f"""Fit one sine cycle with a first pass over the whole phase circle (FitToSine2CosCycle).

    The first pass sweeps the phase from π below to π above the estimate in
    8-degree steps, with the offset range tied to the amplitude range; at
    most three zoomed passes follow, and there is no restart.  Use it when
    the phase estimate is poor.
{_SHARED_PARAMETERS}
    Returns
    -------
    FitResult
        amplitude, phase, offset and the outcome.  Rejected: amplitude 0.0,
        phase 0.0 and the mean as offset.  No valid sample in the stretch:
        the search runs on nothing and the values are those of its first
        grid point.
{_SHARED_RAISES}
    Examples
    --------
    >>> import numpy as np, tavix
    >>> i = np.arange(17)
    >>> samples = 2.0 * np.sin(1.5 + 2 * np.pi * i / 16)
    >>> fit = tavix.fit_sine_cycle_full_sweep(samples, 0, 16, amplitude=1.8, phase=-1.0)
    >>> print(fit.outcome.value, f"{{fit.amplitude:.2f}} {{fit.phase:.2f}} {{fit.offset:.2f}}")
    accepted 2.00 1.50 0.00
"""
