"""Finding and loading Tavix_Lib, the prototypes of its routines, and its notices.

The library is looked for, in this order:

1. the path given to :func:`load_library`;
2. the path in the environment variable ``TAVIX_LIB``;
3. the library installed with this package: on Linux ``tavix/lib/libTavix_Lib.so.0``,
   where ``pip install ./python`` puts it (beside the host library,
   with the ``tavix`` tool in ``tavix/bin/``); on Windows ``tavix/Tavix_Lib.dll``
   copied beside the package;
4. the build trees of the checkout this package sits in: on Linux
   ``build/linux/src/libTavix_Lib.so``, then ``build/demo/src/libTavix_Lib.so``
   (what ``scripts/demo.sh`` builds); on Windows ``build/windows/Tavix_Lib.dll``.

When none holds it, the error names every place looked at.  The host
library (:mod:`tavix._host`), which reads recordings and makes the fits, is
the one beside the library file: ``libTavix_Host.so.0`` on Linux,
``Tavix_Host.dll`` on Windows.

On Linux the library is loaded with :class:`ctypes.CDLL` and its routines
have their plain names.  On Windows it is the 32-bit ``Tavix_Lib.dll``,
loaded with :class:`ctypes.WinDLL` (stdcall) from a 32-bit Python, and its
routines are imported under their decorated names (``FitToSineCycle@36``).

Notices: on Linux the library hands the notices of a call to the calling
thread's notice sink (``tavix_set_notice_sink``, a Linux-only export beside
the eleven routines); :func:`captured_notices` sets it around each call, so
nothing touches standard error and calls on different threads run side by
side.  On Windows a notice is the library's own modal box.
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import pathlib
import sys
import threading
import warnings

import numpy as np
from numpy.ctypeslib import ndpointer

from . import _host

LIBRARY_ENV = "TAVIX_LIB"

_WINDOWS = sys.platform == "win32"
LIBRARY_NAME = "Tavix_Lib.dll" if _WINDOWS else "libTavix_Lib.so"
# Where the package holds its native files, from the package's folder: the
# library (on Linux under its soname, the name the tool asks for) and the tool,
# laid out as python/package.cmake copies them.
INSTALLED_LIBRARY = ("Tavix_Lib.dll",) if _WINDOWS else ("lib", "libTavix_Lib.so.0")
INSTALLED_TOOL = ("bin", "tavix")
# The checkout's build trees, in the order they are tried: the test build, then
# the demo's.
_BUILD_TREE_PATHS = ((("build", "windows", "Tavix_Lib.dll"),) if _WINDOWS else
                     (("build", "linux", "src", "libTavix_Lib.so"), ("build", "demo", "src", "libTavix_Lib.so")))

# Where the package sits, and the checkout it sits in when it is run from
# the source tree (python/tavix/ -> the checkout's root).
_PACKAGE_DIR = pathlib.Path(__file__).resolve().parent
_SOURCE_ROOT = _PACKAGE_DIR.parent.parent

_float_p = ctypes.POINTER(ctypes.c_float)
_i32 = ctypes.c_int32
_series = ndpointer(np.float32, flags="C_CONTIGUOUS")
_series_out = ndpointer(np.float32, flags="C_CONTIGUOUS,WRITEABLE")
_bytes = ndpointer(np.uint8, flags="C_CONTIGUOUS")

# name: (result, arguments).  Every argument is 4 bytes wide on 32-bit
# Windows, so the decoration is 4 x the number of arguments.
PROTOTYPES = {
    "FitToSineCycle": (None, [_series, _i32, _i32, _float_p, _float_p, _float_p, _bytes, _float_p, _float_p]),
    "FitToSine2CosCycle": (None, [_series, _i32, _i32, _float_p, _float_p, _float_p, _bytes, _float_p, _float_p]),
    "CorrCoefficient_Lib": (ctypes.c_float, [_series, _series, _bytes, _i32, _i32]),
    "CrossCorrelate": (_i32, [_series, _i32, _series, _i32, _i32, _i32, ctypes.c_float, _series_out]),
    "SumByteArry": (_i32, [_bytes, _i32]),
    "Filter_Lib": (_i32, [_series, _i32, _series, _i32, _series_out, _bytes]),
    "CalcVelocity_Lib": (None, [_series_out, _series, _series, _i32, _bytes, _i32]),
    "CONVOLVE": (_i32, [_series_out, _i32, _series, _i32, _series_out, _series_out]),
    "TranslateEye_Lib": (_i32, [_series_out, _i32, _float_p]),
    "RotateEye_Lib": (_i32, [_series_out, _i32, _float_p]),
    "TranslateRotateEye_Lib": (_i32, [_series_out, _i32, _float_p, _float_p, _float_p]),
}


# The Linux notice sink: sink(text, caption, context), and the export that
# sets it for the calling thread.
NOTICE_SINK = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p)
_SET_NOTICE_SINK = "tavix_set_notice_sink"

# The host library, beside the numeric library (see _host).
HOST_NAME = "Tavix_Host.dll" if _WINDOWS else "libTavix_Host.so.0"


def decorated_name(name: str) -> str:
    """The name under which the 32-bit DLL exports routine `name`."""
    return f"{name}@{4 * len(PROTOTYPES[name][1])}"


class Library:
    """The loaded library: one ctypes function per routine, by its plain
    name, and the host library beside it (:attr:`host`)."""

    def __init__(self, path: pathlib.Path):
        self.path = path
        if _WINDOWS:
            if ctypes.sizeof(ctypes.c_void_p) != 4:
                raise OSError(f"{path} is a 32-bit DLL and needs a 32-bit Python")
            handle = ctypes.WinDLL(str(path))
        else:
            handle = ctypes.CDLL(str(path))
        self._handle = handle
        for name, (result, arguments) in PROTOTYPES.items():
            function = handle[decorated_name(name) if _WINDOWS else name]
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)
        if not _WINDOWS:
            try:
                setter = handle[_SET_NOTICE_SINK]
            except AttributeError:
                raise OSError(f"{path} has no {_SET_NOTICE_SINK}: it is older than this package") from None
            setter.restype = None
            setter.argtypes = [NOTICE_SINK, ctypes.c_void_p]
            self.set_notice_sink = setter
        self._host = None
        self._host_lock = threading.Lock()

    @property
    def host(self):
        """The host library beside the library file (as named, or as
        resolved), loaded on first use; OSError without one."""
        if self._host is not None:
            return self._host
        with self._host_lock:
            if self._host is None:
                places = list(dict.fromkeys(directory / HOST_NAME
                                            for directory in (self.path.parent, self.path.resolve().parent)))
                found = next((place for place in places if place.is_file()), None)
                if found is None:
                    raise OSError(f"no host library beside {self.path} (looked for "
                                  f"{', '.join(map(str, places))}): it is built and installed with the library "
                                  "(the target Tavix_Host)")
                self._host = _host.Host(found)
            return self._host


def locate_library(path=None) -> pathlib.Path:
    """Return the library file that :func:`load_library` would load.

    Parameters
    ----------
    path : str or os.PathLike, optional
        An explicit library file; it wins over every other place.

    Returns
    -------
    pathlib.Path
        The first of: `path`, the file named by ``TAVIX_LIB``, the library
        installed with the package, the library in the checkout's build trees.

    Raises
    ------
    FileNotFoundError
        If `path` or ``TAVIX_LIB`` names no file (the search does not go on
        past a place the caller named), or no place holds the library.
    """
    for named, origin in ((path, "path"), (os.environ.get(LIBRARY_ENV) or None, LIBRARY_ENV)):
        if named is not None:
            candidate = pathlib.Path(named)
            if not candidate.is_file():
                raise FileNotFoundError(f"{origin} names {candidate}, which is not a file")
            return candidate
    tried = [_PACKAGE_DIR.joinpath(*INSTALLED_LIBRARY)]
    tried += [_SOURCE_ROOT.joinpath(*parts) for parts in _BUILD_TREE_PATHS]
    for candidate in tried:
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(
        f"{LIBRARY_NAME} not found: set {LIBRARY_ENV}, call tavix.load_library(path), "
        f"or build it (cmake --preset linux && cmake --build --preset linux); "
        f"looked at {LIBRARY_ENV} (not set), {', '.join(str(p) for p in tried)}")


def installed_tool() -> pathlib.Path:
    """Where the ``tavix`` tool installed with the package is (whether or not it is there)."""
    return _PACKAGE_DIR.joinpath(*INSTALLED_TOOL)


_loaded: Library | None = None
_load_lock = threading.Lock()


def load_library(path=None) -> pathlib.Path:
    """Load the library that every function of the package calls from then on.

    Without `path` the package loads the library by itself on first use, so
    this is needed only to choose a particular file.

    Parameters
    ----------
    path : str or os.PathLike, optional
        The library file; without it the search of :func:`locate_library`.

    Returns
    -------
    pathlib.Path
        The file loaded.

    Raises
    ------
    FileNotFoundError
        As :func:`locate_library`.
    OSError
        If the file cannot be loaded, or lacks one of the routines.

    Examples
    --------
    >>> import tavix
    >>> tavix.load_library().name  # doctest: +SKIP
    'libTavix_Lib.so'
    """
    global _loaded
    library = Library(locate_library(path))
    with _load_lock:
        _loaded = library
    return library.path


def library() -> Library:
    """The loaded library, loaded by the search order on first use."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            _loaded = Library(locate_library())
        return _loaded


