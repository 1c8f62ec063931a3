import collections
import concurrent.futures
import threading

import numpy as np
import pytest
from conftest import bits

import tavix
from tavix import TavixNotice, _library


@pytest.mark.parametrize("a, b, mask, expected", [
    pytest.param([1, 2, 3], [3, 5, 7], None, 1.0, id="rising"),
    pytest.param([1, 2, 3], [7, 5, 3], None, -1.0, id="falling"),
    pytest.param([1, 100, 2, 3], [3, -50, 5, 7], [1, 0, 1, 1], 1.0, id="invalid sample skipped"),
    # Exactly 0.5 over all three samples; any two of them would give +-1.
    pytest.param([1, 2, 3], [1, 3, 2], [0x01, 0x80, 0xFF], 0.5, id="bytes 0x01 0x80 0xFF count"),
])
def test_corr_coefficient(a, b, mask, expected):
    assert bits(tavix.corr_coefficient(a, b, mask=mask)) == bits(expected)


def test_corr_coefficient_over_a_stretch():
    a = [9, 1, 2, 3, -4]
    b = [0, 3, 5, 7, 8]
    assert tavix.corr_coefficient(a, b, start=1, end=3) == 1.0


@pytest.mark.parametrize("start, end, mask, a, text", [
    pytest.param(0, 1, None, None, "Correlation Error: no sample size", id="end below 2"),
    pytest.param(5, 6, None, None, "Correlation Error: start sample", id="two samples"),
    pytest.param(5, 1, None, None, "Correlation Error: no sample size", id="end below 2 before start"),
    pytest.param(3, 2, None, None, "Correlation Error: start sample", id="end before start"),
    pytest.param(0, 2, np.zeros(8, np.uint8), None, "Correlation Error: no sample size", id="no valid sample"),
    pytest.param(0, 7, None, np.ones(8), "Correlation Error: no variance", id="constant series"),
])
def test_corr_coefficient_notices(start, end, mask, a, text, capfd):
    a = np.arange(8.0) if a is None else a
    with pytest.warns(TavixNotice) as record:
        r = tavix.corr_coefficient(a, np.arange(8.0) ** 2, mask=mask, start=start, end=end)
    assert np.isnan(r)
    assert [(w.message.caption, w.message.text) for w in record] == [("Error", text)]
    assert str(record[0].message) == f"Error: {text}"
    assert record[0].filename == __file__
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("arguments, error, message", [
    ({"b": [1, 2]}, ValueError, "b has 2 entries, but a has 3"),
    ({"b": np.broadcast_to(1.0, 2**30)}, ValueError, "b has 1073741824 entries, but a has 3"),  # not converted
    ({"mask": [1, 1]}, ValueError, "mask has 2 entries, but a has 3"),
    ({"start": -1}, ValueError, "start=-1 lies outside a"),
    ({"end": 3}, ValueError, "end=3 lies outside a"),
    ({"a": [[1, 2, 3]], "b": [[1, 2, 3]]}, ValueError, "a must be a 1-D array"),
    ({"a": [], "b": []}, ValueError, "lies outside a, which is empty"),
    ({"a": [1j, 2, 3]}, TypeError, "a must hold real numbers"),
])
def test_corr_coefficient_refuses(arguments, error, message, no_library_call):
    call = {"a": [1, 2, 3], "b": [3, 5, 7]}
    call.update(arguments)
    with pytest.raises(error, match=message):
        tavix.corr_coefficient(**call)


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf], ids=["nan", "inf", "-inf"])
def test_corr_coefficient_leaves_out_non_finite_pairs(bad):
    a = np.array([1, 2, 3, 4, 5, 6], np.float32)
    b = np.array([2, 1, 4, 3, 6, 5], np.float32)
    mask = np.array([1, 1, 0x80, 1, 1, 1], np.uint8)
    with_bad_a, with_bad_b = a.copy(), b.copy()
    with_bad_a[1], with_bad_b[4] = bad, bad
    masked = mask.copy()
    masked[[1, 4]] = 0
    expected = tavix.corr_coefficient(a, b, mask=masked)
    assert bits(tavix.corr_coefficient(with_bad_a, with_bad_b, mask=mask)) == bits(expected)


def test_notices_leave_standard_error_and_the_sink_alone(capfd):
    with pytest.warns(TavixNotice):
        tavix.corr_coefficient([1, 2, 3], [1, 2, 3], end=1)
    assert capfd.readouterr().err == ""
    # After the call the thread has no sink: a direct call writes its line.
    ones = np.ones(3, np.float32)
    _library.library().CorrCoefficient_Lib(ones, ones, np.ones(3, np.uint8), 0, 1)
    assert capfd.readouterr().err == "Error: Correlation Error: no sample size\n"


