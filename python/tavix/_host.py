"""The host library, Tavix_Host: every rule around the routines (reading a
recording, time stamps, the fits with their estimates, outcome and
lsq_ratio, the study of cycles, the velocity policy, the correlation check),
written once in C++ for ``tavix`` and this package, called through its C API
(``tavix_host.h``), whose structures this module mirrors.

The host library sits beside the numeric library (``libTavix_Host.so.0``
beside ``libTavix_Lib.so``; ``Tavix_Host.dll`` beside ``Tavix_Lib.dll``) and
calls the one the package loaded.  Its functions are plain C (cdecl on
Windows too).  A failing call's words are ``tavix_host_message()``: bad input
becomes a ValueError with them, as ``tavix`` says them (file, line, column).
"""

from __future__ import annotations

import ctypes
import os

import numpy as np

_i32, _f32, _f64, _text = ctypes.c_int32, ctypes.c_float, ctypes.c_double, ctypes.c_char_p
_texts = ctypes.POINTER(ctypes.c_char_p)
_ints = ctypes.POINTER(ctypes.c_int32)

OK, BAD_INPUT, CANCELLED, NOT_FINITE, FAILED = range(5)
NO_VALID_SAMPLES, WORSE_THAN_MEAN, OFF_GRID = 6, 7, 8
# Bits of a fit's findings.
FAR_FROM_LEAST_SQUARES, REJECTED_THOUGH_BEST_PASSES = 1, 2


class ReadRequest(ctypes.Structure):
    _fields_ = [("path", _text), ("delimiter", _text), ("decimal_comma", _i32), ("columns", _texts),
                ("column_count", _i32), ("time_column", _text), ("time_unit", _text), ("valid_column", _text),
                ("valid_value", _text), ("eye", _text), ("trial", _text), ("x_column", _text), ("y_column", _text),
                ("screen_px", _f64 * 2), ("screen_cm", _f64 * 2), ("distance_cm", _f64), ("px_per_deg", _f64),
                ("target", _text), ("target_axis", _text)]


class Column(ctypes.Structure):
    _fields_ = [("name", _text), ("unit", _text), ("values", ctypes.c_void_p)]


class RecordingView(ctypes.Structure):
    _fields_ = [("samples", _i32), ("column_count", _i32), ("columns", ctypes.POINTER(Column)),
                ("time", ctypes.c_void_p), ("time_unit", _text), ("mask", ctypes.c_void_p), ("lines", ctypes.c_void_p),
                ("trial_count", _i32), ("trial_names", _texts), ("trials", ctypes.c_void_p), ("note_count", _i32),
                ("notes", _texts), ("out_of_order_count", _i32), ("out_of_order", ctypes.c_void_p),
                ("binocular", _i32), ("screen", _f64 * 4), ("header_count", _i32), ("header", _texts)]


class SaccadeSettings(ctypes.Structure):
    _fields_ = [("method", _i32), ("lambda", _f64), ("threshold", _f64), ("min_duration", _i32), ("min_gap", _i32),
                ("break_interval", _f64), ("margin_ms", _f64)]


class StudyRequest(ctypes.Structure):
    _fields_ = [("frequency_hz", _f64), ("period_s", _f64), ("full_sweep", _i32), ("acceptance", _f32),
                ("time_limit", _f32), ("keep_far", _i32), ("cancel", ctypes.c_void_p),
                ("desaccade", ctypes.POINTER(SaccadeSettings))]


class StudyView(ctypes.Structure):
    _fields_ = [("cycle_count", _i32), ("cycles", ctypes.c_void_p), ("period", _i32), ("has_target", _i32),
                ("by_trial", _i32), ("trial_count", _i32), ("trial_names", _texts), ("note_count", _i32),
                ("notes", _texts), ("time_unit", _text), ("column_count", _i32), ("column_names", _texts),
                ("out_of_order_count", _i32), ("out_of_order", ctypes.c_void_p)]


class ManifestRow(ctypes.Structure):
    _fields_ = [("line", _i32), ("file", _text), ("path", _text), ("groups", _texts), ("problem_count", _i32),
                ("problems", _texts)]


