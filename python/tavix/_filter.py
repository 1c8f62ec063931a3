"""Smoothing filter, velocity and block convolution."""

from __future__ import annotations

import numpy as np

from . import _checks, _library


def filter(source, kernel, mask=None, out=None) -> np.ndarray:  # noqa: A001 - the routine's own name
    """Smooth a series with a kernel of weights, normalised by their sum (Filter_Lib).

    With h = len(kernel) // 2 and u = len(kernel) - h, output position i is
    the weighted sum of ``source[i - h : i + u]`` divided by the sum of the
    weights, for i from h to len(source) - u - 1.  At a position whose mask
    byte is invalid every weight is fed the held value instead: the newest
    sample of the last valid position's window (0.0 before any).

    Parameters
    ----------
    source : array_like, 1-D
        The series (converted to float32); left untouched.
    kernel : array_like, 1-D
        The weights, 1 to len(source) of them; their float32 sum must not
        be 0.
    mask : array_like of bytes, optional
        One byte per output position; valid when the byte, read as a signed
        8-bit value, is 1 to 127 (0 and 128 to 255 are invalid).  Only the
        output position's own byte counts.  Default: every position valid.
    out : numpy.ndarray of float32, optional
        Where to write the result, len(source) entries, not sharing memory
        with `source` or `kernel`.

    Returns
    -------
    numpy.ndarray of float32
        The smoothed series (`out` if given).  The first h entries are
        copies of the source, and the last u entries are not filtered: in a
        new array they hold the source samples too; in `out` they keep what
        `out` held.

    Raises
    ------
    TypeError
        If an array holds no numbers, or `out` is no float32 array.
    ValueError
        If an array is not 1-D, `mask` or `out` differs in length from
        `source`, `kernel` is empty or longer than `source`, or its weights
        sum to 0.

    Examples
    --------
    >>> import tavix
    >>> tavix.filter([1, 4, 2, 8, 5, 7], [1, 1, 1]).tolist()
    [1.0, 2.3333332538604736, 4.666666507720947, 5.0, 5.0, 7.0]
    """
    source = _checks.series(source, "source")
    kernel = _checks.series(kernel, "kernel")
    if kernel.size == 0:
        raise ValueError("kernel must hold at least one weight")
    if kernel.size > source.size:
        raise ValueError(f"kernel has {kernel.size} weights, more than the {source.size} samples of source")
    if _checks.float32_sum(kernel) == 0.0:
        raise ValueError("the weights of kernel sum to 0")
    mask = _checks.mask(mask, source.size, "source")
    if out is None:
        out = source.copy()
    else:
        _checks.output(out, "out", source.size, ("source", source), ("kernel", kernel))
    _library.library().Filter_Lib(source, source.size, kernel, kernel.size, out, mask)
    return out


def velocity(position, time, mask=None, window=0, out=None) -> np.ndarray:
    """Velocity from position and time stamps, optionally averaged (CalcVelocity_Lib).

    ``velocity[i] = (position[i] - position[i-1]) / (time[i] - time[i-1])``
    where the mask bytes of samples i and i - 1, read as signed 8-bit values,
    are both 1 to 127.  With a `window` w of 2 or more, positions w to
    n - 1 - w then become the mean of those difference quotients over
    indices i + w//2 - w to i + w//2 - 1 whose mask byte is non-zero (any
    value 1 to 255); each mean reads the quotients only, never another mean.

    Parameters
    ----------
    position, time : array_like, 1-D
        Position and time stamp of each sample (converted to float32), of
        equal length; the velocity is in position units per time unit.
    mask : array_like of bytes, optional
        One byte per sample.  Default: every sample valid.
    window : int
        Width of the moving average, 0 (or 1) for none.
    out : numpy.ndarray of float32, optional
        The velocity series to work on in place, len(position) entries:
        entries that get no value keep what they held, and those held values
        enter the averages, as the library does.

    Returns
    -------
    numpy.ndarray of float32
        The velocity (`out` if given).  In a new array, every entry that
        gets no difference quotient is NaN: entry 0 always, and every sample
        whose own or predecessor's mask byte is invalid.  Such a NaN enters
        the averages of the windows that hold it when its mask byte is
        non-zero (a valid sample after an invalid one), and makes them NaN.
        Equal neighbouring time stamps give an infinite velocity.

    Raises
    ------
    TypeError
        If an array holds no numbers, `window` is no integer, or `out` is
        no float32 array.
    ValueError
        If an array is not 1-D, the lengths differ, `window` is negative,
        or `out` shares memory with `position` or `time`.

    Examples
    --------
    >>> import tavix
    >>> tavix.velocity([0, 1, 3, 6, 10, 15, 21], [0, 1, 2, 3, 4, 5, 6]).tolist()
    [nan, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    >>> tavix.velocity([0, 1, 3, 6, 10, 15, 21], [0, 1, 2, 3, 4, 5, 6], window=2).tolist()
    [nan, 1.0, 1.5, 2.5, 3.5, 5.0, 6.0]
    """
    position = _checks.series(position, "position")
    time = _checks.series(time, "time")
    _checks.same_length("position", position, "time", time)
    mask = _checks.mask(mask, position.size, "position")
    window = _checks.integer(window, "window")
    if window < 0:
        raise ValueError(f"window must be at least 0, not {window}")
    if out is None:
        out = np.full(position.size, np.nan, dtype=np.float32)
    else:
        _checks.output(out, "out", position.size, ("position", position), ("time", time))
    _library.library().CalcVelocity_Lib(out, position, time, position.size, mask, window)
    return out


