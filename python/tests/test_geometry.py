import numpy as np
import pytest
from conftest import bits

import tavix


def test_translate_leaves_the_caller_array_untouched():
    samples = np.array([1.5, -2.0, 1.0e-8], dtype=np.float32)
    result = tavix.translate(samples, 1.0)
    assert bits(result) == [0x40200000, 0xBF800000, 0x3F800000]
    assert bits(samples) == bits([1.5, -2.0, 1.0e-8])


def test_translate_in_place():
    samples = np.array([1.5, -2.0], dtype=np.float32)
    assert tavix.translate(samples, 1.0, inplace=True) is samples
    assert bits(samples) == bits([2.5, -1.0])


@pytest.mark.parametrize("samples, error, message", [
    ([1.0, 2.0], TypeError, "samples must be a numpy float32 array"),
    (np.zeros(4, np.float64), TypeError, "samples must be a numpy float32 array"),
    (np.zeros(8, np.float32)[::2], ValueError, "samples must be contiguous and writable"),
])
def test_translate_in_place_needs_a_float32_array(samples, error, message, no_library_call):
    with pytest.raises(error, match=message):
        tavix.translate(samples, 1.0, inplace=True)


# Bits of the library's rotations (the C host's cases): horizontal, vertical.
@pytest.mark.parametrize("horizontal, vertical, angle, about, expected", [
    pytest.param([1.0, -2.5, 1000.25], [0.0, 3.75, -0.001], 37.5, None,
                 [0x3F4B1934, 0xC0888507, 0x44466358, 0x3F1BD7CA, 0x3FBA0185, 0x44183A6C], id="37.5"),
    # A quarter turn with the float32 pi: cos is -4.371139e-8, not 0.
    pytest.param([1.0, 2.0], [0.0, 3.0], 90.0, None, [0xB33BBD2E, 0xC0400000, 0x3F800000, 0x3FFFFFFF], id="90"),
    pytest.param([1.0, 0.0], [0.0, 1.0], 180.0, None, [0xBF800000, 0x33BBBD2E, 0xB3BBBD2E, 0xBF800000], id="180"),
    pytest.param([3.0, -40.5, 0.125], [17.0, 2.0, -6.5], -123.4, (-12.5, 7.25),
                 [0xC14E4871, 0xBFBC1838, 0xC1F76E8C, 0xC130EAD2, 0x42061024, 0x4088EEDB], id="about a point"),
    # Shifted by 1 and back, each step rounded: 1e-8 is lost.
    pytest.param([1.0e-8], [5.0], 0.0, (-1.0, 0.0), [0x00000000, 0x40A00000], id="angle 0 about (-1, 0)"),
])
def test_rotate(horizontal, vertical, angle, about, expected):
    x, y = tavix.rotate(horizontal, vertical, angle, about=about)
    assert bits(np.concatenate([x, y])) == expected


def test_translate_refuses_an_offset_beyond_the_float32_range(no_library_call):
    with pytest.raises(ValueError, match=r"offset must be finite \(as a float32\)"):
        tavix.translate([1.0], 1e39)


def test_rotate_about_a_point_turns_round_that_point():
    x, y = tavix.rotate([2.0, 1.0], [1.0, 1.0], 90.0, about=(1.0, 1.0))
    assert np.allclose(x, [1.0, 1.0]) and np.allclose(y, [2.0, 1.0])


@pytest.mark.parametrize("arguments, error, message", [
    ({"vertical": [1.0]}, ValueError, "vertical has 1 entries, but horizontal has 2"),
    ({"horizontal": [[1.0, 2.0]]}, ValueError, "horizontal must be a 1-D array"),
    ({"about": (1.0,)}, TypeError, "about must be a pair of numbers"),
    ({"about": (1.0, "y")}, TypeError, r"about\[1\] must be a real number"),
    ({"angle": None}, TypeError, "angle must be a real number"),
    ({"angle": 1e39}, ValueError, r"angle must be finite \(as a float32\)"),
    ({"angle": 1e30}, ValueError, "angle=1e\\+30 lies beyond 5e20 degrees"),
    ({"about": (1e39, 0.0)}, ValueError, r"about\[0\] must be finite"),
])
def test_rotate_refuses(arguments, error, message, no_library_call):
    call = {"horizontal": [1.0, 2.0], "vertical": [3.0, 4.0], "angle": 30.0}
    call.update(arguments)
    with pytest.raises(error, match=message):
        tavix.rotate(**call)
