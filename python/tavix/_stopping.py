"""A fit (or a study) that Ctrl-C stops.

A fit runs inside one call of the host library, and Python runs its signal
handlers only between calls: a KeyboardInterrupt would wait for the fit's
end.  On Linux, in the main thread (the one whose handlers run) and while
SIGINT raises KeyboardInterrupt, the call is handed a cancel flag that a
watcher thread sets instead: for the duration of the call, Python's own
signal handler writes each signal's number to a pipe of this module
(``signal.set_wakeup_fd``), the watcher wakes and sets the flag, the host
library stops the running fit at once and returns, and the
KeyboardInterrupt is raised.  The call stays on the calling thread;
elsewhere it is made without a flag.
"""

from __future__ import annotations

import ctypes
import os
import signal
import sys
import threading


class _Watcher:
    """The pipe, the flag and the thread of one process."""

    def __init__(self):
        self.flag = ctypes.c_int(0)
        self.read_end, self.write_end = os.pipe()
        os.set_blocking(self.write_end, False)
        self.forward_to = -1  # the wakeup fd the call replaced, which gets every byte too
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


def _the_watcher() -> _Watcher:
    global _watcher, _watcher_process
    with _lock:
        if _watcher is None or _watcher_process != os.getpid():  # a forked child has no watcher thread
            _watcher = _Watcher()
            _watcher_process = os.getpid()
        return _watcher


def _stoppable() -> bool:
    return (sys.platform.startswith("linux") and threading.current_thread() is threading.main_thread()
            and signal.getsignal(signal.SIGINT) is signal.default_int_handler)


# An argument of call_fit that stands for the cancel flag (its address, or
# None where Ctrl-C cannot reach the call).
CANCEL_FLAG = object()


def call_fit(function, *arguments, request=None):
    """Call a host function that fits and return what it returns; the
    cancel flag goes where an argument is CANCEL_FLAG, or into the `cancel`
    field of `request`.

    Raises KeyboardInterrupt when Ctrl-C stops the call.
    """
    watcher = _the_watcher() if _stoppable() else None
    flag = None if watcher is None else ctypes.addressof(watcher.flag)
    arguments = [flag if argument is CANCEL_FLAG else argument for argument in arguments]
    if request is not None:
        request.cancel = flag
    if watcher is None:
        return function(*arguments)
    watcher.flag.value = 0
    watcher.forward_to = signal.set_wakeup_fd(watcher.write_end)
    try:
        result = function(*arguments)
    finally:
        signal.set_wakeup_fd(watcher.forward_to)
        watcher.forward_to = -1
    if watcher.flag.value:
        # Stopped.  Python's own handler raises this as soon as it runs;
        # this is in case it has not yet.
        raise KeyboardInterrupt
    return result
