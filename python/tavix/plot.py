"""Plots of fits, lag curves and velocity traces, with matplotlib.

Optional: importing this module needs matplotlib (Debian: python3-matplotlib;
pip: the ``plot`` extra).  Every function draws into the axes it is given, or
into a new figure's axes, and returns the axes.
"""

from __future__ import annotations

import numpy as np

try:
    import matplotlib.pyplot as plt
except ImportError as error:  # pragma: no cover - depends on the machine
    raise ImportError("tavix.plot needs matplotlib (python3-matplotlib, or pip install 'tavix[plot]')") from error

from . import _checks
from ._fit import FitResult
from ._stats import CrossCorrelation


def _axes(ax):
    if ax is None:
        _, ax = plt.subplots()
    return ax


def plot_fit(samples, fit: FitResult, mask=None, ax=None):
    """Draw the samples of a fitted stretch, the invalid ones apart, and the fitted sine.

    Parameters
    ----------
    samples : array_like, 1-D
        The recording the fit was made on.
    fit : FitResult
        The fit; its `start` and `end` give the stretch drawn.
    mask : array_like of bytes, optional
        The mask of the fit; samples whose byte is not 1 to 127 are drawn
        as open circles.
    ax : matplotlib.axes.Axes, optional

    Returns
    -------
    matplotlib.axes.Axes

    Examples
    --------
    >>> import numpy as np, tavix, tavix.plot
    >>> i = np.arange(17)
    >>> samples = 0.5 + 2.0 * np.sin(0.7 + 2 * np.pi * i / 16)
    >>> ax = tavix.plot.plot_fit(samples, tavix.fit_sine_cycle(samples, 0, 16, 1.8, 0.5))
    """
    samples = _checks.series(samples, "samples")
    mask = _checks.mask(mask, samples.size, "samples")
    ax = _axes(ax)
    index = np.arange(fit.start, fit.end + 1)
    valid = mask[index].view(np.int8) >= 1
    ax.plot(index[valid], samples[index][valid], "o", label="samples")
    if not valid.all():
        ax.plot(index[~valid], samples[index][~valid], "o", mfc="none", label="invalid samples")
    fine = np.linspace(fit.start, fit.end, 20 * (fit.end - fit.start) + 1)
    ax.plot(fine, fit.model(fine), "-", label=f"fit ({fit.outcome.value})")
    ax.set_xlabel("sample")
    ax.set_ylabel("position")
    ax.legend()
    return ax


def plot_lags(correlation: CrossCorrelation, ax=None):
    """Draw a lag curve of :func:`tavix.cross_correlate` and mark its peak.

    Parameters
    ----------
    correlation : CrossCorrelation
    ax : matplotlib.axes.Axes, optional

    Returns
    -------
    matplotlib.axes.Axes
    """
    ax = _axes(ax)
    ax.plot(correlation.lags, correlation.values, "-", label="cross-correlation")
    if correlation.lags.size:
        peak = correlation.values[correlation.lags == correlation.peak_lag][0]
        ax.plot([correlation.peak_lag], [peak], "o", label=f"peak lag {correlation.peak_lag}")
    ax.axhline(0.0, lw=0.5, color="grey")
    ax.set_xlabel("lag (samples)")
    ax.set_ylabel("correlation")
    ax.legend()
    return ax


def plot_velocity(time, velocity, position=None, ax=None):
    """Draw a velocity trace over time, with the position on a second axis.

    Parameters
    ----------
    time, velocity : array_like, 1-D
        Time stamps and the velocity of :func:`tavix.velocity`; NaN entries
        leave gaps.
    position : array_like, 1-D, optional
        Drawn against the right-hand axis.
    ax : matplotlib.axes.Axes, optional

    Returns
    -------
    matplotlib.axes.Axes
        The velocity axes (the position, when drawn, is on its twin, the
        figure's other axes).
    """
    time = _checks.series(time, "time")
    velocity = _checks.series(velocity, "velocity")
    _checks.same_length("time", time, "velocity", velocity)
    ax = _axes(ax)
    ax.plot(time, velocity, "-", label="velocity")
    ax.set_xlabel("time")
    ax.set_ylabel("velocity")
    if position is not None:
        position = _checks.series(position, "position")
        _checks.same_length("time", time, "position", position)
        right = ax.twinx()
        right.plot(time, position, "-", color="grey", lw=0.8, label="position")
        right.set_ylabel("position")
    return ax
