"""The checks the library leaves to its caller, and the conversions to the
arrays and scalars it takes.  Every failure names the argument at fault."""

from __future__ import annotations

import ctypes
import dataclasses
import math
import operator

import numpy as np

INT32_MAX = 2**31 - 1


def series(value, name: str) -> np.ndarray:
    """`value` as a contiguous 1-D float32 array; no copy when it is one."""
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"{name} must be a 1-D array, not one of shape {array.shape}")
    if array.size > INT32_MAX:
        raise ValueError(f"{name} has {array.size} entries; the library takes at most {INT32_MAX}")
    return np.ascontiguousarray(array, dtype=np.float32)


def series_copy(value, name: str) -> np.ndarray:
    """A new contiguous 1-D float32 array with the values of `value`."""
    return series(value, name).copy()


def output(value, name: str, length: int, *inputs) -> np.ndarray:
    """`value` checked as an array the library may write: 1-D float32,
    contiguous, writable, `length` entries, sharing no memory with `inputs`."""
    if not isinstance(value, np.ndarray) or value.dtype != np.float32:
        raise TypeError(f"{name} must be a numpy float32 array")
    if value.ndim != 1:
        raise ValueError(f"{name} must be a 1-D array, not one of shape {value.shape}")
    if not value.flags.c_contiguous or not value.flags.writeable:
        raise ValueError(f"{name} must be contiguous and writable")
    if value.size != length:
        raise ValueError(f"{name} has {value.size} entries, but needs {length}")
    for other_name, other in inputs:
        if np.shares_memory(value, other):
            raise ValueError(f"{name} must not share memory with {other_name}")
    return value


def byte_array(value, name: str) -> np.ndarray:
    """`value` as a contiguous 1-D uint8 array.

    A bool array gives 1 and 0; uint8 and int8 arrays are taken byte for
    byte; other integer arrays may hold -128 to 255 (a negative value is the
    byte of its two's complement).
    """
    array = np.asarray(value)
    if array.ndim != 1:
        raise ValueError(f"{name} must be a 1-D array, not one of shape {array.shape}")
    if array.dtype == np.uint8:
        return np.ascontiguousarray(array)
    if array.dtype == np.int8:
        return np.ascontiguousarray(array).view(np.uint8)
    if array.dtype.kind == "b" or array.size == 0:
        return array.astype(np.uint8)
    if array.dtype.kind in "iu":
        if array.min() < -128 or array.max() > 255:
            raise ValueError(f"{name} must hold bytes (-128 to 255)")
        return (array.astype(np.int64) & 0xFF).astype(np.uint8)
    raise TypeError(f"{name} must be a bool or integer array, not {array.dtype}")


def mask(value, length: int, against: str, name: str = "mask") -> np.ndarray:
    """A validity mask of `length` bytes (see :func:`byte_array`); ``None``
    marks every sample valid (byte 1)."""
    if value is None:
        return np.ones(length, dtype=np.uint8)
    raw = np.asarray(value)  # no copy of an array
    if raw.dtype.kind in "biu" and raw.ndim == 1 and raw.size != length:  # before the conversion
        raise ValueError(f"{name} has {raw.size} entries, but {against} has {length}")
    array = byte_array(raw, name)
    if array.size != length:
        raise ValueError(f"{name} has {array.size} entries, but {against} has {length}")
    return array


