"""The checks the library leaves to its caller, and the conversions to the
arrays and scalars it takes.  Every failure names the argument at fault,
as a ValueError or a TypeError.  Every conversion to float32 rounds to
nearest, whatever rounding mode the caller has set."""

from __future__ import annotations

import contextlib
import ctypes
import math
import operator
import sys

import numpy as np

INT32_MAX = 2**31 - 1
# Half a float32's last place above the largest float32: the least magnitude
# that rounds to infinity.
_FLOAT32_OVERFLOW = float.fromhex("0x1.ffffffp127")


def _rounding_control():
    """fegetround and fesetround of the C runtime (the UCRT on Windows, libm
    elsewhere), whose FE_TONEAREST is 0."""
    if sys.platform == "win32":
        runtime = ctypes.CDLL("ucrtbase")
    else:
        runtime = ctypes.CDLL(None)
        if not hasattr(runtime, "fesetround"):
            runtime = ctypes.CDLL("libm.so.6")
    runtime.fegetround.restype = ctypes.c_int
    runtime.fegetround.argtypes = []
    runtime.fesetround.argtypes = [ctypes.c_int]
    return runtime.fegetround, runtime.fesetround


_get_rounding, _set_rounding = _rounding_control()
_TO_NEAREST = 0


@contextlib.contextmanager
def nearest_rounding():
    """The conversions inside round to nearest, whatever mode the caller
    set (numpy and ctypes convert in the thread's mode); the caller's mode
    is given back after."""
    mode = _get_rounding()
    if mode == _TO_NEAREST:
        yield
        return
    _set_rounding(_TO_NEAREST)
    try:
        yield
    finally:
        _set_rounding(mode)


def real_array(value, name: str) -> np.ndarray:
    """`value` checked as a 1-D array of real numbers, not yet converted."""
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"{name} must be a 1-D array, not one of shape {array.shape}")
    if array.size > INT32_MAX:
        raise ValueError(f"{name} has {array.size} entries; the library takes at most {INT32_MAX}")
    return array


def series(value, name: str, part: slice = slice(None)) -> np.ndarray:
    """`value` (or its `part`, converted alone) as a contiguous 1-D float32
    array; no copy when it is one."""
    array = real_array(value, name)[part]
    with nearest_rounding():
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


def mask(value, length: int, against: str, name: str = "mask", part: slice = slice(None)) -> np.ndarray:
    """A validity mask of `length` bytes (see :func:`byte_array`), or its
    `part` converted alone; ``None`` marks every sample valid (byte 1)."""
    if value is None:
        return np.ones(len(range(length)[part]), dtype=np.uint8)
    raw = np.asarray(value)  # no copy of an array
    if raw.ndim == 1 and raw.size != length:  # before the conversion
        raise ValueError(f"{name} has {raw.size} entries, but {against} has {length}")
    return byte_array(raw[part] if raw.ndim == 1 else raw, name)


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
    except OverflowError:  # an int beyond the double range
        raise ValueError(f"{name}={value} lies beyond the range of a double") from None
    # Finite as the float32 the library takes (rounded to nearest), so not
    # beyond about 3.4e38.
    if finite and not abs(number) < _FLOAT32_OVERFLOW:
        raise ValueError(f"{name} must be finite (as a float32), not {number}")
    return number


def single(value, name: str, *, finite: bool = True) -> float:
    """`value` (see :func:`real`) rounded to nearest as a float32, held in a
    Python float: any later conversion of it to float32 is exact."""
    number = real(value, name, finite=finite)
    with nearest_rounding(), np.errstate(over="ignore"):
        return float(np.float32(number))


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
    with nearest_rounding(), np.errstate(over="ignore", invalid="ignore"):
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


TIME_UNITS = ("auto", "s", "ms", "us")


def time_unit(value):
    """The unit of time stamps as the host library takes it: None for "auto"
    (from the median interval), else "s", "ms" or "us"."""
    if value not in TIME_UNITS:
        raise ValueError(f'time_unit must be "auto", "s", "ms" or "us", not {value!r}')
    return None if value == "auto" else value


def stamps(value, name: str = "time") -> np.ndarray:
    """Time stamps as a contiguous 1-D float64 array."""
    return np.ascontiguousarray(real_array(value, name), dtype=np.float64)


def boolean(value, name: str) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return bool(value)
