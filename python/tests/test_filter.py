import numpy as np
import pytest
from conftest import bits

import tavix
from tavix import TavixNotice

NAN = float("nan")
RAMP = np.arange(1.0, 9.0, dtype=np.float32)  # 1 .. 8
SOURCE = np.array([1, 4, 2, 8, 5, 7, 3, 6], dtype=np.float32)


def test_filter_with_a_three_point_kernel():
    # Position 0 is copied, 1 to 3 are means of three, and the last two are
    # not filtered: no value, NaN.
    result = tavix.filter([1, 4, 2, 8, 5, 7], [1, 1, 1])
    assert bits(result) == bits([1, 7 / 3, 14 / 3, 5, NAN, NAN])


@pytest.mark.parametrize("mask, expected", [
    # An invalid position feeds every weight the newest sample of the last
    # valid position's window: 2 after position 1, 5 after position 3.
    pytest.param([1, 1, 0, 1, 0, 1, 1, 1], [1, 7 / 3, 2, 5, 5, 5, NAN, NAN], id="held after valid"),
    pytest.param([1, 0, 0x80, 0xFF, 1, 1, 1, 1], [1, 0, 0, 0, 20 / 3, 5, NAN, NAN], id="invalid before any valid"),
    # Only the output position's byte counts, not its neighbours'.
    pytest.param([0, 1, 1, 1, 1, 1, 1, 0], [1, 7 / 3, 14 / 3, 5, 20 / 3, 5, NAN, NAN], id="neighbours' bytes"),
])
def test_filter_masks(mask, expected):
    assert bits(tavix.filter(SOURCE, [1, 1, 1], mask=mask)) == bits(expected)


def test_filter_windows_holding_a_non_finite_sample_are_invalid():
    # Sample 4 is NaN: the positions whose window (i - 1 to i + 1) holds it,
    # 3 to 5, are held as if their bytes were 0, so no filtered output is NaN.
    source = SOURCE.copy()
    source[4] = np.nan
    masked = np.array([1, 1, 1, 0, 0, 0, 1, 1], np.uint8)
    result = tavix.filter(source, [1, 1, 1])
    assert bits(result) == bits(tavix.filter(SOURCE, [1, 1, 1], mask=masked))
    assert not np.isnan(result[:6]).any() and np.isnan(result[6:]).all()


def test_filter_into_out_keeps_its_unfiltered_entries():
    out = np.full(8, -9.0, dtype=np.float32)
    result = tavix.filter(RAMP, [1, 2, 1, 1], out=out)
    assert result is out
    # h = 2 copied, positions 2 to 5 filtered, the last two (u = 2) as they were.
    assert bits(out) == bits([1, 2, 2.4, 3.4, 4.4, 5.4, -9, -9])


@pytest.mark.parametrize("arguments, error, message", [
    ({"kernel": [1, 1, 1, 1, 1, 1, 1, 1, 1]}, ValueError, "kernel has 9 weights, more than the 8 samples"),
    ({"kernel": []}, ValueError, "kernel must hold at least one weight"),
    ({"kernel": [1, -1]}, ValueError, "the weights of kernel sum to 0"),
    ({"kernel": [1, np.nan, 1]}, ValueError, "kernel must hold finite weights, but weight 1 is nan"),
    ({"kernel": [np.inf]}, ValueError, "kernel must hold finite weights, but weight 0 is inf"),
    ({"kernel": [[1, 1]]}, ValueError, "kernel must be a 1-D array"),
    ({"source": RAMP.reshape(2, 4)}, ValueError, "source must be a 1-D array"),
    ({"mask": [1] * 7}, ValueError, "mask has 7 entries, but source has 8"),
    ({"out": np.zeros(8)}, TypeError, "out must be a numpy float32 array"),
    ({"out": np.zeros(7, np.float32)}, ValueError, "out has 7 entries, but needs 8"),
    ({"out": RAMP}, ValueError, "out must not share memory with source"),
    ({"out": np.zeros(16, np.float32)[::2]}, ValueError, "out must be contiguous and writable"),
])
def test_filter_refuses(arguments, error, message, no_library_call):
    call = {"source": RAMP, "kernel": [1, 1, 1]}
    call.update(arguments)
    with pytest.raises(error, match=message):
        tavix.filter(**call)