class Convolver:
    """Block convolution with a carried tail (CONVOLVE).

    The object owns the accumulator and the tail that the routine carries
    from one block to the next.  For a block of length B and a kernel of
    length K, with q = min(B, K), :meth:`process`:

    1. adds the full convolution of the block with the kernel into
       accumulator entries 0 to B + K - 2 (the accumulator is only ever
       added to; :meth:`reset` clears it);
    2. adds the incoming tail to the first q samples of the block, and
    3. takes accumulator entries B to B + q - 1 as the new tail.

    When K <= B, the last tail entry comes from accumulator entry B + K - 1,
    one beyond what the convolution writes; it holds what an earlier, longer
    block left there, or 0.0.

    Parameters
    ----------
    kernel : array_like, 1-D
        The weights (converted to float32), at least one.
    tail : array_like, 1-D, optional
        The tail carried into the first block, len(kernel) entries; default
        zeros.

    Raises
    ------
    TypeError, ValueError
        If `kernel` or `tail` is not a 1-D series of numbers, `kernel` is
        empty or `tail` differs in length from it.

    Examples
    --------
    >>> import tavix
    >>> c = tavix.Convolver([1, 1], tail=[10, 20])
    >>> c.process([1, 2, 3]).tolist()
    [11.0, 22.0, 3.0]
    >>> c.accumulator.tolist(), c.tail.tolist()
    ([1.0, 3.0, 5.0, 3.0, 0.0], [3.0, 0.0])
    """

    def __init__(self, kernel, tail=None):
        self._kernel = _checks.series_copy(kernel, "kernel")
        if self._kernel.size == 0:
            raise ValueError("kernel must hold at least one weight")
        if tail is None:
            self._tail = np.zeros(self._kernel.size, dtype=np.float32)
        else:
            self._tail = _checks.series_copy(tail, "tail")
            _checks.same_length("kernel", self._kernel, "tail", self._tail)
        self._accumulator = np.zeros(0, dtype=np.float32)

    @staticmethod
    def _read_only(array: np.ndarray) -> np.ndarray:
        view = array.view()
        view.flags.writeable = False
        return view

    @property
    def kernel(self) -> np.ndarray:
        """The weights (read-only)."""
        return self._read_only(self._kernel)

    @property
    def tail(self) -> np.ndarray:
        """The tail carried into the next block, len(kernel) entries (read-only)."""
        return self._read_only(self._tail)

    @property
    def accumulator(self) -> np.ndarray:
        """The accumulator (read-only); it grows to the longest block + len(kernel)."""
        return self._read_only(self._accumulator)

    def reset(self) -> None:
        """Clear the accumulator and the tail."""
        self._accumulator[:] = 0.0
        self._tail[:] = 0.0

    def process(self, block, inplace=False) -> np.ndarray:
        """Convolve one block into the accumulator and carry the tail.

        Parameters
        ----------
        block : array_like, 1-D
            The block's samples (converted to float32).
        inplace : bool
            Work on `block` itself, which must then be a contiguous, writable
            float32 array; otherwise `block` is left untouched.

        Returns
        -------
        numpy.ndarray of float32
            The block with the incoming tail added to its first q samples
            (`block` itself when `inplace`).

        Raises
        ------
        TypeError
            If `block` holds no numbers, or is no float32 array when
            `inplace`.
        ValueError
            If `block` is not 1-D, or not contiguous and writable when
            `inplace`.
        """
        if inplace:
            block = _checks.output(block, "block", block.size if isinstance(block, np.ndarray) else 0)
        else:
            block = _checks.series_copy(block, "block")
        length, kernel_length = block.size, self._kernel.size
        needed = length + kernel_length if kernel_length <= length else length + kernel_length - 1
        if self._accumulator.size < needed:
            self._accumulator = np.concatenate(
                [self._accumulator, np.zeros(needed - self._accumulator.size, dtype=np.float32)])
        _library.library().CONVOLVE(block, length, self._kernel, kernel_length, self._accumulator, self._tail)
        return block