def library_path() -> pathlib.Path:
    """The file of the library the package calls (loading it if need be)."""
    return library().path


# ---------------------------------------------------------------------------
# Notices

class TavixNotice(UserWarning):
    """A notice: an argument range the library cannot use, or a result the
    binding could not form (no valid sample, time stamps out of order, ...).

    Attributes
    ----------
    text : str
        The notice text, e.g. ``"Correlation Error: no variance"``.
    caption : str
        The library's caption, ``"Notice"`` or ``"Error"``; ``"tavix"`` for
        the binding's own notices.
    """

    def __init__(self, text: str, caption: str = "tavix"):
        super().__init__(f"{caption}: {text}")
        self.text = text
        self.caption = caption


# (caption, text) of every notice the library raises.
NOTICES = frozenset({
    ("Notice", "FitToSineCycle: range is too small"),
    ("Notice", "FitToSine2CosCycle: range is too small"),
    ("Error", "Correlation Error: no sample size"),
    ("Error", "Correlation Error: start sample"),
    ("Error", "Correlation Error: no variance"),
})

# The notices of the call running on each thread.  The sink is one function
# for every thread (kept alive here for as long as the module); which list it
# fills is the calling thread's.
_calls = threading.local()


def _collect_notice(text: bytes, caption: bytes, _context) -> None:
    collected = getattr(_calls, "notices", None)
    if collected is not None:
        collected.append((caption.decode("ascii", "replace"), text.decode("ascii", "replace")))