POSITION = [0, 1, 3, 6, 10, 15, 21]
TIME = [0, 1, 2, 3, 4, 5, 6]  # milliseconds: velocities per second are 1000 x the quotients


@pytest.mark.parametrize("mask, window, expected", [
    pytest.param(None, 0, [NAN, 1, 2, 3, 4, 5, 6], id="quotients"),
    pytest.param(None, 1, [NAN, 1, 2, 3, 4, 5, 6], id="window 1"),
    # Averaged, a velocity is written only where the routine averaged a
    # whole window (positions w to n - 1 - w) of quotients of valid samples.
    pytest.param(None, 2, [NAN, NAN, 1.5, 2.5, 3.5, NAN, NAN], id="window 2"),
    # With w = 3 only position 3 is averaged, over indices 1 to 3.
    pytest.param(None, 3, [NAN, NAN, NAN, 2, NAN, NAN, NAN], id="window 3"),
    # Sample 3 invalid: no quotient at 3 or 4 (NaN).
    pytest.param([1, 1, 1, 0, 1, 1, 1], 0, [NAN, 1, 2, NAN, NAN, 5, 6], id="invalid sample"),
    # The windows of positions 3 and 4 hold a quotient of the invalid sample.
    pytest.param([1, 1, 1, 0, 1, 1, 1], 2, [NAN, NAN, 1.5, NAN, NAN, NAN, NAN], id="invalid sample, averaged"),
    # A byte of 200 is invalid (it counts in the routine's averages, which are then not written).
    pytest.param([1, 1, 1, 200, 1, 1, 1], 2, [NAN, NAN, 1.5, NAN, NAN, NAN, NAN], id="byte 200, averaged"),
])
def test_velocity(mask, window, expected):
    per_second = np.float32(expected) * np.float32(1000)
    assert bits(tavix.velocity(POSITION, TIME, mask=mask, window=window)) == bits(per_second)


def test_velocity_averages_over_five_by_default():
    position = np.arange(12.0) ** 2
    assert bits(tavix.velocity(position, np.arange(12.0))) == bits(tavix.velocity(position, np.arange(12.0), window=5))
    assert bits(tavix.velocity(position, np.arange(12.0))) != bits(tavix.velocity(position, np.arange(12.0), window=0))


@pytest.mark.parametrize("stamps, unit", [
    pytest.param(np.arange(7) * 2.0, "auto", id="ms, detected"),
    pytest.param(np.arange(7) * 0.002, "auto", id="s, detected"),
    pytest.param(np.arange(7) * 2.0, "ms", id="ms, given"),
    pytest.param(np.arange(7) * 0.002, "s", id="s, given"),
    pytest.param(1.7e12 + np.arange(7) * 2.0, "auto", id="ms since the epoch"),
    pytest.param(86400.0 + np.arange(7) * 0.002, "auto", id="s since midnight"),
])
def test_velocity_is_per_second_whatever_the_unit(stamps, unit):
    # Every unit gives the library the same float32 milliseconds from the first stamp.
    expected = np.float32([NAN, 0.5, 1, 1.5, 2, 2.5, 3]) * np.float32(1000)
    assert bits(tavix.velocity(POSITION, stamps, window=0, time_unit=unit)) == bits(expected)


def test_velocity_of_a_long_recording_in_seconds_is_exact():
    # Ten minutes at 500 Hz in float64 seconds: float32 seconds would hold the
    # 2 ms interval only to about 2 %; milliseconds from the first sample hold
    # it exactly.
    time = np.arange(300000) / 500.0
    position = np.sin(time)
    result = tavix.velocity(position, time, window=0)
    expected = np.diff(position.astype(np.float32).astype(np.float64)) / 0.002
    assert np.max(np.abs(result[1:] - expected) / np.maximum(np.abs(expected), 1e-3)) < 1e-4


