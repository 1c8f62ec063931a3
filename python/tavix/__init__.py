"""tavix: the Tavix_Lib routines for eye-movement recordings, on numpy arrays.

Every function converts its inputs to contiguous float32 (samples) or uint8
(masks) arrays, checks what the library leaves to its caller (lengths,
indices, dimensions) before calling it, and returns new arrays unless asked
to work in place.  NaN and infinite samples are invalid in every routine
that takes a mask.  The library's notices arrive as :class:`TavixNotice`
warnings on the calling thread (calls on several threads run side by side).

The routines: :func:`fit_sine_cycle` and :func:`fit_sine_cycle_full_sweep`
(one sine cycle), :func:`corr_coefficient`, :func:`cross_correlate`,
:func:`sum_bytes`, :func:`filter` (kept out of ``__all__``, so that a star
import leaves the builtin alone), :func:`velocity`, :class:`Convolver`,
:func:`translate` and :func:`rotate`; :func:`fit_cycles` fits every cycle
of a recording (a pandas table), :func:`study` every recording of a
study's manifest (:func:`summarize` its summary by group and frequency), and
:func:`report` draws such a study as the page of ``tavix report``; :func:`read_recording` reads a recording
file as ``tavix`` reads it; :func:`saccades` detects a recording's
saccades as ``tavix saccades`` does; :mod:`tavix.plot` draws their results.

The library is found as :mod:`tavix._library` describes: an explicit path
(:func:`load_library`), the environment variable ``TAVIX_LIB``, the library
beside the package, or the checkout's build trees.
"""

from ._filter import Convolver, filter, velocity
from ._fit import FitResult, Outcome, fit_sine_cycle, fit_sine_cycle_full_sweep
from ._geometry import rotate, translate
from ._manifest import study, summarize
from ._library import LIBRARY_ENV, TavixNotice, library_path, load_library, locate_library
from ._reading import read_recording
from ._stats import CrossCorrelation, corr_coefficient, cross_correlate, sum_bytes
from ._report import TOOL_ENV, locate_tool, report
from ._saccades import parameters as saccade_parameters, saccades
from ._study import fit_cycles, fit_cycles_of_file
from . import _version

__version__ = _version.package_version()

# `filter` is left out so that `from tavix import *` keeps the builtin.
__all__ = [
    "Convolver", "CrossCorrelation", "FitResult", "LIBRARY_ENV", "Outcome", "TavixNotice",
    "corr_coefficient", "cross_correlate", "fit_cycles", "fit_cycles_of_file", "fit_sine_cycle",
    "fit_sine_cycle_full_sweep",
    "study", "summarize",
    "library_path", "load_library", "locate_library", "locate_tool", "read_recording", "report", "rotate",
    "saccade_parameters", "saccades",
    "sum_bytes", "TOOL_ENV", "translate", "velocity",
]
