"""How far a fitted sine cycle lies from the best one: the squared error of
the sine a fit wrote against that of the least-squares sine of the same model
(the stretch's frequency, the offset fitted or held at 0), both over the
valid samples, in double.  ``tavix fit`` forms the same numbers in the same
order (sums in index order, the C library's sine and cosine), so that the
tables of the two agree to the bit; on Linux the binding's helper forms them
from the tool's own source instead, and this is the form used without it."""

from __future__ import annotations

import dataclasses
import math

import numpy as np


def _dot(a: np.ndarray, b: np.ndarray) -> float:
    """Summed in order, one rounding per addition."""
    if a.size == 0:
        return 0.0
    return float(np.add.accumulate(a * b)[-1])


def _least_squares_error(y: np.ndarray, basis) -> float:
    """The squared error of the least-squares combination of `basis` for `y`:
    modified Gram-Schmidt, leaving out a column that depends on earlier ones
    (fewer valid samples than the model has parameters)."""
    kept, norms = [], []
    for v in basis:
        before = _dot(v, v)
        for q, qq in zip(kept, norms):
            v = v - (_dot(q, v) / qq) * q
        after = _dot(v, v)
        if not after > 1e-20 * before:
            continue
        kept.append(v)
        norms.append(after)
    for q, qq in zip(kept, norms):
        y = y - (_dot(q, y) / qq) * q
    return _dot(y, y)


@dataclasses.dataclass(frozen=True)
class Comparison:
    written: float  # squared error of offset + amplitude sin(phase + 2 pi k / cycles)
    best: float     # squared error of the least-squares sine
    spread: float   # squared deviations of the valid samples from their mean

    @property
    def ratio(self) -> float:
        """written / best as a float32 value (1 when both are 0, inf when only best is)."""
        if self.best == 0.0:
            return 1.0 if self.written == 0.0 else math.inf
        return float(np.float32(self.written / self.best))

    def best_passes(self, acceptance: float) -> bool:
        """Whether the least-squares sine passes the fits' acceptance test."""
        return self.best <= float(np.float32(acceptance)) * self.spread


def compare(stretch: np.ndarray, valid: np.ndarray, one_cycle, fit_offset: bool, amplitude: float, phase: float,
            offset: float) -> Comparison:
    """`stretch`: float32 samples over one period; `valid`: bool, at least
    one; `one_cycle`: sine and cosine of 2 pi k / (stretch.size - 1)."""
    sines, cosines = one_cycle
    k = np.flatnonzero(valid)
    y = stretch[k].astype(np.float64)
    sines, cosines = sines[k], cosines[k]
    # The written sine by the angle-addition identity.
    along_cosine = amplitude * math.sin(phase)
    along_sine = amplitude * math.cos(phase)
    errors = y - (offset + along_cosine * cosines + along_sine * sines)
    written = _dot(errors, errors)
    mean = float(np.add.accumulate(y)[-1]) / y.size
    deviations = y - mean
    spread = _dot(deviations, deviations)
    basis = ([np.ones_like(y)] if fit_offset else []) + [sines, cosines]
    return Comparison(written, _least_squares_error(y, basis), spread)
