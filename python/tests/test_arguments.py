"""Arguments as the routines take them: converted only as far as a call
reads them, rounded to nearest whatever rounding mode the caller has set,
and refused with a ValueError or a TypeError."""

import contextlib
import ctypes
import dataclasses
import platform
import re
import sys
import tracemalloc

import numpy as np
import pytest
from conftest import bits

import tavix

pd = pytest.importorskip("pandas")


def test_a_correlation_converts_only_its_stretch():
    # 2**30 doubles that are one value each in memory: as float32 (with a
    # mask of ones) they would take 5 GiB; the stretch is 600 samples.
    a = np.broadcast_to(np.float64(0.5), 2**30)
    b = np.broadcast_to(np.float64(-0.25), 2**30)
    tracemalloc.start()
    try:
        with pytest.warns(tavix.TavixNotice, match="no variance"):
            tavix.corr_coefficient(a, b, start=2**30 - 600, end=2**30 - 1)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 1 << 20


@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
def test_a_correlation_of_a_stretch_is_that_of_the_whole_series():
    i = np.arange(1000)
    a, b = np.sin(0.1 * i), np.cos(0.13 * i) + np.sin(0.1 * i) + 1e5
    whole = np.ascontiguousarray(a, np.float32), np.ascontiguousarray(b, np.float32)
    for start, end in [(500, 800), (997, 999), (0, 2), (1, 999)]:
        assert bits(tavix.corr_coefficient(a, b, start=start, end=end)) == \
            bits(tavix.corr_coefficient(*whole, start=start, end=end)), (start, end)


# ----------------------------------------------------------------------------
# The caller's rounding mode (set here through the C library's fesetround).

_X86 = platform.machine().lower() in ("x86_64", "amd64", "i386", "i686")
FE_DOWNWARD, FE_UPWARD = 0x400, 0x800  # x86's


@contextlib.contextmanager
def rounding(mode):
    libm = ctypes.CDLL("libm.so.6")
    was = libm.fegetround()
    assert libm.fesetround(mode) == 0
    try:
        yield libm
    finally:
        libm.fesetround(was)


# Doubles that no float32 holds, so that rounding down or up converts them
# otherwise than to nearest; stamps in microseconds from 5e9.
_I = np.arange(2001)
_X = 0.5 + 2.0 * np.sin(0.7 + 2 * np.pi * _I / 500) + 1e-7 * np.cos(_I)
_TIME = 5e9 + 2000.0 * _I + 0.3
_Y = 0.25 * np.cos(_I / 40.0) + 1e-7

CALLS = {
    "fit": lambda: tavix.fit_sine_cycle(_X, 0, 500, amplitude=1.7000001, phase=0.63592285),
    "fit of two parameters": lambda: tavix.fit_sine_cycle_full_sweep(_X, 500, 1000, fit_offset=False,
                                                                     acceptance=0.30000001, time_limit=2.1),
    "study": lambda: tavix.fit_cycles(_TIME, _X, frequency=1.0000001, target=_Y),
    "velocity": lambda: tavix.velocity(_X, _TIME, window=7, centre=True),
    "correlation": lambda: tavix.corr_coefficient(_X, _Y, start=3, end=1999),
    "cross-correlation": lambda: tavix.cross_correlate(_X, _Y, 40, normaliser=3.0000001),
    "rotation": lambda: tavix.rotate(_X, _Y, 10.0000001, about=(0.1, 0.2)),
    "translation": lambda: tavix.translate(_X, 0.1),
    "filter": lambda: tavix.filter(_X, [0.1, 0.7, 0.2]),
}


def _as_bits(result):
    """A result as text that tells any two bit patterns apart."""
    if isinstance(result, pd.DataFrame):
        return repr(result.to_dict("list"))
    if isinstance(result, np.ndarray):
        return result.dtype.str + result.tobytes().hex()
    if dataclasses.is_dataclass(result):
        return repr(dataclasses.astuple(result))
    if isinstance(result, tuple):
        return [_as_bits(part) for part in result]
    return repr(result)


@pytest.mark.skipif(not (sys.platform.startswith("linux") and _X86), reason="sets x86 rounding modes through glibc")
@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
@pytest.mark.parametrize("mode", [FE_DOWNWARD, FE_UPWARD], ids=["downward", "upward"])
@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_the_callers_rounding_mode_changes_no_bit_and_stays_its_own(call, mode):
    nearest = _as_bits(call())
    with rounding(mode) as libm:
        other = _as_bits(call())
        assert libm.fegetround() == mode
    assert other == nearest


# ----------------------------------------------------------------------------

HUGE = 10**400  # an int no double holds

REFUSED = {
    "amplitude": (lambda: tavix.fit_sine_cycle(_X, 0, 500, amplitude=HUGE), "amplitude=1000+ lies beyond"),
    "time_limit": (lambda: tavix.fit_sine_cycle(_X, 0, 500, time_limit=HUGE), "time_limit=1000+ lies beyond"),
    "acceptance": (lambda: tavix.fit_cycles(_TIME, _X, frequency=1.0, acceptance=-HUGE),
                   "acceptance=-1000+ lies beyond"),
    "frequency": (lambda: tavix.fit_cycles(_TIME, _X, frequency=HUGE), "frequency=1000+ lies beyond"),
    "normaliser": (lambda: tavix.cross_correlate(_X, _Y, 4, normaliser=HUGE), "normaliser=1000+ lies beyond"),
    "offset": (lambda: tavix.translate(_X, HUGE), "offset=1000+ lies beyond"),
    "angle": (lambda: tavix.rotate(_X, _Y, HUGE), "angle=1000+ lies beyond"),
    "about": (lambda: tavix.rotate(_X, _Y, 1.0, about=(0.0, -HUGE)), re.escape("about[1]=-1") + "0+ lies beyond"),
    "frequency too small for a cycle": (lambda: tavix.fit_cycles(_TIME, _X, frequency=1e-30),
                                        "a cycle needs at least 2"),
}


@pytest.mark.parametrize("call, message", REFUSED.values(), ids=REFUSED.keys())
def test_an_argument_no_call_can_take_is_a_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call()
