import numpy as np
import pytest

import tavix

plot = pytest.importorskip("tavix.plot")


@pytest.fixture(autouse=True)
def close_figures():
    yield
    import matplotlib.pyplot as plt
    plt.close("all")


def test_plot_fit_draws_the_samples_apart_from_the_invalid_ones_and_the_fit():
    samples = np.array([0.5, 2.0, 0.5, -1.0, 0.5, 9.0, 0.5], dtype=np.float32)
    mask = [1, 1, 1, 1, 0, 0x80, 1]
    fit = tavix.FitResult(1.5, 0.0, 0.5, tavix.Outcome.ACCEPTED, 1, 5)
    ax = plot.plot_fit(samples, fit, mask=mask)
    valid, invalid, curve = ax.lines
    assert valid.get_xdata().tolist() == [1, 2, 3] and invalid.get_xdata().tolist() == [4, 5]
    assert invalid.get_ydata().tolist() == [0.5, 9.0]
    assert np.allclose(curve.get_ydata(), fit.model(curve.get_xdata()))
    assert curve.get_label() == "fit (accepted)"


def test_plot_lags_marks_the_peak():
    result = tavix.cross_correlate([0, 1, 0, 0, 0, 0], [0, 0, 1, 0, 0, 0], max_lag=3)
    curve, peak, _zero_line = plot.plot_lags(result).lines
    assert curve.get_xdata().tolist() == [-3, -2, -1, 0, 1, 2]
    assert peak.get_xdata().tolist() == [1] and peak.get_ydata().tolist() == [result.values[4]]


def test_plot_velocity_puts_the_position_on_a_second_axis():
    time, position = np.arange(5.0), np.array([0, 1, 3, 6, 10.0])
    ax = plot.plot_velocity(time, tavix.velocity(position, time, window=0), position=position)
    (trace,) = ax.lines
    assert np.isnan(trace.get_ydata()[0]) and trace.get_ydata()[1:].tolist() == [1000, 2000, 3000, 4000]
    (right,) = [other for other in ax.figure.axes if other is not ax]
    assert right.lines[0].get_ydata().tolist() == position.tolist()


def test_plot_velocity_refuses_mismatched_lengths():
    with pytest.raises(ValueError, match="velocity has 2 entries, but time has 3"):
        plot.plot_velocity([0, 1, 2], [1, 2])