class ManifestView(ctypes.Structure):
    _fields_ = [("group_count", _i32), ("group_names", _texts), ("row_count", _i32),
                ("rows", ctypes.POINTER(ManifestRow)), ("column_count", _i32), ("column_names", _texts)]


class SummaryView(ctypes.Structure):
    _fields_ = [("column_count", _i32), ("column_names", _texts), ("row_count", _i32), ("cells", _texts)]


class Stamps(ctypes.Structure):
    _fields_ = [("unit", ctypes.c_char * 4), ("median_interval", _f64), ("out_of_order", _i32)]


class SaccadeParameter(ctypes.Structure):
    _fields_ = [("name", _text), ("unit", _text), ("words", _text), ("default_text", _text), ("value", _f64),
                ("lowest", _f64), ("above", _i32), ("whole", _i32), ("help", _text)]


class SaccadesView(ctypes.Structure):
    _fields_ = [("saccade_count", _i32), ("saccades", ctypes.c_void_p), ("threshold_count", _i32),
                ("thresholds", ctypes.c_void_p), ("samples", _i32), ("marks", ctypes.c_void_p),
                ("trial_count", _i32), ("trial_names", _texts), ("time_unit", _text), ("position_unit", _text),
                ("note_count", _i32), ("notes", _texts), ("column_count", _i32), ("column_names", _texts)]


# tavix_host_saccade and tavix_host_saccade_thresholds as numpy records
# (aligned as the C structures are: doubles at multiples of 8 on Linux and
# on Windows).
SACCADE = np.dtype([("trial", np.int32), ("onset", np.int32), ("offset", np.int32), ("onset_time", np.float64),
                    ("offset_time", np.float64), ("duration_ms", np.float64), ("amplitude", np.float32),
                    ("peak_velocity", np.float32), ("direction", np.float32)], align=True)
SACCADE_THRESHOLDS = np.dtype([("trial", np.int32), ("first", np.int32), ("last", np.int32), ("x", np.float64),
                               ("y", np.float64)], align=True)

# tavix_host_fit and tavix_host_cycle as numpy records (four-byte fields, no padding).
_LEAST_SQUARES = [(n, np.float32) for n in ("lsq_amplitude", "lsq_phase", "lsq_offset")]
FIT = np.dtype([(n, np.int32) for n in ("valid", "notices", "outcome", "findings")] + [
    (n, np.float32) for n in ("amplitude_estimate", "phase_estimate", "amplitude", "phase", "offset",
                              "acceptance_fraction", "seconds", "lsq_ratio")] + _LEAST_SQUARES)
CYCLE = np.dtype([(n, np.int32) for n in ("trial", "cycle", "start", "end", "valid", "missing", "outcome", "findings",
                                          "notices", "target_outcome", "target_notices")] + [
    (n, np.float32) for n in ("amplitude", "phase", "offset", "lsq_ratio")] + [("far", np.int32)] + [
    (n, np.float32) for n in ("gain", "phase_lag")] + _LEAST_SQUARES + [("saccade_samples", np.int32)] + [
    (n, np.float32) for n in ("velocity_gain", "velocity_phase_lag")])

