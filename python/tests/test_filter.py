import numpy as np
import pytest
from conftest import bits

import tavix

NAN = float("nan")
RAMP = np.arange(1.0, 9.0, dtype=np.float32)  # 1 .. 8
SOURCE = np.array([1, 4, 2, 8, 5, 7, 3, 6], dtype=np.float32)


def test_filter_with_a_three_point_kernel():
    # Position 0 is copied, 1 to 3 are means of three, and the last two are
    # not filtered: they hold the source samples.
    result = tavix.filter([1, 4, 2, 8, 5, 7], [1, 1, 1])
    assert bits(result) == bits([1, 7 / 3, 14 / 3, 5, 5, 7])


@pytest.mark.parametrize("mask, expected", [
    # An invalid position feeds every weight the newest sample of the last
    # valid position's window: 2 after position 1, 5 after position 3.
    pytest.param([1, 1, 0, 1, 0, 1, 1, 1], [1, 7 / 3, 2, 5, 5, 5, 3, 6], id="held after valid"),
    pytest.param([1, 0, 0x80, 0xFF, 1, 1, 1, 1], [1, 0, 0, 0, 20 / 3, 5, 3, 6], id="invalid before any valid"),
    # Only the output position's byte counts, not its neighbours'.
    pytest.param([0, 1, 1, 1, 1, 1, 1, 0], [1, 7 / 3, 14 / 3, 5, 20 / 3, 5, 3, 6], id="neighbours' bytes"),
])
def test_filter_masks(mask, expected):
    assert bits(tavix.filter(SOURCE, [1, 1, 1], mask=mask)) == bits(expected)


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
TIME = [0, 1, 2, 3, 4, 5, 6]


@pytest.mark.parametrize("mask, window, expected", [
    pytest.param(None, 0, [NAN, 1, 2, 3, 4, 5, 6], id="quotients"),
    pytest.param(None, 1, [NAN, 1, 2, 3, 4, 5, 6], id="window 1"),
    pytest.param(None, 2, [NAN, 1, 1.5, 2.5, 3.5, 5, 6], id="window 2"),
    # With w = 3 only position 3 is averaged, over indices 1 to 3.
    pytest.param(None, 3, [NAN, 1, 2, 2, 4, 5, 6], id="window 3"),
    # Sample 3 invalid: no quotient at 3 or 4 (NaN), and 3 left out of the
    # averages; 4 is valid, so its NaN enters the average at 4.
    pytest.param([1, 1, 1, 0, 1, 1, 1], 0, [NAN, 1, 2, NAN, NAN, 5, 6], id="invalid sample"),
    pytest.param([1, 1, 1, 0, 1, 1, 1], 2, [NAN, 1, 1.5, 2, NAN, 5, 6], id="invalid sample, averaged"),
    # A byte of 200 is invalid for the quotients but counts in the averages.
    pytest.param([1, 1, 1, 200, 1, 1, 1], 2, [NAN, 1, 1.5, NAN, NAN, 5, 6], id="byte 200, averaged"),
])
def test_velocity(mask, window, expected):
    assert bits(tavix.velocity(POSITION, TIME, mask=mask, window=window)) == bits(expected)


def test_velocity_in_place_keeps_the_entries_it_does_not_write():
    out = np.array([9, 0, 0, -7, 0, 0, 0], dtype=np.float32)
    result = tavix.velocity(POSITION, TIME, mask=[1, 1, 1, 1, 0, 1, 1], window=0, out=out)
    assert result is out
    assert bits(out) == bits([9, 1, 2, 3, 0, 0, 6])


@pytest.mark.parametrize("arguments, error, message", [
    ({"time": TIME[:6]}, ValueError, "time has 6 entries, but position has 7"),
    ({"mask": [1] * 8}, ValueError, "mask has 8 entries, but position has 7"),
    ({"window": -2}, ValueError, "window must be at least 0"),
    ({"window": 2.0}, TypeError, "window must be an integer"),
    ({"position": np.zeros((7, 1))}, ValueError, "position must be a 1-D array"),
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
    (lambda: tavix.Convolver([1, 1], tail=[1]), ValueError, "tail has 1 entries, but kernel has 2"),
    (lambda: tavix.Convolver([1, 1]).process(np.ones((2, 2))), ValueError, "block must be a 1-D array"),
    (lambda: tavix.Convolver([1, 1]).process([1.0, 2.0], inplace=True), TypeError,
     "block must be a numpy float32 array"),
])
def test_convolver_refuses(make, error, message, no_library_call):
    with pytest.raises(error, match=message):
        make()
