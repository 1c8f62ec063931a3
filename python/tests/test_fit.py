import math
import pathlib
import subprocess
import warnings

import numpy as np
import pytest
from conftest import bits, the_tool

import tavix
from tavix import Outcome, TavixNotice

# One cycle of 0.5 + 2 sin(0.7 + 2 pi i / 16) with a little ripple, as exact
# floats; samples 5 and 6 invalid (bytes 0 and 0x80), 9 valid by 127.
CYCLE = np.array([float.fromhex(h) for h in (
    "0x1.d6a3b4p+0", "0x1.1cf592p+1", "0x1.45365p+1", "0x1.2e2d12p+1", "0x1.093344p+1", "0x1.61d7a6p+0",
    "0x1.683edep-1", "-0x1.0f131cp-3", "-0x1.88d1e6p-1", "-0x1.4a547p+0", "-0x1.7c28e6p+0", "-0x1.682f3cp+0",
    "-0x1.093cb4p+0", "-0x1.a09d0ap-2", "0x1.3cd67cp-2", "0x1.2198f6p+0", "0x1.c1a546p+0")], dtype=np.float32)
MASK = np.array([1, 1, 1, 1, 1, 0, 0x80, 1, 1, 127, 1, 1, 1, 1, 1, 1, 1], dtype=np.uint8)
ROOT = pathlib.Path(__file__).resolve().parents[2]
FITS = {"cycle": tavix.fit_sine_cycle, "full sweep": tavix.fit_sine_cycle_full_sweep}


def valid_mean(samples, mask):
    """The mean the library forms: a float32 running sum over the valid
    samples, divided once by their count in long double."""
    total = np.float32(0.0)
    valid = samples[mask.view(np.int8) >= 1]
    for value in valid:
        total = np.float32(total + value)
    return np.float32(np.longdouble(total) / np.longdouble(valid.size))


# The bits the library gives on CYCLE from the estimates 1.8 and 0.5 (the
# same as the C host's cases).
@pytest.mark.parametrize("fit, fit_offset, expected", [
    pytest.param("cycle", True, (0x3FFFDC2C, 0x3F33CB31, 0x3EFFE148), id="cycle, three parameters"),
    pytest.param("cycle", False, (0x3FFF44CF, 0x3F4CABFF, 0x00000000), id="cycle, two parameters"),
    pytest.param("full sweep", True, (0x3FFFDC2C, 0x3F33ABF4, 0x3EFF8F53), id="full sweep, three parameters"),
    pytest.param("full sweep", False, (0x3FFFD710, 0x3F4CF0AC, 0x00000000), id="full sweep, two parameters"),
])
def test_fit_gives_the_library_bits(fit, fit_offset, expected):
    result = FITS[fit](CYCLE, 0, 16, 1.8, 0.5, fit_offset=fit_offset, mask=MASK, time_limit=1000.0)
    assert bits([result.amplitude, result.phase, result.offset]) == list(expected)
    assert result.outcome is Outcome.ACCEPTED
    assert (result.timed_out, result.accepted) == (False, True)
    assert (result.start, result.end, result.valid) == (0, 16, 15)


@pytest.mark.parametrize("fit", FITS)
@pytest.mark.parametrize("fit_offset", [True, False], ids=["three parameters", "two parameters"])
def test_a_rejected_fit_is_the_flat_line_at_the_mean(fit, fit_offset):
    result = FITS[fit](CYCLE, 0, 16, 1.8, 0.5, fit_offset=fit_offset, mask=MASK, acceptance=1e-6,
                       time_limit=1000.0)
    assert result.outcome is Outcome.REJECTED
    assert (result.timed_out, result.accepted) == (False, False)
    assert (result.amplitude, result.phase) == (0.0, 0.0)
    assert bits(result.offset) == bits(valid_mean(CYCLE, MASK))
    assert "rejected (flat line at the mean)" in repr(result) and str(result).startswith("rejected (flat line")


