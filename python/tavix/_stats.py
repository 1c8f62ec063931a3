"""Correlation coefficient, cross-correlation and the byte sum."""

from __future__ import annotations

import ctypes
from typing import NamedTuple

import numpy as np

from . import _checks, _host, _library


def corr_coefficient(a, b, mask=None, start=0, end=None) -> float:
    """Pearson's r of two series over the valid samples of a stretch (CorrCoefficient_Lib).

    Parameters
    ----------
    a, b : array_like, 1-D
        The two series (converted to float32), of equal length.
    mask : array_like of bytes, optional
        One byte per sample; a sample counts when its byte is non-zero (any
        value 1 to 255) and both its values are finite: a NaN or infinity in
        `a` or `b` leaves that pair out.  Default: every finite pair counts.
    start, end : int, optional
        The stretch, inclusive; by default the whole series.  Both must lie
        inside the series.

    Returns
    -------
    float
        r, as the float32 value the library computed (not clamped to
        [-1, 1]), or NaN after a notice (where the library gives 0.0).

    Raises
    ------
    TypeError
        If an array holds no numbers, or an index is no integer.
    ValueError
        If an array is not 1-D, the lengths differ, or `start` or `end` lies
        outside the series.

    Warns
    -----
    TavixNotice
        Caption ``"tavix"`` when r formed in double (about the means) lies
        more than 1e-3 from the library's r: its float sums lose digits on
        series far from their means (subtract the mean first); the result
        is still the library's.
        Caption ``"Error"`` and the result NaN, as the library decides:
        ``"Correlation Error: no sample size"`` when ``end < 2`` or no sample
        of the stretch counts (NaN pairs included), ``"Correlation Error: start sample"`` when
        ``end - start < 2``, ``"Correlation Error: no variance"`` when a
        series is constant over the stretch.

    Examples
    --------
    >>> import tavix
    >>> tavix.corr_coefficient([1, 2, 3], [3, 5, 7])
    1.0
    >>> tavix.corr_coefficient([1, 100, 2, 3], [3, -50, 5, 7], mask=[1, 0, 1, 1])
    1.0
    """
    _checks.sizes_agree("a", a, "b", b)
    a = _checks.real_array(a, "a")  # not converted yet
    b = _checks.real_array(b, "b")
    _checks.same_length("a", a, "b", b)
    start = _checks.index(start, "start", a.size, "a")
    end = _checks.index(a.size - 1 if end is None else end, "end", a.size, "a")
    # Only the stretch is converted.  The routine reads samples start to end,
    # and its first test looks at end alone (below 2: no sample size), so the
    # indices move back by `shift` and no further than keeps end at 2.
    shift = max(0, min(start, end - 2))
    part = slice(shift, end + 1)
    mask = _checks.mask(mask, a.size, "a", part=part)
    a, b = _checks.series(a, "a", part), _checks.series(b, "b", part)
    mask = _checks.without_non_finite(mask, a, b)
    start, end = start - shift, end - shift
    lib = _library.library()
    with _library.captured_notices() as notices:
        r = lib.CorrCoefficient_Lib(a, b, mask, start, end)
    _library.warn_notices(notices)
    if notices:
        return float("nan")
    host = lib.host
    valid, varies, exact = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_double()
    if host.correlation_check(a.ctypes.data, b.ctypes.data, mask.ctypes.data, start, end, r, ctypes.byref(valid),
                              ctypes.byref(varies), ctypes.byref(exact)):
        _library.warn(f"r = {r:.4f} from the routine's float sums lies {abs(r - exact.value):.3g} from r formed in "
                      f"double, {exact.value:.4f}: the series lie far from their means for float sums; removing the "
                      "mean first (translate, or subtracting it) helps", 2)
    return r


class CrossCorrelation(NamedTuple):
    """The lag curve of :func:`cross_correlate`.

    Attributes
    ----------
    lags : numpy.ndarray of int
        -L to L - 1.
    values : numpy.ndarray of float32
        The cross-correlation at each lag.
    peak_lag : int
        The first lag (from -L up) of the largest magnitude, or 0.
    pearson : numpy.ndarray of float64
        Pearson's r of each lag over the pairs that lag overlaps, in double
        (NaN for a lag without two pairs or without variation).
    pearson_peak_lag : int or None
        The lag of the largest r (None when every r is NaN).  In its linear
        mode the routine divides every lag by one norm of the whole series,
        not by the lag's count of pairs, which favours short lags: the two
        peaks can differ (a :class:`TavixNotice` says so).
    """

    lags: np.ndarray
    values: np.ndarray
    peak_lag: int
    pearson: np.ndarray = None
    pearson_peak_lag: int = None


