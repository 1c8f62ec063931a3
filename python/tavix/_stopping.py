"""A fit that Ctrl-C stops.

A fit runs inside one library call, and Python runs its signal handlers only
between calls: a KeyboardInterrupt would wait for the fit's end.  On Linux,
in the main thread (the one Ctrl-C reaches) and while SIGINT raises
KeyboardInterrupt, the call therefore runs on a helper thread whose cancel
flag (``tavix_set_cancel``) this module holds, while the calling thread
waits; Ctrl-C sets the flag, the fit returns at once with every output as
it was, and the KeyboardInterrupt is raised.  Elsewhere the call is made
directly.
"""

from __future__ import annotations

import ctypes
import signal
import sys
import threading

from . import _library


_WAIT_SECONDS = 0.02


def _stoppable() -> bool:
    return (sys.platform != "win32" and threading.current_thread() is threading.main_thread()
            and signal.getsignal(signal.SIGINT) is signal.default_int_handler)


def call_fit(function, *arguments) -> list:
    """Call a fit routine with its notices captured; return the notices.

    Raises KeyboardInterrupt, the outputs left as on entry, when Ctrl-C
    stops the call.
    """
    lib = _library.library()
    if lib.set_cancel is None or not _stoppable():
        with _library.captured_notices() as notices:
            function(*arguments)
        return notices
    flag = ctypes.c_int(0)
    outcome: dict = {}

    def run() -> None:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})  # Ctrl-C is the waiting thread's
        lib.set_cancel(ctypes.byref(flag))
        try:
            with _library.captured_notices() as notices:
                function(*arguments)
            outcome["notices"] = notices
        except BaseException as error:  # handed to the calling thread
            outcome["error"] = error
        finally:
            lib.set_cancel(None)

    helper = threading.Thread(target=run, name="tavix fit", daemon=True)
    helper.start()
    try:
        # A short wait at a time: the handler runs within one, whichever
        # thread the signal reached.
        while helper.is_alive():
            helper.join(_WAIT_SECONDS)
    except KeyboardInterrupt:
        flag.value = 1
        helper.join()
        raise
    if "error" in outcome:
        raise outcome["error"]
    return outcome["notices"]
