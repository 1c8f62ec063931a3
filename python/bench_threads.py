"""How fits on several threads compare with one thread.

    TAVIX_LIB=build/linux/src/libTavix_Lib.so PYTHONPATH=python /usr/bin/python3 python/bench_threads.py

Each task fits every cycle of a 500 Hz recording three times: the full
sweep with the offset fitted and held at 0, and the cycle fit from a tiny
amplitude estimate, which raises a notice that the binding must deliver to
the calling thread (it is counted).  With pandas, a study task fits every
cycle of the recording and of its target with the full sweep as
``tavix.fit_cycles`` does (estimates formed from the data, one call of the
host library), beside the same fits as bare calls.  Every fit ends by its own rule, not by
its time limit (checked), so the work is the processor's and every task does
the same.  The same tasks run on 1 thread and on N threads
(default 8), N tasks per thread count; the script prints the wall times and
the speed-up, N x t(1 thread, 1 task each) / t(N threads, 1 task each),
taking the best of a few rounds.  For comparison it runs the same fits as
bare ctypes calls of the library (no checks, no notices): their speed-up is
what the machine gives at the moment (other work on it lowers both).
--serialised holds one lock around every library call, as a binding that
captures standard error must: the speed-up it shows is what threads got
before.  The binding makes each fit (and each study) one call of the host
library beside the library, which gives up the interpreter's lock once.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import ctypes
import os
import threading
import time
import warnings

import numpy as np

import tavix
from tavix import _library, _stopping

CYCLE = 500
CYCLES = 20


def recording(seed: int) -> np.ndarray:
    rng = np.random.default_rng(seed)
    i = np.arange(CYCLE * CYCLES + 1)
    return (8.0 * np.sin(0.6 + 2 * np.pi * i / CYCLE) + rng.normal(0.0, 0.3, i.size)).astype(np.float32)


# The notices each thread was shown.  warnings.catch_warnings swaps
# process-wide state, so it cannot collect per thread; one showwarning hook,
# set before the threads start, runs on the thread that warned.
_shown = threading.local()


def _count_notice(message, category, *_args, **_kwargs):
    # The library's own notices (the binding's findings, such as a fit far
    # from the least-squares sine, are not counted).
    if issubclass(category, tavix.TavixNotice) and message.caption == "Notice":
        _shown.count = getattr(_shown, "count", 0) + 1


def task(samples: np.ndarray) -> int:
    """Fits every cycle three times; returns the notices this thread got."""
    _shown.count = 0
    for c in range(CYCLES):
        start, end = c * CYCLE, (c + 1) * CYCLE
        fits = [tavix.fit_sine_cycle_full_sweep(samples, start, end),
                tavix.fit_sine_cycle_full_sweep(samples, start, end, fit_offset=False),
                tavix.fit_sine_cycle(samples, start, end, 0.01, fit_offset=False)]
        if any(fit.timed_out for fit in fits):
            raise SystemExit("a fit ran to its time limit: the benchmark measures the clock, not the work")
    return _shown.count


def bare_task(samples: np.ndarray) -> int:
    """The same three fits per cycle as bare library calls (the notices go
    to a sink that drops them)."""
    lib = _library.library()
    lib.set_notice_sink(_library._notice_sink, None)
    valid = np.ones(samples.size, np.uint8)
    for c in range(CYCLES):
        start, end = c * CYCLE, (c + 1) * CYCLE
        for routine, amplitude, offset in (("FitToSine2CosCycle", 8.0, 0.0), ("FitToSine2CosCycle", 8.0, -1000.0),
                                           ("FitToSineCycle", 0.01, -1000.0)):
            values = [ctypes.c_float(v) for v in (amplitude, 0.6, offset, 0.5, 1.0)]
            getattr(lib, routine)(samples, start, end, *map(ctypes.byref, values[:3]), valid,
                                  *map(ctypes.byref, values[3:]))
    return CYCLES


# The target the eye of every recording follows, and the time stamps
# (milliseconds at 500 Hz: 1 Hz is one cycle of CYCLE samples).
TARGET = (8.0 * np.sin(0.6 + 2 * np.pi * np.arange(CYCLE * CYCLES + 1) / CYCLE)).astype(np.float32)
STAMPS = np.arange(CYCLE * CYCLES + 1) * 2.0


def study_task(samples: np.ndarray) -> int:
    """The study of the recording and its target, full sweep, as
    ``tavix.fit_cycles`` makes it: one call of the host library."""
    table = tavix.fit_cycles(STAMPS, samples, frequency=1.0, target=TARGET, full_sweep=True)
    if table.outcome.str.startswith("timed out").any():
        raise SystemExit("a study fit ran to its time limit: the benchmark measures the clock, not the work")
    return CYCLES


# The estimates the study starts each cycle's fits from, formed once.
_study_estimates = {}


def bare_study_task(samples: np.ndarray) -> int:
    """The same fits as bare library calls, one per cycle and series."""
    lib = _library.library()
    valid = np.ones(samples.size, np.uint8)
    for series in (samples, TARGET):
        estimates = _study_estimates[id(series)]
        for c in range(CYCLES):
            start, end = c * CYCLE, (c + 1) * CYCLE
            values = [ctypes.c_float(v) for v in (*estimates[c], 0.0, 0.5, 1.0)]
            lib.FitToSine2CosCycle(series, start, end, *map(ctypes.byref, values[:3]), valid,
                                   *map(ctypes.byref, values[3:]))
    return CYCLES


def run(threads: int, data, work=task) -> float:
    started = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        notices = list(pool.map(work, data[:threads]))
    elapsed = time.perf_counter() - started
    if notices != [CYCLES] * threads:
        raise SystemExit(f"notices per thread: {notices}, not {CYCLES} each")
    return elapsed


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--serialised", action="store_true", help="one lock around every library call")
    options = parser.parse_args()

    if options.serialised:
        lock = threading.Lock()
        plain = _stopping.call_fit

        def serialised(*arguments, **keywords):
            with lock:
                return plain(*arguments, **keywords)

        _stopping.call_fit = serialised

    warnings.simplefilter("always", tavix.TavixNotice)
    warnings.showwarning = _count_notice
    data = [recording(k) for k in range(options.threads)]
    task(data[0])  # load the library, warm up
    kinds = [("binding", task), ("bare calls", bare_task)]
    try:
        import pandas  # noqa: F401  (fit_cycles makes a pandas table)
    except ImportError:
        print("no pandas: the study is left out")
    else:
        for samples in [*data, TARGET]:
            fits = [tavix.fit_sine_cycle_full_sweep(samples, c * CYCLE, (c + 1) * CYCLE) for c in range(CYCLES)]
            _study_estimates[id(samples)] = [(f.amplitude_estimate, f.phase_estimate) for f in fits]
        study_task(data[0])
        kinds += [("study", study_task), ("bare study", bare_study_task)]
    times = {}
    for _ in range(options.rounds):
        for name, work in kinds:
            for threads in (1, options.threads):
                elapsed = run(threads, data, work)
                times[name, threads] = min(times.get((name, threads), elapsed), elapsed)
    print(f"library {tavix.library_path()}, host library {_library.library().host.path.name}, "
          f"{os.cpu_count()} processors, {3 * CYCLES} fits per task"
          f"{', every call serialised' if options.serialised else ''}, best of {options.rounds}")
    speed_up = {}
    for name, _work in kinds:
        one, many = times[name, 1], times[name, options.threads]
        speed_up[name] = options.threads * one / many
        print(f"{name:10}: 1 thread, 1 task {one:.3f} s; {options.threads} threads, {options.threads} tasks "
              f"{many:.3f} s; speed-up {speed_up[name]:.2f}x")
    for name, bare in (("binding", "bare calls"), ("study", "bare study")):
        if name in speed_up:
            print(f"{name:10}: {speed_up[name] / speed_up[bare]:.2f} of the bare calls' speed-up")
    print(f"aim: {options.threads} threads at least 5x one thread, and at least 0.8 of the bare calls' speed-up")


if __name__ == "__main__":
    main()