def test_notices_reach_the_thread_whose_call_raised_them(monkeypatch):
    # Eight threads at once, each with a notice of its own per call: every
    # thread is handed exactly its own notices, in order.
    delivered = collections.defaultdict(list)
    monkeypatch.setattr(_library, "warn_notices",
                        lambda notices, stacklevel=3: delivered[threading.get_ident()].append(list(notices)))
    calls = {"no sample size": dict(end=1), "start sample": dict(start=5, end=6), "no variance": dict(a=np.ones(8))}
    start = threading.Barrier(8)

    def work(kind):
        start.wait()
        arguments = {"a": np.arange(8.0), "b": np.arange(8.0) ** 2, **calls[kind]}
        for _ in range(200):
            tavix.corr_coefficient(**arguments)
        return threading.get_ident(), kind

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        done = list(pool.map(work, [kind for kind in calls for _ in range(3)][:8]))
    for ident, kind in done:
        assert delivered[ident] == [[("Error", f"Correlation Error: {kind}")]] * 200


SERIES = [1, 2, 3, 4]
PULSE_A, PULSE_B = [0, 1, 0, 0], [0, 0, 1, 0]


@pytest.mark.parametrize("a, b, options, values, peak", [
    pytest.param(SERIES, SERIES, {}, [-0.3, 0.25, 1.0, 0.25], 0, id="linear"),
    pytest.param(SERIES, SERIES, {"circular": True}, [-0.6, -0.2, 1.0, -0.2], 0, id="circular"),
    pytest.param(PULSE_A, PULSE_B, {}, [1 / 6, -5 / 12, -1 / 3, 11 / 12], 1, id="b later"),
    pytest.param([0, 0, 1, 0], [0, -1, 0, 0], {}, [0.5, -11 / 12, 1 / 3, 5 / 12], -1, id="negative peak"),
    pytest.param(SERIES, SERIES, {"normaliser": 2.0}, [5.5, 10.0, 15.0, 10.0], 0, id="given divisor"),
    pytest.param(SERIES, SERIES, {"normaliser": -0.0}, [-0.3, 0.25, 1.0, 0.25], 0, id="normaliser -0.0"),
    pytest.param([1, 2, 3, 4, 5], [1, 2, 3, 4, 5], {"max_lag": 10}, [-0.1, 0.4, 1.0, 0.4], 0, id="L is n // 2"),
])
@pytest.mark.filterwarnings("ignore::tavix.TavixNotice")
def test_cross_correlate(a, b, options, values, peak):
    options = {"max_lag": 2, **options}
    result = tavix.cross_correlate(a, b, **options)
    assert result.lags.tolist() == list(range(-len(values) // 2, len(values) // 2))
    assert bits(result.values) == bits(values)
    assert result.peak_lag == peak


@pytest.mark.parametrize("a, b, text", [
    pytest.param([2, 2, 2, 2], SERIES, "the lag curve is NaN at every lag", id="constant series"),
    pytest.param(PULSE_A, PULSE_B, r"the peak lag 1 lies at the edge of the lag window \(-2 to 1\)", id="edge"),
])
def test_cross_correlate_without_a_result_warns(a, b, text):
    with pytest.warns(TavixNotice, match=text) as record:
        result = tavix.cross_correlate(a, b, max_lag=2)
    assert len(record) == 1 and record[0].filename == __file__
    if "NaN" in text:
        assert np.isnan(result.values).all() and result.peak_lag == 0


def test_cross_correlate_refuses_a_nan_sample_or_masks_it():
    # The routine has no mask: one NaN would make every lag NaN.
    with pytest.raises(ValueError, match="sample 2 of a is not finite"):
        tavix.cross_correlate([1, 2, np.nan, 4], SERIES, max_lag=2)
    # Masked, it counts as the mean of the others (its deviation 0), and
    # Pearson's r leaves its pairs out.
    masked = tavix.cross_correlate([1, 2, np.nan, 4], SERIES, max_lag=2, mask_nan=True)
    plain = tavix.cross_correlate([1, 2, np.float32(7 / 3), 4], SERIES, max_lag=2)
    assert bits(masked.values) == bits(plain.values)
    a, b = np.array([1, 2, np.nan, 4]), np.asarray(SERIES, np.float64)
    for lag, r in zip(masked.lags.tolist(), masked.pearson.tolist()):
        k = np.arange(max(0, -lag), min(4, 4 - lag))
        pairs = np.isfinite(a[k])
        expected = np.corrcoef(a[k][pairs], b[k + lag][pairs])[0, 1] if pairs.sum() >= 2 else np.nan
        assert r == pytest.approx(expected, nan_ok=True, abs=1e-12), lag


@pytest.mark.parametrize("a, max_lag", [([1, 2, 3, 4], 0), ([1.0], 3)], ids=["max_lag 0", "one sample"])
def test_cross_correlate_without_lags(a, max_lag):
    result = tavix.cross_correlate(a, a, max_lag=max_lag)
    assert result.lags.size == 0 and result.values.size == 0 and result.peak_lag == 0


def test_cross_correlate_with_a_shorter_wrap_length():
    # b read with period 2: at lag 0 a_k pairs with b_(k mod 2).
    result = tavix.cross_correlate([1, 0, 1, 0], [1, 0, 5, 7], max_lag=1, circular=True, wrap_length=2,
                                   normaliser=3.0)
    assert bits(result.values) == bits([0.0, 2 / 3])


@pytest.mark.parametrize("arguments, error, message", [
    ({"circular": True, "wrap_length": 0}, ValueError, "wrap_length must not be 0 in circular mode"),
    ({"circular": True, "wrap_length": 5}, ValueError, "wrap_length=5 must lie from 1 to the length of b"),
    ({"circular": True, "wrap_length": -4}, ValueError, "wrap_length=-4 must lie from 1"),
    ({"wrap_length": 4}, ValueError, "wrap_length applies only with circular=True"),
    ({"max_lag": -1}, ValueError, "max_lag must be 0 to 2147483647, not -1"),
    ({"max_lag": 1.5}, TypeError, "max_lag must be an integer"),
    ({"b": [1, 2, 3]}, ValueError, "b has 3 entries, but a has 4"),
    ({"a": np.ones((2, 2))}, ValueError, "a must be a 1-D array"),
    ({"normaliser": "one"}, TypeError, "normaliser must be a real number"),
])
def test_cross_correlate_refuses(arguments, error, message, no_library_call):
    call = {"a": SERIES, "b": SERIES, "max_lag": 2}
    call.update(arguments)
    with pytest.raises(error, match=message):
        tavix.cross_correlate(**call)


@pytest.mark.parametrize("data, total", [
    pytest.param(b"", 0, id="empty"),
    pytest.param(b"\x01\x00\x01\x01", 3, id="bytes"),
    pytest.param(bytearray(b"\xff\xff\xff"), -3, id="0xFF is -1"),
    pytest.param(b"\x80", -128, id="0x80"),
    pytest.param(b"\x7f\x80", -1, id="0x7F 0x80"),
    pytest.param(np.array([-1, -2], np.int8), -3, id="int8"),
    pytest.param([True, True, False], 2, id="bools"),
    pytest.param([200, -56, 3], -109, id="integers as bytes"),
    pytest.param(np.full(16909321, 0x7F, np.uint8), 127 * 16909321 - 2**32, id="wraps at 32 bits"),
])
def test_sum_bytes(data, total):
    assert tavix.sum_bytes(data) == total


@pytest.mark.parametrize("data, error, message", [
    ([1.0, 2.0], TypeError, "data must be a bool or integer array"),
    (np.ones((2, 2), np.uint8), ValueError, "data must be a 1-D array"),
    ([256], ValueError, "data must hold bytes"),
    ([-129], ValueError, "data must hold bytes"),
])
def test_sum_bytes_refuses(data, error, message, no_library_call):
    with pytest.raises(error, match=message):
        tavix.sum_bytes(data)


@pytest.mark.parametrize("offset", [0.0, 1000.0], ids=["about 0", "offset by 1000"])
def test_corr_says_when_float_sums_lose_digits(offset, seed, recwarn):
    # The result is the library's either way; far from the means a notice
    # gives r in double (numpy's corrcoef) and the cure.
    rng = np.random.default_rng(seed)
    i = np.arange(2001)
    a = (offset + 5 * np.sin(0.01 * i) + rng.uniform(-0.5, 0.5, i.size)).astype(np.float32)
    b = (offset + 5 * np.sin(0.01 * i + 0.3) + rng.uniform(-0.5, 0.5, i.size)).astype(np.float32)
    r = tavix.corr_coefficient(a, b)
    assert bits(r) == bits(tavix._library.library().CorrCoefficient_Lib(a, b, np.ones(i.size, np.uint8), 0, 2000))
    exact = np.corrcoef(a.astype(np.float64), b.astype(np.float64))[0, 1]
    notices = [str(w.message) for w in recwarn if issubclass(w.category, TavixNotice)]
    if offset == 0.0:
        assert notices == [] and abs(r - exact) <= 1e-3
    else:
        assert len(notices) == 1 and f"from r formed in double, {exact:.4f}: " in notices[0], notices
        assert "removing the mean first" in notices[0]
