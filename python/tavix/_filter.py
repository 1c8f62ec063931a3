"""Smoothing filter, velocity and block convolution."""

from __future__ import annotations

import ctypes

import numpy as np

from . import _checks, _host, _library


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
        The weights, 1 to len(source) of them, all finite; their float32
        sum must not be 0.
    mask : array_like of bytes, optional
        One byte per output position; valid when the byte, read as a signed
        8-bit value, is 1 to 127 (0 and 128 to 255 are invalid).  Only the
        output position's own byte counts, but a position whose window
        ``source[i - h : i + u]`` holds a NaN or infinite sample is invalid
        too, so that a non-finite sample never reaches an output (it stays
        only in the copied entries).  Default: every such
        position valid.
    out : numpy.ndarray of float32, optional
        Where to write the result, len(source) entries, not sharing memory
        with `source` or `kernel`.

    Returns
    -------
    numpy.ndarray of float32
        The smoothed series (`out` if given).  The first h entries are
        copies of the source, and the last u entries are not filtered: in a
        new array they are NaN (no value); in `out` they keep what `out`
        held.

    Raises
    ------
    TypeError
        If an array holds no numbers, or `out` is no float32 array.
    ValueError
        If an array is not 1-D, `mask` or `out` differs in length from
        `source`, `kernel` is empty, longer than `source` or holds a
        non-finite weight, or its weights sum to 0.

    Examples
    --------
    >>> import tavix
    >>> tavix.filter([1, 4, 2, 8, 5, 7], [1, 1, 1]).tolist()
    [1.0, 2.3333332538604736, 4.666666507720947, 5.0, nan, nan]
    """
    source = _checks.series(source, "source")
    kernel = _checks.finite_kernel(kernel)
    if kernel.size > source.size:
        raise ValueError(f"kernel has {kernel.size} weights, more than the {source.size} samples of source")
    if _checks.float32_sum(kernel) == 0.0:
        raise ValueError("the weights of kernel sum to 0")
    mask = _checks.mask(mask, source.size, "source")
    if out is not None:
        _checks.output(out, "out", source.size, ("source", source), ("kernel", kernel))
    smoothed = np.empty(source.size, dtype=np.float32) if out is None else out
    # The host library holds the positions whose window holds a non-finite
    # sample, and says how many leading entries the routine wrote.
    host = _library.library().host
    written = ctypes.c_int32()
    host.check(host.filter(source.ctypes.data, mask.ctypes.data, source.size, kernel.ctypes.data, kernel.size,
                           smoothed.ctypes.data, ctypes.byref(written)))
    if out is None:
        smoothed[written.value:] = np.nan
    return smoothed


def velocity(position, time, mask=None, window=5, time_unit="auto", out=None, centre=False):
    """Velocity in position units per second from position and time stamps,
    averaged over a window (CalcVelocity_Lib), with NaN wherever it would
    rest on a sample nobody measured.

    The library forms ``(position[i] - position[i-1]) / (t[i] - t[i-1])``
    where the mask bytes of samples i and i - 1, read as signed 8-bit
    values, are both 1 to 127; with a `window` w of 2 or more, positions w
    to n - 1 - w then become the mean of those quotients over indices
    i + w//2 - w to i + w//2 - 1 whose mask byte is non-zero (any value 1 to
    255).  A quotient belongs to the time halfway between its two samples,
    so a velocity belongs to a time 1.5 samples before its sample for an odd
    window (the default 5), 1 sample for an even one, and half a sample
    without averaging (window 0 or 1); ``centre=True`` also returns those
    times.  The library is called on each stretch between breaks in the
    stamps (successive stamps more than 1.5 median intervals apart), so no
    quotient spans a pause, and a velocity is kept only where it averaged a
    whole window of quotients of valid samples (not the shorter mean it
    forms beside a gap, nor the raw quotients at the first and last w
    samples of a stretch), as ``tavix velocity`` keeps them.  Arrays carry
    no trials: hand each trial of an export apart (the ``trial`` column of
    :func:`read_recording`), as ``tavix velocity`` parts them.

    The binding hands the library the stamps as float32 from the first
    finite one, in milliseconds or in mean intervals (whichever holds the
    intervals between neighbours better), and turns the library's quotients
    into positions per second in double.

    Parameters
    ----------
    position, time : array_like, 1-D
        Position and time stamp of each sample, of equal length.  A NaN or
        infinite position or stamp, and a stamp not later than every stamp
        before it, makes its sample invalid.
    mask : array_like of bytes, optional
        One byte per sample, combined with the above.  Default: every
        sample valid.
    window : int
        Width of the moving average, 0 to 2**31 - 1; 0 or 1 for none.
        Default 5.
    time_unit : "auto", "s", "ms" or "us"
        The unit of `time`.  "auto" (the default), from the median interval
        between successive stamps: below 0.1 seconds, from 0.1 up to 100
        milliseconds, 500 or more microseconds; from 100 up to 500 it reads
        as both (2 to 10 Hz in ms, 2 to 10 kHz in us) and must be given.
    out : numpy.ndarray of float32, optional
        Where to write the result, len(position) entries, not sharing
        memory with `position` or `time`.
    centre : bool
        Also return the time (float64, in the unit of `time`) of each
        velocity's window centre.

    Returns
    -------
    numpy.ndarray of float32, or (velocity, times) with ``centre=True``
        The velocity per second (`out` if given): a number only where the
        library averaged a whole window of quotients it formed from two
        valid samples of one stretch (without averaging, where it formed the
        quotient so); NaN elsewhere (entry 0 always).  The window centres
        are NaN where no velocity is, and strictly increase over the others.

    Raises
    ------
    TypeError
        If an array holds no numbers, `window` is no integer, or `out` is
        no float32 array.
    ValueError
        If an array is not 1-D, the lengths differ, `window` is negative or
        beyond 2**31 - 1, `time_unit` is none of the four, `out` shares
        memory with `position` or `time`, or the float32 stamps cannot hold
        the sampling interval to 1e-4 of it (beyond what the stamps as given
        hold): a recording too long for its rate; pass a shorter stretch.

    Warns
    -----
    TavixNotice
        When a time stamp does not increase (its index is named).

    Examples
    --------
    >>> import tavix
    >>> tavix.velocity([0, 1, 3, 6, 10, 15, 21], [0, 1, 2, 3, 4, 5, 6], window=0).tolist()
    [nan, 1000.0, 2000.0, 3000.0, 4000.0, 5000.0, 6000.0]
    >>> tavix.velocity([0, 0.01, 0.03, 0.06], [0.0, 0.002, 0.004, 0.006], window=0).tolist()
    [nan, 5.0, 10.0, 15.0]
    """
    _checks.sizes_agree("position", position, "time", time)
    position = _checks.series(position, "position")
    stamps = _checks.stamps(time)
    _checks.same_length("position", position, "time", stamps)
    mask = None if mask is None else _checks.mask(mask, position.size, "position")
    window = _checks.window_count(window, "window")
    unit = _host.text(_checks.time_unit(time_unit))
    centre = _checks.boolean(centre, "centre")
    if out is not None:
        _checks.output(out, "out", position.size, ("position", position), ("time", np.asarray(time)))
    velocities = np.full(position.size, np.nan, dtype=np.float32)
    centres = np.full(position.size, np.nan) if centre else None
    if position.size:
        host = _library.library().host
        host.check(host.velocity(position.ctypes.data, stamps.ctypes.data, None if mask is None else mask.ctypes.data,
                                 position.size, window, unit, velocities.ctypes.data,
                                 None if centres is None else centres.ctypes.data))
        _warn_out_of_order(host, stamps, unit)
    if out is None:
        out = velocities
    else:
        out[:] = velocities
    return (out, centres) if centre else out


def _warn_out_of_order(host, stamps: np.ndarray, unit) -> None:
    """A notice naming the samples whose stamps do not increase (the host
    library made them invalid)."""
    described = _host.Stamps()
    usable = np.empty(stamps.size, np.uint8)
    host.check(host.time_stamps(stamps.ctypes.data, stamps.size, unit, ctypes.byref(described), usable.ctypes.data))
    if described.out_of_order:
        _library.warn_out_of_order(np.flatnonzero((usable == 0) & np.isfinite(stamps)).tolist(), 3)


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
        The weights (converted to float32), at least one, all finite.
    tail : array_like, 1-D, optional
        The tail carried into the first block, len(kernel) entries; default
        zeros.

    There is no mask: a NaN or infinite sample makes the len(kernel)
    outputs it enters NaN (or infinite), and nothing else.

    :meth:`process` is the routine as it is, one block at a time, on the
    object's accumulator and tail; :meth:`stream` is the convolution of a
    whole series, fed in blocks.

    Raises
    ------
    TypeError, ValueError
        If `kernel` or `tail` is not a 1-D series of numbers, `kernel` is
        empty or holds a non-finite weight, or `tail` differs in length
        from it.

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
        self._kernel = _checks.finite_kernel(kernel).copy()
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

    def stream(self, blocks):
        """Convolve a series that arrives in blocks: yields, for each block,
        the next len(block) samples of ``numpy.convolve(x, kernel)[:len(x)]``
        where x is the blocks one after the other.

        Each block's convolution is added by the library into a fresh
        accumulator that starts with the overhang of the blocks before (the
        sums of kernel × sample that reach past them); the first len(block)
        entries are the output, the next len(kernel) - 1 the new overhang.
        Every output is the sum of its products from the earliest sample
        on, each addition rounded to float32: blocks of any length, shorter
        than the kernel too, give the same stream, and it equals numpy's
        float64 convolution to float32 rounding.  The object's accumulator
        and tail are not used; each call starts a new stream.

        Parameters
        ----------
        blocks : iterable of array_like, 1-D
            The successive blocks (each converted to float32; empty ones
            give empty outputs).

        Yields
        ------
        numpy.ndarray of float32
            The convolved block.

        Examples
        --------
        >>> import numpy as np, tavix
        >>> x = np.arange(1.0, 8.0)
        >>> out = np.concatenate(list(tavix.Convolver([0.5, 0.25, 0.25]).stream([x[:2], x[2:3], x[3:]])))
        >>> out.tolist() == np.convolve(x, [0.5, 0.25, 0.25])[:7].tolist()
        True
        """
        kernel = self._kernel
        overhang = np.zeros(kernel.size - 1, dtype=np.float32)
        scratch_tail = np.zeros(kernel.size, dtype=np.float32)
        lib = _library.library()
        for number, block in enumerate(blocks):
            samples = _checks.series_copy(block, f"block {number}")
            length = samples.size
            if length == 0:
                yield samples
                continue
            # The routine reads one entry past the convolution when the
            # kernel is no longer than the block: B + K entries in all.
            accumulator = np.zeros(length + kernel.size, dtype=np.float32)
            accumulator[:overhang.size] = overhang
            lib.CONVOLVE(samples, length, kernel, kernel.size, accumulator, scratch_tail)
            overhang = accumulator[length:length + kernel.size - 1].copy()
            yield accumulator[:length].copy()
