"""Many fits of one recording in one call.

On Linux the binding's helper beside the library (``tavix_fit_series``)
makes every fit of a series inside a single call and forms there what the
binding tells of each (estimates, outcome test, lsq_ratio): the
interpreter's lock is given up once per series, and a single fit is one such
call too, so threads that fit run side by side instead of queueing for the
lock after every step of a fit.  Without the helper, the library's extension
``tavix_fit_stretches`` makes the fits in one call and the binding forms the
rest with array operations; elsewhere (the Windows DLL has no extension)
each stretch is a call of its own.
"""

from __future__ import annotations

import ctypes
import time

import numpy as np

from . import _checks, _fit, _least_squares, _library, _stopping

# The notice a fit raises when its amplitude estimate is too small.
_RANGE_NOTICE = {routine: ("Notice", f"{routine}: range is too small")
                 for routine in ("FitToSineCycle", "FitToSine2CosCycle")}


def series_fits(lib, routine: str, fit_offset: bool, samples: np.ndarray, mask, starts, ends, acceptance: float,
                time_limit: float, amplitude=None, phase=None) -> np.ndarray:
    """The helper's fits of ``samples[starts[k]..ends[k]]`` (int32 arrays;
    `mask` None for every sample valid), one ``_library.SERIES_FIT`` record
    each, from `amplitude` and `phase` where given (a single stretch), else
    from estimates formed from the data.  Raises ValueError, nothing fitted,
    when formed estimates are not finite; KeyboardInterrupt on Ctrl-C."""
    helper = lib.fit_series
    fits = np.empty(starts.size, _library.SERIES_FIT)
    given = [None if v is None else ctypes.byref(ctypes.c_float(v)) for v in (amplitude, phase)]
    refused = _stopping.call_fit(helper.function, *helper.calls, _stopping.CANCEL_FLAG, int(routine == "FitToSine2CosCycle"),
                       int(fit_offset), samples.ctypes.data, None if mask is None else mask.ctypes.data,
                       starts.size, starts.ctypes.data, ends.ctypes.data, *given, acceptance, time_limit,
                       fits.ctypes.data, capture=False)
    if refused:
        k = refused - 1
        _fit.formed_estimates(lambda: (float(fits["amplitude_estimate"][k]), float(fits["phase_estimate"][k])),
                              amplitude, phase)
    return fits


def result_of(fit, routine: str, start: int, end: int, acceptance: float, time_limit: float, place: str,
              findings: list, amplitude_given=None, phase_given=None):
    """The FitResult of one record of :func:`series_fits` (as a tuple; the
    estimates given, if any), its findings added to `findings` under
    `place`, and the notices (caption, text) its own call would have
    warned."""
    valid, notices, flat, best_passes, amplitude_estimate, phase_estimate, amplitude, phase, offset, fraction, \
        seconds, lsq_ratio = fit
    if valid == 0:
        return _fit.no_valid_samples(start, end, amplitude_given, phase_given), [("tavix", _fit.no_valid_samples_text(start, end))]
    result = _fit.fitted(amplitude, phase, offset, fraction, seconds, time_limit, bool(flat), valid, start, end,
                         amplitude_estimate, phase_estimate, lsq_ratio)
    _fit.findings_of(result, routine == "FitToSine2CosCycle", bool(best_passes), place, findings)
    return result, [_RANGE_NOTICE[routine]] * notices