def integer(value, name: str) -> int:
    """`value` as a Python int (a float is refused, even a whole one)."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not -INT32_MAX - 1 <= number <= INT32_MAX:
        raise ValueError(f"{name}={number} is outside the signed 32-bit range")
    return number


def index(value, name: str, length: int, of: str) -> int:
    """An index into an array `of` with `length` entries."""
    number = integer(value, name)
    if not 0 <= number < length:
        if length == 0:
            raise ValueError(f"{name}={number} lies outside {of}, which is empty")
        raise ValueError(f"{name}={number} lies outside {of} (indices 0 to {length - 1})")
    return number


def real(value, name: str, *, finite: bool = False) -> float:
    """`value` as a Python float."""
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}") from None
    # Finite as the float32 the library takes, so not beyond about 3.4e38.
    if finite and not math.isfinite(ctypes.c_float(number).value):
        raise ValueError(f"{name} must be finite (as a float32), not {number}")
    return number


def sizes_agree(name_a: str, a, name_b: str, b) -> None:
    """The lengths of two 1-D inputs compared before either is converted, so
    that a mismatch is refused before a copy is made (a broadcast view of
    2**30 entries would otherwise be converted first)."""
    shape_a, shape_b = np.shape(a), np.shape(b)
    if len(shape_a) == 1 and len(shape_b) == 1 and shape_a != shape_b:
        raise ValueError(f"{name_b} has {shape_b[0]} entries, but {name_a} has {shape_a[0]}")


def same_length(name_a: str, a: np.ndarray, name_b: str, b: np.ndarray) -> None:
    if a.size != b.size:
        raise ValueError(f"{name_b} has {b.size} entries, but {name_a} has {a.size}")


def float32_sum(values: np.ndarray) -> np.float32:
    """The sum the library forms: ascending, rounded to float32 after every
    addition (which float32 addition in numpy's accumulate is)."""
    if values.size == 0:
        return np.float32(0.0)
    with np.errstate(over="ignore", invalid="ignore"):
        return np.add.accumulate(values, dtype=np.float32)[-1]


def window_count(value, name: str) -> int:
    """A non-negative count within the signed 32-bit range."""
    number = integer(value, name)
    if number < 0:
        raise ValueError(f"{name} must be 0 to {INT32_MAX}, not {number}")
    return number


def finite_kernel(value, name: str = "kernel") -> np.ndarray:
    """A kernel of weights: at least one, every one finite (as float32)."""
    weights = series(value, name)
    if weights.size == 0:
        raise ValueError(f"{name} must hold at least one weight")
    bad = np.flatnonzero(~np.isfinite(weights))
    if bad.size:
        raise ValueError(f"{name} must hold finite weights, but weight {bad[0]} is {weights[bad[0]]}")
    return weights


def without_non_finite(mask: np.ndarray, *samples: np.ndarray) -> np.ndarray:
    """`mask` with byte 0 wherever a sample of any of `samples` is NaN or
    infinite; the caller's mask is not changed (a copy is made when needed)."""
    bad = np.zeros(mask.size, dtype=bool)
    for values in samples:
        bad |= ~np.isfinite(values)
    if not bad.any():
        return mask
    combined = mask.copy()
    combined[bad] = 0
    return combined


def long_double_mean(values: np.ndarray) -> np.float32:
    """The mean the library forms: the float32 running sum divided by the
    count in extended precision (long double) and rounded to float32."""
    with np.errstate(over="ignore", invalid="ignore"):
        return np.float32(np.longdouble(float32_sum(values)) / np.longdouble(values.size))


TIME_UNITS = ("auto", "s", "ms", "us")
# The unit rule on the median interval between successive stamps, as
# ``tavix`` applies it: below 0.1 seconds, 100 or more microseconds, else
# milliseconds.
SECONDS_BELOW = 0.1
MICROSECONDS_FROM = 100.0
MILLISECONDS_PER = {"s": 1000.0, "ms": 1.0, "us": 0.001}
# How closely the float32 stamps must hold the intervals between neighbours,
# as a fraction of the median interval.
STAMP_TOLERANCE = 1e-4


def time_unit(value) -> str:
    if value not in TIME_UNITS:
        raise ValueError(f'time_unit must be "auto", "s", "ms" or "us", not {value!r}')
    return value


def unit_for(median_interval: float) -> str:
    if median_interval < SECONDS_BELOW:
        return "s"
    return "us" if median_interval >= MICROSECONDS_FROM else "ms"


def _median_interval(stamps: np.ndarray) -> float:
    """The median of the differences of successive finite stamps (the upper
    of the two middle ones, as tavix takes it); 0 for none."""
    both = np.isfinite(stamps[1:]) & np.isfinite(stamps[:-1])
    steps = (stamps[1:] - stamps[:-1])[both]
    if steps.size == 0:
        return 0.0
    return float(np.partition(steps, steps.size // 2)[steps.size // 2])


def _written_step(stamps: np.ndarray) -> float:
    """The step of the decimal grid every finite stamp lies on (1, 0.1, ...
    1e-9, as they were written), or 0 for none."""
    finite = stamps[np.isfinite(stamps)]
    for digits in range(10):
        scale = 10.0 ** digits
        scaled = finite * scale
        if np.all(np.abs(scaled - np.round(scaled)) <= 1e-3):
            return 1.0 / scale
    return 0.0


@dataclasses.dataclass(frozen=True)
class FloatStamps:
    """Stamps as the library takes them (float32 from the first finite
    stamp), how many of their units make a second, the largest error of an
    interval between neighbours beyond what the stamps themselves hold (a
    fraction of the median interval), and the later sample of that interval."""

    values: np.ndarray
    per_second: float
    error: float
    worst: int


def _scaled(stamps, origin, per_stamp, units_per_ms, median_ms, step) -> FloatStamps:
    with np.errstate(invalid="ignore", over="ignore"):
        values = ((stamps - origin) * per_stamp * units_per_ms).astype(np.float32)
    both = np.flatnonzero(np.isfinite(stamps[1:]) & np.isfinite(stamps[:-1])) + 1
    if both.size == 0:
        return FloatStamps(values, 1000.0 * units_per_ms, 0.0, -1)
    held = (values[both].astype(np.float64) - values[both - 1]) / units_per_ms
    exact = (stamps[both] - stamps[both - 1]) * per_stamp
    spacing = np.spacing(np.abs(stamps[both])) + np.spacing(np.abs(stamps[both - 1]))
    allowed = np.maximum(spacing, step) * per_stamp
    errors = np.maximum(0.0, np.abs(held - exact) - allowed) / median_ms
    worst = int(np.argmax(errors))
    return FloatStamps(values, 1000.0 * units_per_ms, float(errors[worst]), int(both[worst]))


def float_stamps(stamps: np.ndarray, unit: str) -> FloatStamps:
    """float64 `stamps` as float32 for the library, from the first finite
    one, in milliseconds or in mean intervals, whichever holds the intervals
    better (as tavix hands them to the routine)."""
    finite = np.flatnonzero(np.isfinite(stamps))
    origin = float(stamps[finite[0]]) if finite.size else 0.0
    per_stamp = MILLISECONDS_PER[unit]
    median = _median_interval(stamps) * per_stamp
    # The grid the stamps were written on excuses an error only when it is
    # fine against the interval itself.
    written = _written_step(stamps)
    step = written if written * per_stamp <= 1e-3 * median else 0.0
    ms = _scaled(stamps, origin, per_stamp, 1.0, median, step)
    if not median > 0 or ms.error == 0.0 or finite.size < 2:
        return ms
    # The mean interval as the unit: a regular clock's stamps are then near
    # whole numbers, which floats hold exactly.
    mean = (float(stamps[finite[-1]]) - origin) * per_stamp / float(finite[-1] - finite[0])
    intervals = _scaled(stamps, origin, per_stamp, 1.0 / mean, median, step)
    return intervals if intervals.error < ms.error else ms


class TimeStamps:
    """Time stamps as the binding reads them: float64; the stamps that are
    finite and later than every earlier one are usable (the others make
    their sample invalid); the unit read from the median interval unless
    given."""

    def __init__(self, value, unit: str, name: str = "time"):
        stamps = np.asarray(value)
        if stamps.dtype.kind not in "iuf":
            raise TypeError(f"{name} must hold real numbers, not {stamps.dtype}")
        if stamps.ndim != 1:
            raise ValueError(f"{name} must be a 1-D array, not one of shape {stamps.shape}")
        self.stamps = stamps = stamps.astype(np.float64)
        finite = np.isfinite(stamps)
        latest = np.maximum.accumulate(np.where(finite, stamps, -np.inf))
        out_of_order = np.zeros(stamps.size, dtype=bool)
        out_of_order[1:] = finite[1:] & (stamps[1:] <= latest[:-1])
        self.out_of_order = np.flatnonzero(out_of_order)
        self.usable = finite & ~out_of_order
        self.median_interval = _median_interval(stamps) if stamps.size > 1 else 0.0
        self.unit = unit_for(self.median_interval) if unit == "auto" else unit
        self.median_interval_seconds = self.median_interval * MILLISECONDS_PER[self.unit] / 1000.0

    def warn_out_of_order(self, stacklevel: int) -> None:
        from . import _library
        if self.out_of_order.size:
            shown = ", ".join(str(i) for i in self.out_of_order[:10])
            more = f" and {self.out_of_order.size - 10} more" if self.out_of_order.size > 10 else ""
            _library.warn(f"time stamps do not increase at sample {shown}{more}: "
                          f"{'that sample is' if self.out_of_order.size == 1 else 'those samples are'} invalid",
                          stacklevel + 1)