def test_velocity_refuses_stamps_float32_cannot_hold():
    # 0.3 ms apart, a million milliseconds after the first stamp: float32
    # holds them only to steps of 1/16 ms.
    time = np.concatenate([[0.0], 1e6 + np.arange(6) * 0.3])
    # As tavix says it, the sample's index in place of the line.
    with pytest.raises(ValueError, match=r"samples:\d: time 1000000.\d+ ms: the routine's float stamps cannot "
                                         r"hold the sampling interval to 1e-4 of it"):
        tavix.velocity(POSITION, time, time_unit="ms")


def test_velocity_makes_samples_with_non_increasing_stamps_invalid():
    time = [0, 1, 2, 2, 4, 3.5, 6]  # sample 3 repeats 2, sample 5 goes back
    with pytest.warns(TavixNotice, match="time stamps do not increase at sample 3, 5: those samples are invalid"):
        result = tavix.velocity(POSITION, time, window=0)
    masked = tavix.velocity(POSITION, [0, 1, 2, 3, 4, 5, 6], mask=[1, 1, 1, 0, 1, 0, 1], window=0)
    assert bits(result) == bits(masked)


@pytest.mark.parametrize("where, bad", [
    ("position", np.nan), ("position", np.inf), ("time", np.nan), ("time", -np.inf),
])
def test_velocity_non_finite_samples_are_invalid(where, bad):
    arrays = {"position": np.array(POSITION, np.float64), "time": np.array(TIME, np.float64)}
    arrays[where][3] = bad
    result = tavix.velocity(arrays["position"], arrays["time"], window=2)
    assert bits(result) == bits(tavix.velocity(POSITION, TIME, mask=[1, 1, 1, 0, 1, 1, 1], window=2))


def test_velocity_into_out():
    out = np.array([9, 0, 0, -7, 0, 0, 0], dtype=np.float32)
    result = tavix.velocity(POSITION, TIME, mask=[1, 1, 1, 1, 0, 1, 1], window=0, out=out)
    assert result is out
    assert bits(out) == bits(np.float32([NAN, 1, 2, 3, NAN, NAN, 6]) * np.float32(1000))


@pytest.mark.parametrize("arguments, error, message", [
    ({"time": TIME[:6]}, ValueError, "time has 6 entries, but position has 7"),
    ({"mask": [1] * 8}, ValueError, "mask has 8 entries, but position has 7"),
    ({"window": -2}, ValueError, "window must be 0 to 2147483647, not -2"),
    ({"window": 2**31}, ValueError, "window=2147483648 is outside the signed 32-bit range"),
    ({"window": 2.0}, TypeError, "window must be an integer"),
    ({"time_unit": "min"}, ValueError, 'time_unit must be "auto", "s", "ms" or "us", not \'min\''),
    ({"position": np.zeros((7, 1))}, ValueError, "position must be a 1-D array"),
    ({"time": np.zeros((7, 1))}, ValueError, "time must be a 1-D array"),
    ({"out": np.zeros(6, np.float32)}, ValueError, "out has 6 entries, but needs 7"),
])
def test_velocity_refuses(arguments, error, message, no_library_call):
    call = {"position": POSITION, "time": TIME}
    call.update(arguments)
    with pytest.raises(error, match=message):
        tavix.velocity(**call)


def test_velocity_refuses_an_out_that_is_its_input(no_library_call):
    position = np.array(POSITION, dtype=np.float32)
    with pytest.raises(ValueError, match="out must not share memory with position"):
        tavix.velocity(position, TIME, out=position)


