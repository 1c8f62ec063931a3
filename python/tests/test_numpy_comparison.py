"""The binding against the plain numpy way on synthetic recordings."""

import numpy as np
import pytest
import recording

import tavix
from tavix import Outcome

FLOAT32_EPSILON = 2.0**-24


@pytest.fixture
def pursuit(seed):
    return recording.pursuit(np.random.default_rng(seed))


def test_velocity_with_a_window_of_2_is_the_central_difference(pursuit):
    # The mean of the difference quotients at r - 1 and r is the central
    # difference at r - 1, which numpy.gradient gives on the evenly spaced
    # millisecond stamps; they differ by the float32 roundings of the
    # library (a few units in the last place of the quotients).
    velocity = tavix.velocity(pursuit.eye, pursuit.time, mask=pursuit.mask, window=2) / 1000.0  # per ms
    eye, time = pursuit.eye.astype(np.float64), pursuit.time.astype(np.float64)
    gradient = np.gradient(eye, time)
    quotient = np.diff(eye) / np.diff(time)
    # Positions whose window (r - 2 to r) holds no blink sample.
    valid = pursuit.mask.astype(bool)
    r = np.arange(2, eye.size - 2)
    r = r[valid[r] & valid[r - 1] & valid[r - 2]]
    scale = np.abs(quotient[r - 1]) + np.abs(quotient[r - 2])
    # (and one more for the factor 1000 of the velocity per second)
    assert np.all(np.abs(velocity[r] - gradient[r - 1]) <= 5 * FLOAT32_EPSILON * scale)
    # Over the blink nothing is differentiated: the velocity there is NaN.
    assert np.isnan(velocity[1:][~(valid[1:] | valid[:-1])]).all()


def test_the_lag_curve_is_numpys_normalised_correlation(pursuit):
    result = tavix.cross_correlate(pursuit.target, pursuit.eye, max_lag=100)
    a = pursuit.target.astype(np.float64) - pursuit.target.mean(dtype=np.float64)
    b = pursuit.eye.astype(np.float64) - pursuit.eye.mean(dtype=np.float64)
    # numpy.correlate(b, a, "full")[n - 1 + j] = sum over k of b[k + j] a[k].
    expected = np.correlate(b, a, "full")[a.size - 1 + result.lags] / np.sqrt(np.sum(a * a) * np.sum(b * b))
    # float32 sums of 1500 products, rounded after every addition.
    assert np.abs(result.values - expected).max() < 2e-5
    assert result.peak_lag == result.lags[np.argmax(np.abs(result.values))]
    # The eye follows the target: the peak lies near the latency, pulled
    # towards lag 0, since the linear lag curve is not rescaled by the
    # number of pairs.
    assert abs(result.peak_lag - pursuit.latency) <= 25


@pytest.mark.parametrize("fit", [tavix.fit_sine_cycle, tavix.fit_sine_cycle_full_sweep])
def test_the_fit_lies_near_the_least_squares_sine(fit, seed):
    # The grid search zooms in on its best grid point, down to steps of 0.005
    # in amplitude and offset and half a degree in phase, but a zoomed grid
    # need not hold the least-squares point: over a few hundred noisy cycles
    # it ended within 7 % of the amplitude in amplitude, 10 % of it in offset
    # and 0.07 rad in phase.  The bounds asserted leave room above those:
    # 10 % of the amplitude in amplitude, 15 % of it in offset, 0.1 rad in
    # phase.  The cycle fit often repeats its stages until the time limit;
    # its best grid point is judged all the same.
    cycle = recording.cycle(np.random.default_rng(seed))
    result = fit(cycle.samples, 0, 32, cycle.amplitude, cycle.phase, time_limit=5.0)
    assert result.accepted
    amplitude, phase, offset = recording.least_squares_sine(cycle.samples, 0, 32)
    assert abs(result.amplitude - amplitude) <= 0.1 * amplitude
    assert abs(result.phase - phase) <= 0.1
    assert abs(result.offset - offset) <= 0.15 * amplitude
    # Least squares is the least: the grid's sum can only be larger.
    least = tavix.FitResult(amplitude, phase, offset, Outcome.ACCEPTED, 0, 32)
    assert np.sum((cycle.samples - result.model()) ** 2) >= np.sum((cycle.samples - least.model()) ** 2)
