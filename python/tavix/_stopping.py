"""A fit that Ctrl-C stops.

A fit runs inside one library call, and Python runs its signal handlers only
between calls: a KeyboardInterrupt would wait for the fit's end.  On Linux,
in the main thread (the one whose handlers run) and while SIGINT raises
KeyboardInterrupt, the main thread's cancel flag (``tavix_set_cancel``) is
set from a watcher thread instead: for the duration of the call, Python's
own signal handler writes each signal's number to a pipe of this module
(``signal.set_wakeup_fd``), the watcher wakes and sets the flag, the fit
returns at once with every output as it was, and the KeyboardInterrupt is
raised.  The call stays on the calling thread; elsewhere it is made as it
is.
"""

from __future__ import annotations

import ctypes
import os
import signal
import sys
import threading

from . import _library


class _Watcher:
    """The pipe, the flag and the thread of one process."""

    def __init__(self, lib):
        self.flag = ctypes.c_int(0)
        self.read_end, self.write_end = os.pipe()
        os.set_blocking(self.write_end, False)
        self.forward_to = -1  # the wakeup fd the call replaced, which gets every byte too
        lib.set_cancel(ctypes.byref(self.flag))  # the main thread's, for good
        threading.Thread(target=self._watch, name="tavix Ctrl-C", daemon=True).start()

    def _watch(self) -> None:
        while True:
            got = os.read(self.read_end, 64)
            if signal.SIGINT in got:
                self.flag.value = 1
            if self.forward_to >= 0:
                try:
                    os.write(self.forward_to, got)
                except OSError:
                    pass


_lock = threading.Lock()
_watcher: _Watcher | None = None
_watcher_process = None


def _the_watcher(lib) -> _Watcher:
    global _watcher, _watcher_process
    with _lock:
        if _watcher is None or _watcher_process != os.getpid():  # a forked child has no watcher thread
            _watcher = _Watcher(lib)
            _watcher_process = os.getpid()
        return _watcher


def _stoppable() -> bool:
    return (sys.platform != "win32" and threading.current_thread() is threading.main_thread()
            and signal.getsignal(signal.SIGINT) is signal.default_int_handler)


# An argument of call_fit that stands for the calling thread's cancel flag
# (a pointer to it, or None where Ctrl-C cannot reach the call).
CANCEL_FLAG = object()


def _with_flag(arguments, flag):
    return [flag if argument is CANCEL_FLAG else argument for argument in arguments]


def call_fit(function, *arguments, capture: bool = True) -> list:
    """Call a fit routine with its notices captured and return them; with
    `capture` False (a call that counts its own notices needs no sink),
    return what the routine returns.

    Raises KeyboardInterrupt, the outputs left as on entry, when Ctrl-C
    stops the call.
    """
    lib = _library.library()
    if lib.set_cancel is None or not _stoppable():
        if not capture:
            return function(*_with_flag(arguments, None))
        with _library.captured_notices() as notices:
            function(*_with_flag(arguments, None))
        return notices
    watcher = _the_watcher(lib)
    watcher.flag.value = 0
    watcher.forward_to = signal.set_wakeup_fd(watcher.write_end)
    arguments = _with_flag(arguments, ctypes.byref(watcher.flag))
    try:
        if capture:
            with _library.captured_notices() as notices:
                function(*arguments)
        else:
            notices = function(*arguments)
    finally:
        signal.set_wakeup_fd(watcher.forward_to)
        watcher.forward_to = -1
    if watcher.flag.value:
        # Stopped: the outputs are as they were.  Python's own handler
        # raises this as soon as it runs; this is in case it has not yet.
        raise KeyboardInterrupt
    return notices
