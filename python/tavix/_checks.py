"""The checks the library leaves to its caller, and the conversions to the
arrays and scalars it takes.  Every failure names the argument at fault."""

from __future__ import annotations

import ctypes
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
    array = byte_array(value, name)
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


def same_length(name_a: str, a: np.ndarray, name_b: str, b: np.ndarray) -> None:
    if a.size != b.size:
        raise ValueError(f"{name_b} has {b.size} entries, but {name_a} has {a.size}")


def float32_sum(values: np.ndarray) -> np.float32:
    """The sum the library forms: ascending, rounded to float32 after every
    addition (which float32 addition in numpy's accumulate is)."""
    if values.size == 0:
        return np.float32(0.0)
    return np.add.accumulate(values, dtype=np.float32)[-1]