_notice_sink = NOTICE_SINK(_collect_notice)
_no_sink = NOTICE_SINK()


@contextlib.contextmanager
def captured_notices():
    """Collect the notices the library raises on this thread within the block.

    On Linux the calling thread's notice sink is set for the block and
    cleared after it, so the notices never reach standard error and other
    threads, with sinks of their own or none, are not affected.  On Windows
    the notice is the library's own modal box: nothing is collected.

    Yields
    ------
    list of (caption, text)
        Filled as the notices arrive.
    """
    notices: list = []
    if _WINDOWS:
        yield notices
        return
    lib = library()
    outer = getattr(_calls, "notices", None)
    _calls.notices = notices
    lib.set_notice_sink(_notice_sink, None)
    try:
        yield notices
    finally:
        if outer is None:
            lib.set_notice_sink(_no_sink, None)
        _calls.notices = outer


def warn(text: str, stacklevel: int) -> None:
    """Raise one of the binding's own notices (caption "tavix")."""
    warnings.warn(TavixNotice(text), stacklevel=stacklevel + 1)


def warn_notices(notices, stacklevel: int = 3) -> None:
    """Raise each collected notice as a :class:`TavixNotice` warning."""
    for caption, text in notices:
        warnings.warn(TavixNotice(text, caption), stacklevel=stacklevel)


def warn_out_of_order(samples: list, stacklevel: int, name: str = "") -> None:
    """One notice naming the samples (the first 10) whose time stamps do not
    increase, which the host library made invalid."""
    shown = ", ".join(map(str, samples[:10])) + (f" and {len(samples) - 10} more" if len(samples) > 10 else "")
    warn(f"{name}time stamps do not increase at sample {shown}: "
         f"{'that sample is' if len(samples) == 1 else 'those samples are'} invalid", stacklevel + 1)
