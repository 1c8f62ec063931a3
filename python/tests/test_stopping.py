"""Ctrl-C stops a fit that would run for seconds, and the fit's outcome is
the library's own whatever the caller's rounding mode."""

import ctypes
import ctypes.util
import platform
import signal
import sys
import threading
import time

import numpy as np
import pytest

import tavix

LINUX = sys.platform.startswith("linux")


def interrupt_once_in_the_library_call():
    """A thread that sends SIGINT to the main thread once that is inside a
    library call (its innermost Python frame is the binding's call_fit);
    returned started."""
    main = threading.main_thread().ident

    def watch():
        for _ in range(2000):
            frame = sys._current_frames().get(main)
            if frame is not None and frame.f_code.co_name == "call_fit":
                time.sleep(0.02)  # well inside the fit
                signal.pthread_kill(main, signal.SIGINT)
                return
            time.sleep(0.002)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    return watcher


def long_stretch():
    """One noisy sine cycle of 400,000 samples: an accepted fit, every pass
    evaluated, about a second."""
    n = 400_000
    noise = np.random.default_rng(29).normal(size=n)
    return (5.0 * np.sin(2 * np.pi * np.arange(n) / n + 0.3) + noise).astype(np.float32)


@pytest.mark.skipif(not LINUX, reason="the cancel flag is a Linux extension")
@pytest.mark.parametrize("fit", [tavix.fit_sine_cycle, tavix.fit_sine_cycle_full_sweep])
def test_ctrl_c_stops_a_long_fit_and_the_next_call_runs(fit):
    samples = long_stretch()
    watcher = interrupt_once_in_the_library_call()
    with pytest.raises(KeyboardInterrupt) as stopped:
        fit(samples, 0, samples.size - 1, 1.5, 0.25, time_limit=1e30)  # a second without Ctrl-C
    watcher.join()
    assert any(entry.name == "call_fit" for entry in stopped.traceback)  # in the library call
    again = fit(samples, 0, 16, 1.5, 0.25, time_limit=10.0)
    assert again.outcome in tuple(tavix.Outcome)


@pytest.mark.skipif(not LINUX, reason="the cancel flag is a Linux extension")
def test_ctrl_c_stops_a_study_of_long_cycles():
    pytest.importorskip("pandas")
    cycle = long_stretch()
    x = np.concatenate([cycle, cycle])
    stamps = np.arange(x.size) * 2.0  # ms: one cycle is 800 s
    watcher = interrupt_once_in_the_library_call()
    with pytest.raises(KeyboardInterrupt) as stopped:
        tavix.fit_cycles(stamps, x, frequency=1.0 / 800.0, full_sweep=True, time_limit=1e30)
    watcher.join()
    assert any(entry.name == "call_fit" for entry in stopped.traceback)  # in the library call


# x86-64 glibc's fenv_t: the x87 control word at byte 0, MXCSR at byte 28;
# rounding in bits 10-11 and 13-14 of each, in the order nearest, down, up,
# toward zero.
_LIBM = ctypes.CDLL(ctypes.util.find_library("m")) if LINUX else None
_ROUNDING = {"nearest": 0, "down": 1, "up": 2, "toward zero": 3}


def _with_rounding(unit, mode, work):
    env = (ctypes.c_uint8 * 64)()
    assert _LIBM.fegetenv(env) == 0
    saved = bytes(env)
    control = int.from_bytes(bytes(env[0:2]), "little")
    mxcsr = int.from_bytes(bytes(env[28:32]), "little")
    if unit == "x87":
        control = (control & ~0x0C00) | (_ROUNDING[mode] << 10)
        env[0:2] = control.to_bytes(2, "little")
    else:
        mxcsr = (mxcsr & ~0x6000) | (_ROUNDING[mode] << 13)
        env[28:32] = mxcsr.to_bytes(4, "little")
    assert _LIBM.fesetenv(env) == 0
    try:
        return work()
    finally:
        ctypes.memmove(env, saved, len(saved))
        _LIBM.fesetenv(env)


def _rejected_stretch():
    """Samples near 1.1 whose float32 sum and mean, formed under a rounding
    mode other than nearest, miss the fit's own mean: a rejected fit (the
    acceptance is tiny) whose flat line is the fit's mean."""
    rng = np.random.default_rng(8)
    return (1.1 + 0.001 * rng.standard_normal(4001)).astype(np.float32)


@pytest.mark.skipif(not LINUX or platform.machine() != "x86_64", reason="glibc's x86-64 fenv_t")
@pytest.mark.parametrize("unit", ["x87", "SSE"])
@pytest.mark.parametrize("mode", list(_ROUNDING))
def test_the_outcome_is_the_librarys_under_every_rounding_mode_on_eight_threads(unit, mode):
    samples = _rejected_stretch()
    outcomes = [None] * 8

    def fit(k):
        outcomes[k] = _with_rounding(unit, mode, lambda: tavix.fit_sine_cycle(
            samples, 0, samples.size - 1, 0.05, 0.0, acceptance=1e-6, time_limit=10.0).accepted)

    threads = [threading.Thread(target=fit, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert outcomes == [False] * 8