def fit_stretches(routine: str, samples: np.ndarray, mask: np.ndarray, starts, period: int, acceptance,
                  time_limit, findings: list, places):
    """Fit the stretches ``start`` to ``start + period`` for each of `starts`
    as ``_fit._fit(routine, samples, start, start + period, None, None,
    True, mask, acceptance, time_limit, findings=findings, place=place)``
    does, with the place of each from `places`: estimates formed from the
    data, the offset fitted.

    `samples` and `mask` are checked arrays of one length that hold every
    stretch.  Returns the FitResult of each stretch and, per stretch, the
    notices (caption, text) its own call would have warned, in order; the
    caller warns them.
    """
    acceptance, time_limit = _fit.search_limits(acceptance, time_limit)
    starts = np.asarray(starts, dtype=np.int32)
    lib = _library.library()
    if lib.fit_series is not None:
        fits = series_fits(lib, routine, True, samples, mask, starts, starts + np.int32(period), acceptance,
                           float(np.float32(time_limit)))
        pairs = [result_of(fit, routine, start, start + period, acceptance, time_limit, place, findings)
                 for fit, start, place in zip(fits.tolist(), starts.tolist(), places)]
        return [r for r, _ in pairs], [n for _, n in pairs]
    mask = _checks.without_non_finite(mask, samples)
    window = starts[:, None] + np.arange(period + 1)
    counts, means, s, c = _fit.cycle_sums(samples[window], _fit.valid_bytes(mask)[window])
    results, notices, fitted = [], [], []
    for k, start in enumerate(starts.tolist()):
        end = start + period
        if counts[k] == 0:
            results.append(_fit.no_valid_samples(start, end, None, None))
            notices.append([("tavix", _fit.no_valid_samples_text(start, end))])
            continue
        estimates = _fit.formed_estimates(lambda: _fit.estimates_of(s[k], c[k], int(counts[k])))
        results.append(None)
        notices.append([])
        fitted.append((k, start, end, *estimates))
    if not fitted:
        return results, notices

    count = len(fitted)
    at = np.array([f[0] for f in fitted])
    amplitudes = np.array([f[3] for f in fitted], np.float32)
    phases = np.array([f[4] for f in fitted], np.float32)
    offsets = np.full(count, _fit._THREE_PARAMETERS, np.float32)
    fractions = np.full(count, acceptance, np.float32)
    raised = np.zeros(count, np.int32)
    seconds = np.zeros(count, np.float32)
    limit = ctypes.c_float(time_limit)
    if lib.fit_stretches is not None:
        _stopping.call_fit(lib.fit_stretches, int(routine == "FitToSine2CosCycle"), samples, mask, count, starts[at],
                           starts[at] + np.int32(period), amplitudes, phases, offsets, fractions, ctypes.byref(limit),
                           raised, seconds)
        caught = [[_RANGE_NOTICE[routine]] * int(n) for n in raised]
    else:
        caught = []
        for j, (_k, start, end, _a, _p) in enumerate(fitted):
            values = [ctypes.c_float(v) for v in (amplitudes[j], phases[j], offsets[j], fractions[j])]
            started = time.perf_counter()
            notices_of_call = _stopping.call_fit(getattr(lib, routine), samples, start, end,
                                                 *map(ctypes.byref, values[:3]), mask, ctypes.byref(values[3]),
                                                 ctypes.byref(limit))
            seconds[j] = time.perf_counter() - started
            amplitudes[j], phases[j], offsets[j], fractions[j] = (v.value for v in values)
            caught.append(notices_of_call)
    one_cycle = _fit._one_cycle(period)
    for j, (k, start, end, amplitude, phase) in enumerate(fitted):
        stretch, valid = samples[start:end + 1], _fit.valid_bytes(mask[start:end + 1])
        lsq = _least_squares.compare(stretch, valid, one_cycle, True, float(amplitudes[j]), float(phases[j]),
                                     float(offsets[j]))
        flat = _fit.is_flat(lib, samples, start, end, mask, amplitudes[j], phases[j], offsets[j], means[k])
        results[k] = _fit.fitted(amplitudes[j], phases[j], offsets[j], fractions[j], float(seconds[j]), limit.value,
                                 flat, int(counts[k]), start, end, amplitude, phase, lsq.ratio)
        _fit.findings_of(results[k], routine == "FitToSine2CosCycle", lsq.best_passes(acceptance), places[k],
                         findings)
        notices[k] = caught[j]
    return results, notices