def test_convolver_carries_the_tail_and_keeps_adding():
    convolver = tavix.Convolver([1, 1], tail=[10, 20])
    block = np.array([1, 2, 3], dtype=np.float32)
    assert bits(convolver.process(block)) == bits([11, 22, 3])
    assert bits(convolver.accumulator) == bits([1, 3, 5, 3, 0])
    # The second tail entry is the accumulator entry past the convolution.
    assert bits(convolver.tail) == bits([3, 0])
    assert bits(block) == bits([1, 2, 3])
    # The accumulator is never cleared: the same block adds its convolution again.
    assert bits(convolver.process(block)) == bits([4, 2, 3])
    assert bits(convolver.accumulator) == bits([2, 6, 10, 6, 0])
    assert bits(convolver.tail) == bits([6, 0])
    convolver.reset()
    assert not convolver.accumulator.any() and not convolver.tail.any()


def test_convolver_with_a_kernel_longer_than_the_block():
    convolver = tavix.Convolver([1, 1, 1])
    convolver.process([1, 2])
    # q = 2: the new tail is accumulator entries 2 and 3, both written.
    assert bits(convolver.accumulator) == bits([1, 3, 3, 2])
    assert bits(convolver.tail) == bits([3, 2, 0])


def test_convolver_in_place():
    block = np.array([1, 2, 3], dtype=np.float32)
    assert tavix.Convolver([1, 1], tail=[10, 20]).process(block, inplace=True) is block
    assert bits(block) == bits([11, 22, 3])


@pytest.mark.parametrize("make, error, message", [
    (lambda: tavix.Convolver([]), ValueError, "kernel must hold at least one weight"),
    (lambda: tavix.Convolver([1, np.nan]), ValueError, "kernel must hold finite weights"),
    (lambda: tavix.Convolver([1, 1], tail=[1]), ValueError, "tail has 1 entries, but kernel has 2"),
    (lambda: tavix.Convolver([1, 1]).process(np.ones((2, 2))), ValueError, "block must be a 1-D array"),
    (lambda: tavix.Convolver([1, 1]).process([1.0, 2.0], inplace=True), TypeError,
     "block must be a numpy float32 array"),
])
def test_convolver_refuses(make, error, message, no_library_call):
    with pytest.raises(error, match=message):
        make()


@pytest.mark.parametrize("kernel_length", [1, 5, 40])
def test_convolver_stream_is_numpys_convolution(kernel_length, seed):
    rng = np.random.default_rng(seed)
    x = rng.normal(0.0, 10.0, 1000).astype(np.float32)
    kernel = rng.uniform(-1.0, 1.0, kernel_length).astype(np.float32)
    convolver = tavix.Convolver(kernel)
    whole = np.concatenate(list(convolver.stream([x])))
    # Blocks of any length, shorter than the kernel too, give the same bits.
    in_kernels = [kernel_length] * (1000 // kernel_length) + [1000 % kernel_length]
    for sizes in ([1] * 30 + [970], [7, 3, 256, 734], in_kernels):
        edges = np.cumsum([0] + sizes)
        blocks = [x[a:b] for a, b in zip(edges[:-1], edges[1:])]
        pieces = list(convolver.stream(blocks))
        assert [p.size for p in pieces] == sizes
        assert bits(np.concatenate(pieces)) == bits(whole)
    # Each output is a float32 running sum of at most K exact products.
    expected = np.convolve(x.astype(np.float64), kernel.astype(np.float64))[:x.size]
    magnitude = np.convolve(np.abs(x).astype(np.float64), np.abs(kernel).astype(np.float64))[:x.size]
    assert np.all(np.abs(whole - expected) <= kernel_length * 2.0**-24 * magnitude)
    # The object's own accumulator and tail are not touched.
    assert convolver.accumulator.size == 0 and not convolver.tail.any()


def test_convolver_stream_spreads_a_nan_over_the_kernel_length_only():
    x = np.arange(10.0, dtype=np.float32)
    x[4] = np.nan
    out = np.concatenate(list(tavix.Convolver([1, 1, 1]).stream([x[:3], x[3:]])))
    assert np.isnan(out).tolist() == [False] * 4 + [True] * 3 + [False] * 3