@pytest.mark.parametrize("mark, repeated, accepted, outcome", [
    (False, False, True, Outcome.ACCEPTED), (False, False, False, Outcome.REJECTED),
    (True, False, True, Outcome.TIMED_OUT_ACCEPTED), (True, False, False, Outcome.TIMED_OUT_REJECTED),
    (True, True, True, Outcome.SEARCH_REPEATS_ACCEPTED), (True, True, False, Outcome.SEARCH_REPEATS_REJECTED),
])
def test_outcomes_carry_the_time_out_and_the_judgement_apart(mark, repeated, accepted, outcome):
    assert Outcome.of(mark, accepted, repeated) is outcome
    assert (outcome.timed_out, outcome.repeated, outcome.accepted) == (mark and not repeated, repeated, accepted)


@pytest.mark.parametrize("time_limit, repeated", [(5.0, True), (0.0, False)], ids=["well within", "at the limit"])
def test_a_search_that_can_only_repeat_itself_says_so(time_limit, repeated):
    # Every valid sample 0.0: no grid point beats a spread of zero, so the
    # stages could only repeat: the routine gives the time-out mark at once.
    # Only a mark given at the limit is a time-out.
    result = tavix.fit_sine_cycle(np.zeros(9), 0, 8, 1.0, 0.5, fit_offset=False, time_limit=time_limit)
    assert (result.repeated, result.timed_out) == (repeated, not repeated)
    assert result.outcome.value.startswith("search repeats, " if repeated else "timed out, ")
    assert repr(result).startswith(f"FitResult({result.outcome.value}:")


@pytest.mark.parametrize("fit", FITS)
def test_no_valid_sample_is_no_result(fit):
    samples = CYCLE.copy()
    samples[3:6] = np.nan
    mask = np.full(17, 0x80, np.uint8)
    mask[3:6] = 1  # valid bytes, but NaN samples
    with pytest.warns(TavixNotice, match="no valid sample from 0 to 16"):
        result = FITS[fit](samples, 0, 16, 1.8, 0.5, mask=mask)
    assert result.outcome is Outcome.NO_VALID_SAMPLES and result.valid == 0
    assert np.isnan([result.amplitude, result.phase, result.offset]).all()
    assert (result.timed_out, result.accepted) == (False, False)


@pytest.mark.parametrize("fit", FITS)
@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf], ids=["nan", "inf", "-inf"])
def test_non_finite_samples_are_invalid(fit, bad):
    # The same bits as with those samples masked out: nothing of them is used.
    samples = CYCLE.copy()
    samples[[2, 11]] = bad
    masked = MASK.copy()
    masked[[2, 11]] = 0
    result = FITS[fit](samples, 0, 16, 1.8, 0.5, mask=MASK, time_limit=1000.0)
    expected = FITS[fit](CYCLE, 0, 16, 1.8, 0.5, mask=masked, time_limit=1000.0)
    assert result == expected and result.valid == 13


def _series(n=1201, seed=5):
    """A noisy sine of period 400 with a blink (invalid samples) and NaN samples."""
    rng = np.random.default_rng(seed)
    i = np.arange(n)
    x = (12.0 + 4.0 * np.sin(0.9 + 2 * np.pi * i / 400) + rng.normal(0, 0.2, n)).astype(np.float32)
    x[[430, 431, 777]] = np.nan
    mask = np.ones(n, np.uint8)
    mask[500:560] = 0
    return x, mask


