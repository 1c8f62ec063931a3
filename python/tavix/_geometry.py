"""Translation and rotation of eye-position series."""

from __future__ import annotations

import ctypes

import numpy as np

from . import _checks, _library

# Beyond 2^63 radians (about 5.3e20 degrees) the library's sine takes an
# angle as it is, unreduced: no rotation at all.
_LARGEST_ANGLE = 5e20


def translate(samples, offset, inplace=False) -> np.ndarray:
    """Add an offset to every sample (TranslateEye_Lib).

    Parameters
    ----------
    samples : array_like, 1-D
        The series (converted to float32).
    offset : float
        Added to every sample (as float32), each sum rounded to float32.
    inplace : bool
        Work on `samples` itself, which must then be a contiguous, writable
        float32 array; otherwise `samples` is left untouched.

    Returns
    -------
    numpy.ndarray of float32
        The translated series (`samples` itself when `inplace`).  A NaN
        sample stays NaN; a NaN offset makes every sample NaN.

    Raises
    ------
    TypeError
        If `samples` holds no numbers (or is no float32 array when
        `inplace`), or `offset` is no number.
    ValueError
        If `samples` is not 1-D, or not contiguous and writable when
        `inplace`, or `offset` is not finite as a float32.

    Examples
    --------
    >>> import tavix
    >>> tavix.translate([1.5, -2.0], 1.0).tolist()
    [2.5, -1.0]
    """
    if inplace:
        samples = _checks.output(samples, "samples", samples.size if isinstance(samples, np.ndarray) else 0)
    else:
        samples = _checks.series_copy(samples, "samples")
    shift = ctypes.c_float(_checks.single(offset, "offset"))
    _library.library().TranslateEye_Lib(samples, samples.size, ctypes.byref(shift))
    return samples


def rotate(horizontal, vertical, angle, about=None):
    """Rotate paired horizontal and vertical positions by an angle in degrees
    (RotateEye_Lib, or TranslateRotateEye_Lib about a point).

    A positive angle turns the horizontal axis towards the vertical one:
    about the origin, (1, 0) becomes (cos θ, sin θ), with θ formed from the
    float32 value of π, so that 90 degrees gives cos θ ≈ -4.37e-8 rather than
    0.  About a point (x0, y0) the positions are shifted by (-x0, -y0),
    rotated and shifted back, each stage rounded to float32.

    Parameters
    ----------
    horizontal, vertical : array_like, 1-D
        The positions (converted to float32), of equal length; left
        untouched.
    angle : float
        Degrees.
    about : (float, float), optional
        The centre of rotation; default the origin.

    Returns
    -------
    (numpy.ndarray, numpy.ndarray) of float32
        The rotated horizontal and vertical positions.  A NaN in either
        position of a pair makes both of that pair NaN, and nothing else.

    Raises
    ------
    TypeError
        If an array holds no numbers, or `angle` or `about` is no number or
        pair of numbers.
    ValueError
        If an array is not 1-D, or the lengths differ, or `angle` or
        `about` is not finite as a float32, or `angle` lies beyond 5e20
        degrees.

    Examples
    --------
    >>> import tavix
    >>> x, y = tavix.rotate([2.0], [1.0], 180.0, about=(1.0, 1.0))
    >>> print(f"{x[0]:.4f} {y[0]:.4f}")
    0.0000 1.0000
    """
    _checks.sizes_agree("horizontal", horizontal, "vertical", vertical)
    horizontal = _checks.series(horizontal, "horizontal")
    vertical = _checks.series(vertical, "vertical")
    _checks.same_length("horizontal", horizontal, "vertical", vertical)
    degrees = ctypes.c_float(_checks.single(angle, "angle"))
    if not abs(degrees.value) < _LARGEST_ANGLE:
        raise ValueError(f"angle={angle} lies beyond 5e20 degrees, where its sine is not formed")
    offsets = None
    if about is not None:
        try:
            x0, y0 = about
        except (TypeError, ValueError):
            raise TypeError("about must be a pair of numbers (x, y)") from None
        # The routine takes the negated coordinates of the centre.
        offsets = (ctypes.c_float(-_checks.single(x0, "about[0]")), ctypes.c_float(-_checks.single(y0, "about[1]")))
    positions = np.concatenate([horizontal, vertical])
    count = horizontal.size
    lib = _library.library()
    if offsets is None:
        lib.RotateEye_Lib(positions, count, ctypes.byref(degrees))
    else:
        dx, dy = offsets
        lib.TranslateRotateEye_Lib(positions, count, ctypes.byref(dx), ctypes.byref(dy), ctypes.byref(degrees))
    return positions[:count].copy(), positions[count:].copy()