_p = ctypes.c_void_p
# name: (result, arguments).  Arrays go as addresses (numpy's .ctypes.data).
PROTOTYPES = {
    "tavix_host_message": (_text, []),
    "tavix_host_outcome_words": (_text, [_i32]),
    "tavix_host_read_recording": (_i32, [ctypes.POINTER(ReadRequest), ctypes.POINTER(_p)]),
    "tavix_host_recording_view_of": (ctypes.POINTER(RecordingView), [_p]),
    "tavix_host_recording_free": (None, [_p]),
    "tavix_host_fit_series": (_i32, [_p, _p, _i32, _p, _p, _p, _p, _i32, _i32, _f32, _f32, _p, _p, _ints]),
    "tavix_host_study_defaults": (StudyRequest, []),
    "tavix_host_study_file": (_i32, [ctypes.POINTER(ReadRequest), _text, _text, ctypes.POINTER(StudyRequest),
                                     ctypes.POINTER(_p)]),
    "tavix_host_study_series": (_i32, [_p, _p, _p, _p, _i32, _text, ctypes.POINTER(StudyRequest),
                                       ctypes.POINTER(_p)]),
    "tavix_host_study_view_of": (ctypes.POINTER(StudyView), [_p]),
    "tavix_host_study_free": (None, [_p]),
    "tavix_host_read_manifest": (_i32, [_text, _i32, _texts, _texts, ctypes.POINTER(_p)]),
    "tavix_host_manifest_view_of": (ctypes.POINTER(ManifestView), [_p]),
    "tavix_host_manifest_free": (None, [_p]),
    "tavix_host_manifest_study": (_i32, [_p, _i32, _i32, _p, ctypes.POINTER(_f64), ctypes.POINTER(_p)]),
    "tavix_host_lag_ms": (None, [_p, _i32, _f64, _p]),
    "tavix_host_summarize": (_i32, [_i32, _texts, _i32, _texts, _i32, _p, _p, _texts, _p, _p, _p, _p, _p, _p,
                                    ctypes.POINTER(_p)]),
    "tavix_host_summary_view_of": (ctypes.POINTER(SummaryView), [_p]),
    "tavix_host_summary_free": (None, [_p]),
    "tavix_host_time_stamps": (_i32, [_p, _i32, _text, ctypes.POINTER(Stamps), _p]),
    "tavix_host_velocity": (_i32, [_p, _p, _p, _i32, _i32, _text, _p, _p]),
    "tavix_host_saccade_parameters": (ctypes.POINTER(SaccadeParameter), [_ints]),
    "tavix_host_saccade_defaults": (SaccadeSettings, []),
    "tavix_host_saccades_file": (_i32, [ctypes.POINTER(ReadRequest), ctypes.POINTER(SaccadeSettings),
                                        ctypes.POINTER(_p)]),
    "tavix_host_saccades_view_of": (ctypes.POINTER(SaccadesView), [_p]),
    "tavix_host_saccades_free": (None, [_p]),
    "tavix_host_correlation_check": (_i32, [_p, _p, _p, _i32, _i32, _f32, _ints, _ints, ctypes.POINTER(_f64)]),
    "tavix_host_cross_correlation": (_i32, [_p, _p, _i32, _i32, _i32, _i32, _f32, _i32, _p, _p, _ints, _ints]),
    "tavix_host_filter": (_i32, [_p, _p, _i32, _p, _i32, _p, _ints]),
}


class Host:
    """The loaded host library: one ctypes function per C API function, by its name."""

    def __init__(self, path):
        self.path = path
        handle = ctypes.CDLL(os.fspath(path))
        for name, (result, arguments) in PROTOTYPES.items():
            function = handle[name]
            function.restype = result
            function.argtypes = arguments
            setattr(self, name[len("tavix_host_"):], function)
        self.words = {k: self.outcome_words(k).decode() for k in range(OFF_GRID + 1)}

    def failure(self, status: int) -> Exception:
        """The exception of a failing call's status, with the host's words."""
        said = self.message().decode("utf-8", "replace")
        if status == BAD_INPUT:
            return ValueError(said)
        if status == CANCELLED:
            return KeyboardInterrupt()
        return MemoryError(said) if said == "out of memory" else RuntimeError(said)

    def check(self, status: int) -> None:
        if status != OK:
            raise self.failure(status)


def address(array):
    """The address of a numpy array for the C API; None for None."""
    return None if array is None else array.ctypes.data


def text(value):
    """A C string of the request: None stays None; a path as the file system names it."""
    if value is None:
        return None
    return os.fsencode(value) if isinstance(value, os.PathLike) else str(value).encode("utf-8", "surrogateescape")


def texts(pointer, count: int) -> list:
    return [pointer[k].decode("utf-8", "replace") for k in range(count)]


def text_array(values):
    """A C array of the texts `values` (kept alive by the caller)."""
    encoded = [text(v) for v in values]
    return (ctypes.c_char_p * max(1, len(encoded)))(*encoded)


def copied(pointer, count: int, dtype) -> np.ndarray:
    """`count` values of `dtype` at `pointer`, copied (the view they sit in is freed after)."""
    if count == 0 or not pointer:
        return np.zeros(count, dtype)
    buffer = (ctypes.c_char * (count * np.dtype(dtype).itemsize)).from_address(pointer)
    return np.frombuffer(buffer, dtype).copy()