# Fits whose every number the host library forms, as tavix forms them.
AS_TAVIX_FITS = {
    "given estimates, masked": (CYCLE, 0, 16, {"amplitude": 1.8, "phase": 0.5, "mask": MASK}),
    "formed estimates, offset held": (CYCLE, 0, 16, {"mask": MASK, "fit_offset": False}),
    "one estimate given": (CYCLE, 0, 16, {"phase": -2.0}),
    "rejected": (CYCLE, 0, 16, {"mask": MASK, "acceptance": 1e-6}),
    "small estimate, a notice": (CYCLE, 0, 16, {"amplitude": 0.01}),
    "huge estimates": (CYCLE, 0, 16, {"amplitude": -3e38, "phase": 3e5}),
    "stretch of a series, NaN and blink": (*_series()[:1], 400, 800, {"mask": _series()[1]}),
    "offset beyond the amplitude": (*_series()[:1], 0, 400, {}),
    # Every term of the estimates' sums is -0.0: a phase estimate of 0, not pi.
    "equal samples on the falling half": (np.full(17, 1.5), 0, 16, {"mask": np.arange(17) // 9}),
}
_OPTIONS = {"amplitude": "--amplitude", "phase": "--phase", "acceptance": "--accept"}


@pytest.mark.parametrize("fit", FITS)
@pytest.mark.parametrize("samples, start, end, options", AS_TAVIX_FITS.values(), ids=AS_TAVIX_FITS.keys())
def test_a_fit_is_that_of_tavix(fit, samples, start, end, options, tmp_path):
    tool = the_tool()
    mask = options.get("mask", np.ones(samples.size, np.uint8))
    path = tmp_path / "stretch.tsv"
    path.write_text("time\tx\tvalid\n" + "".join(
        f"{2 * i}\t{float(v)!r}\t{int(m)}\n" for i, (v, m) in enumerate(zip(samples.astype(np.float32), mask))))
    arguments = [a for name, flag in _OPTIONS.items() if name in options for a in (flag, repr(options[name]))]
    if options.get("fit_offset") is False:
        arguments.append("--no-fit-offset")
    run = subprocess.run([tool, "fit2" if fit == "full sweep" else "fit", str(path), "--start", str(start), "--end",
                          str(end), "--time-limit", "1000", *arguments], capture_output=True, text=True, check=True)
    header, row = (line.split("\t") for line in run.stdout.splitlines()[:2])
    expected = dict(zip(header, row))
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        result = FITS[fit](samples, start, end, time_limit=1000.0, **options)
    assert bits([result.amplitude, result.phase, result.offset]) == \
        bits([float(expected[name]) for name in ("amplitude", "phase", "offset")])
    assert (result.valid, result.outcome.value) == (int(expected["valid"]), expected["outcome"])
    assert result.lsq_ratio == pytest.approx(float(expected["lsq_ratio"]), rel=1e-5)
    # The library's notices, as tavix says them on standard error.
    notices = [w.message.text for w in record if w.message.caption == "Notice"]
    assert notices == [line.split("Notice: ", 1)[1] for line in run.stderr.splitlines() if "Notice: " in line]


def test_estimates_formed_from_the_data_must_be_finite():
    # Their float32 sum overflows: the mean, and so the estimates, are not finite.
    samples = np.full(17, 3.4e38, np.float32)
    with pytest.raises(ValueError, match="estimates formed from the data are not finite"):
        tavix.fit_sine_cycle(samples, 0, 16)


@pytest.mark.parametrize("start, end", [(500, 1000), (0, 500), (1250, 1500)])
def test_estimates_from_the_data_are_those_of_the_tool(start, end):
    # tavix fit2 forms its estimates from the data as the binding does: the
    # same fit, to the bit, of a cycle of the sample recording with blinks.
    tool = the_tool()
    recording = ROOT / "tools" / "tavix" / "sample" / "pursuit-1hz-500hz.tsv"
    run = subprocess.run([tool, "fit2", str(recording), "--start", str(start), "--end", str(end),
                          "--time-limit", "1"], capture_output=True, text=True, check=True)
    header, row = (line.split("\t") for line in run.stdout.splitlines()[:2])
    expected = dict(zip(header, row))
    data = np.genfromtxt(recording, names=True, delimiter="\t")
    result = tavix.fit_sine_cycle_full_sweep(data["x"], start, end, mask=data["valid"].astype(np.uint8))
    # The tool writes floats that read back to the same bits.
    assert bits([result.amplitude, result.phase, result.offset]) == \
        bits([float(expected[name]) for name in ("amplitude", "phase", "offset")])
    assert (result.valid, result.outcome.value) == (int(expected["valid"]), expected["outcome"])


@pytest.mark.parametrize("fit, text", [
    ("cycle", "FitToSineCycle: range is too small"),
    ("full sweep", "FitToSine2CosCycle: range is too small"),
])
def test_a_small_amplitude_estimate_warns(fit, text, capfd):
    with pytest.warns(TavixNotice) as record:
        FITS[fit](CYCLE[:9], 0, 8, 0.0, 0.5, time_limit=0.2)
    notices = [w for w in record if w.message.caption == "Notice"]
    assert [w.message.text for w in notices] == [text]
    assert {w.filename for w in record} == {__file__}
    assert capfd.readouterr().err == ""


def test_only_the_stretch_is_converted():
    # 2**30 doubles that are one value in memory: converting them all to
    # float32 would take 4 GiB; the fit reads 17 of them.
    samples = np.broadcast_to(np.float64(1.5), 2**30)
    mask = np.broadcast_to(np.int64(1), 2**30)
    result = tavix.fit_sine_cycle_full_sweep(samples, 2**29, 2**29 + 16, mask=mask)
    alone = tavix.fit_sine_cycle_full_sweep(np.full(17, 1.5), 0, 16)
    assert result.valid == 17 and bits([result.amplitude, result.phase, result.offset]) == \
        bits([alone.amplitude, alone.phase, alone.offset])


def test_caller_arrays_are_left_untouched():
    samples, mask = CYCLE.copy(), MASK.copy()
    samples[4] = np.nan
    tavix.fit_sine_cycle(samples, 0, 16, 1.8, 0.5, mask=mask, time_limit=1000.0)
    assert bits(samples[:4]) == bits(CYCLE[:4]) and mask.tolist() == MASK.tolist()


def test_the_model_is_the_fitted_sine():
    result = tavix.FitResult(2.0, 0.5, 1.0, Outcome.ACCEPTED, 4, 12)
    assert np.allclose(result.model(), 1.0 + 2.0 * np.sin(0.5 + 2 * np.pi * np.arange(9) / 8))
    assert np.allclose(result.model([4, 6]), [1.0 + 2.0 * np.sin(0.5), 1.0 + 2.0 * np.sin(0.5 + np.pi / 2)])


@pytest.mark.parametrize("change, error, message", [
    ({"samples": np.ones((2, 17))}, ValueError, "samples must be a 1-D array"),
    ({"samples": ["a"] * 17}, TypeError, "samples must hold real numbers"),
    ({"start": -1}, ValueError, "start=-1 lies outside samples"),
    ({"end": 17}, ValueError, "end=17 lies outside samples"),
    ({"start": 5, "end": 5}, ValueError, "end=5 must lie after start=5"),
    ({"start": 2.0}, TypeError, "start must be an integer"),
    ({"mask": np.ones(16, np.uint8)}, ValueError, "mask has 16 entries, but samples has 17"),
    # refused before any conversion: as int64 it would take 8 GiB
    ({"mask": np.broadcast_to(np.int16(1), 2**30)}, ValueError, "mask has 1073741824 entries, but samples has 17"),
    ({"mask": np.ones(17)}, TypeError, "mask must be a bool or integer array"),
    ({"amplitude": math.nan}, ValueError, "amplitude must be finite"),
    ({"phase": math.inf}, ValueError, "phase must be finite"),
    ({"fit_offset": 0.0}, TypeError, "fit_offset must be True or False"),
    ({"offset": 0.0}, TypeError, "unexpected keyword argument 'offset'"),
    ({"acceptance": 0.0}, ValueError, "acceptance must be above 0"),
    ({"acceptance": 1e-50}, ValueError, "acceptance must be above 0"),  # 0 as a float32
    ({"amplitude": 1e39}, ValueError, r"amplitude must be finite \(as a float32\)"),
    ({"time_limit": -1.0}, ValueError, "time_limit must be at least 0"),
    ({"time_limit": math.inf}, ValueError, "time_limit must be finite"),
    ({"time_limit": 1e39}, ValueError, r"time_limit must be finite \(as a float32\)"),
])
@pytest.mark.parametrize("fit", FITS)
def test_bad_arguments_are_refused_before_the_call(fit, change, error, message, no_library_call):
    arguments = {"samples": CYCLE, "start": 0, "end": 16, "amplitude": 1.8, "phase": 0.5, "mask": MASK}
    arguments.update(change)
    with pytest.raises(error, match=message):
        FITS[fit](**arguments)