def cross_correlate(a, b, max_lag, circular=False, wrap_length=None, normaliser=1.0, mask_nan=False) -> CrossCorrelation:
    """Cross-correlation of two series over a window of lags, and its peak (CrossCorrelate).

    At lag j sample k of `a` pairs with sample k + j of `b`: a positive peak
    lag means `b` lags behind `a`.

    Parameters
    ----------
    a, b : array_like, 1-D
        The two series (converted to float32), of equal length n.
    max_lag : int
        The largest lag asked for, at least 0; the lags are -L to L - 1 with
        L = min(max_lag, n // 2).
    circular : bool
        False: pairs that fall outside `b` are left out (the divisor stays
        the same for every lag).  True: `b` is read as periodic, index
        (k + j) mod `wrap_length` (a negative k + j is first moved up by n).
    wrap_length : int, optional
        Circular mode only: the period of `b`, 1 to n; default n.
    normaliser : float
        1.0 or 0.0 (or NaN): the means are removed and the values divided by
        √(Σ(a - mean a)² Σ(b - mean b)²), so that two equal series give 1.0
        at lag 0.  Any other value: no mean removal, and the plain sums of
        products are divided by it.
    mask_nan : bool
        The routine has no mask, and a NaN or infinite sample would make
        every lag NaN: such a sample is refused (ValueError) unless
        `mask_nan`, which counts it as the mean of its series' finite
        samples (its deviation 0, adding nothing to any lag) and leaves its
        pairs out of Pearson's r (``tavix xcorr --mask-nan``).

    Returns
    -------
    CrossCorrelation
        lags, values (float32), peak_lag, and beside them Pearson's r of
        each lag over its overlapping pairs (pearson, pearson_peak_lag), as
        ``tavix xcorr`` forms them (the host library).  A constant series in
        the computed normalisation gives NaN at every lag and peak lag 0;
        NaN lags never win the peak.

    Warns
    -----
    TavixNotice
        When the lag curve is NaN throughout (no result), its peak lies
        at an edge of the lag window (-L or L - 1: the true peak may lie
        beyond it), or it differs from the peak of Pearson's r.

    Raises
    ------
    TypeError
        If an array holds no numbers, or `max_lag` or `wrap_length` is no
        integer.
    ValueError
        If an array is not 1-D, the lengths differ, `max_lag` is negative,
        or `wrap_length` is 0 or outside 1 to n in circular mode, or given in
        linear mode.

    Examples
    --------
    >>> import tavix
    >>> c = tavix.cross_correlate([0, 1, 0, 0, 0, 0], [0, 0, 1, 0, 0, 0], max_lag=3)
    >>> c.lags.tolist(), c.peak_lag
    ([-3, -2, -1, 0, 1, 2], 1)
    """
    _checks.sizes_agree("a", a, "b", b)
    a = _checks.series(a, "a")
    b = _checks.series(b, "b")
    _checks.same_length("a", a, "b", b)
    max_lag = _checks.window_count(max_lag, "max_lag")
    normaliser = _checks.single(normaliser, "normaliser", finite=False)
    count = a.size
    if circular:
        wrap = count if wrap_length is None else _checks.integer(wrap_length, "wrap_length")
        if wrap == 0:
            raise ValueError("wrap_length must not be 0 in circular mode")
        if not 1 <= wrap <= count:
            raise ValueError(f"wrap_length={wrap} must lie from 1 to the length of b, {count}")
    else:
        if wrap_length is not None:
            raise ValueError("wrap_length applies only with circular=True")
        wrap = 0
    mask_nan = _checks.boolean(mask_nan, "mask_nan")
    lag_limit = min(max_lag, count // 2)
    values = np.zeros(2 * lag_limit, dtype=np.float32)
    pearson = np.zeros(2 * lag_limit, dtype=np.float64)
    peak, pearson_peak = ctypes.c_int32(0), ctypes.c_int32(0)
    host = _library.library().host
    host.check(host.cross_correlation(_host.address(a), _host.address(b), count, max_lag, int(circular), wrap,
                                      normaliser, int(mask_nan), _host.address(values), _host.address(pearson),
                                      ctypes.byref(peak), ctypes.byref(pearson_peak)))
    peak, pearson_peak = peak.value, (None if pearson_peak.value == lag_limit else pearson_peak.value)
    if values.size and np.isnan(values).all():
        _library.warn("the lag curve is NaN at every lag (a constant series): no peak", 2)
    elif values.size > 2 and peak in (-lag_limit, lag_limit - 1):
        _library.warn(f"the peak lag {peak} lies at the edge of the lag window ({-lag_limit} to {lag_limit - 1}): "
                      "the largest correlation may lie beyond it", 2)
    if values.size and not np.isnan(values).all() and pearson_peak is not None and pearson_peak != peak:
        _library.warn(f"the routine's peak lag is not that of Pearson's r over each lag's overlapping pairs (the "
                      f"routine's lag {peak}, Pearson's r's {pearson_peak})" +
                      ("" if circular else "; the routine divides each lag's sum of products by one norm of the "
                       "whole series, not by its count of pairs, which favours short lags"), 2)
    return CrossCorrelation(np.arange(-lag_limit, lag_limit), values, peak, pearson, pearson_peak)


def sum_bytes(data) -> int:
    """Sum of bytes, each read as a signed 8-bit value (SumByteArry).

    Parameters
    ----------
    data : bytes-like or array_like of bytes
        ``bytes``, ``bytearray``, a buffer, or a 1-D bool, uint8, int8 or
        integer array with values -128 to 255.

    Returns
    -------
    int
        The total, wrapping as a signed 32-bit integer (bytes 128 to 255
        count as -128 to -1).

    Raises
    ------
    TypeError
        If `data` holds no bytes or integers.
    ValueError
        If `data` is not 1-D, holds an integer outside -128 to 255, or has
        more than 2**31 - 1 bytes.

    Examples
    --------
    >>> import tavix
    >>> tavix.sum_bytes(b"\\x01\\x00\\x01\\x01"), tavix.sum_bytes(b"\\xff\\xff\\xff")
    (3, -3)
    """
    if isinstance(data, (bytes, bytearray, memoryview)):
        data = np.frombuffer(data, dtype=np.uint8)
    array = _checks.byte_array(data, "data")
    if array.size > _checks.INT32_MAX:
        raise ValueError(f"data has {array.size} bytes; the library takes at most {_checks.INT32_MAX}")
    return int(_library.library().SumByteArry(array, array.size))
