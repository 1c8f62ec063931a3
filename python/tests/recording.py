"""Synthetic eye-movement recordings for the comparisons with plain numpy."""

import dataclasses

import numpy as np


@dataclasses.dataclass
class Pursuit:
    """Smooth pursuit of a sinusoidal target, sampled at 500 Hz for 3 s."""

    time: np.ndarray      # milliseconds, as trackers give them, float32
    target: np.ndarray    # degrees, float32
    eye: np.ndarray       # degrees, float32
    mask: np.ndarray      # uint8: 0 during the blink
    latency: int          # samples by which the eye follows the target


def pursuit(rng: np.random.Generator) -> Pursuit:
    rate, count = 500.0, 1500
    time = np.arange(count) / rate  # seconds
    latency = int(rng.integers(30, 70))  # 60 to 140 ms
    frequency = rng.uniform(0.5, 1.0)
    amplitude = rng.uniform(8.0, 15.0)
    target = amplitude * np.sin(2 * np.pi * frequency * time)
    # The eye: the target late by the latency, at a gain below 1, with a few
    # catch-up saccades (1 to 2 degrees in about 20 ms, taken back by the
    # pursuit over the next half second), tracker noise, and a blink over
    # which the tracker holds its last sample.
    eye = 0.9 * amplitude * np.sin(2 * np.pi * frequency * (time - latency / rate))
    for onset in rng.uniform(0.2, 2.5, size=4):
        step = rng.choice([-1, 1]) * rng.uniform(1.0, 2.0)
        eye += step * 0.5 * (1 + np.tanh((time - onset) / 0.006)) * np.exp(-np.clip(time - onset, 0, None) / 0.15)
    eye += rng.normal(0.0, 0.02, count)
    mask = np.ones(count, dtype=np.uint8)
    blink = int(rng.integers(200, 1200))
    mask[blink:blink + 60] = 0
    eye[blink:blink + 60] = eye[blink - 1]
    return Pursuit((1000.0 * time).astype(np.float32), target.astype(np.float32), eye.astype(np.float32), mask, latency)


@dataclasses.dataclass
class Cycle:
    """One cycle of a sinusoidal eye movement, 33 samples (32 per period)."""

    samples: np.ndarray   # float32
    amplitude: float      # the caller's estimates
    phase: float


def cycle(rng: np.random.Generator) -> Cycle:
    amplitude = rng.uniform(1.5, 3.0)
    phase = rng.uniform(0.3, 2.5)
    offset = rng.uniform(-1.0, 1.0)
    i = np.arange(33)
    samples = offset + amplitude * np.sin(phase + 2 * np.pi * i / 32) + rng.normal(0.0, 0.05, i.size)
    return Cycle(samples.astype(np.float32), amplitude * rng.uniform(0.8, 1.2), phase + rng.uniform(-0.2, 0.2))


def least_squares_sine(samples: np.ndarray, start: int, end: int):
    """The closed-form least-squares fit of offset + a sin(p + 2 pi (i - start) / (end - start)):
    linear in (offset, a cos p, a sin p).  Returns amplitude, phase, offset."""
    w = 2 * np.pi * np.arange(end - start + 1) / (end - start)
    design = np.column_stack([np.ones_like(w), np.sin(w), np.cos(w)])
    (offset, a_cos, a_sin), *_ = np.linalg.lstsq(design, samples[start:end + 1].astype(np.float64), rcond=None)
    return float(np.hypot(a_cos, a_sin)), float(np.arctan2(a_sin, a_cos)), float(offset)


@dataclasses.dataclass(frozen=True)
class Generated:
    """A recording of one sine (or of noise alone) as a tracker exports it:
    stamps from `first` every `interval` in `unit`; gaps (valid 0) of 1, 2,
    ... up to `gaps` samples, one every 50 samples from sample 30 on.  The
    same table of cases runs in the tool's tests."""

    first: float
    interval: float
    unit: str           # "s", "ms" or "us": what the unit rule should find
    samples: int
    frequency: float    # Hz
    amplitude: float
    offset: float
    phase: float
    noise: float        # half-width of the uniform noise added
    gaps: int = 0
    noise_alone: bool = False

    @property
    def seconds_per_stamp(self) -> float:
        return {"s": 1.0, "ms": 1e-3, "us": 1e-6}[self.unit]

    @property
    def period(self) -> int:
        return int(round(1.0 / self.frequency / (self.interval * self.seconds_per_stamp)))

    def arrays(self, seed: int):
        """time (float64, as written), x (float32), valid (uint8)."""
        rng = np.random.default_rng(seed)
        i = np.arange(self.samples)
        t = i * self.interval * self.seconds_per_stamp
        sine = 0.0 if self.noise_alone else self.amplitude * np.sin(self.phase + 2 * np.pi * self.frequency * t)
        x = (self.offset + sine + self.noise * rng.uniform(-1.0, 1.0, self.samples)).astype(np.float32)
        valid = np.ones(self.samples, np.uint8)
        for length, at in zip(range(1, self.gaps + 1), range(30, self.samples, 50)):
            valid[at:at + length] = 0
        return self.first + i * self.interval, x, valid

    def write(self, path, seed: int) -> None:
        time, x, valid = self.arrays(seed)
        with open(path, "w") as out:
            out.write("time\tx\tvalid\n")
            for stamp, value, byte in zip(time.tolist(), x.tolist(), valid.tolist()):
                out.write(f"{stamp!r}\t{value!r}\t{byte}\n")


def least_squares_cycle(x, valid, start, period):
    """The least-squares sine of one cycle over its valid samples (numpy's
    lstsq on [sin, cos, 1]): amplitude, phase, offset, and a function giving
    the squared error of any sine (offset + amplitude sin(phase + angle))."""
    k = np.arange(period + 1)
    keep = valid[start:start + period + 1].astype(bool)
    angle = 2 * np.pi * k[keep] / period
    y = x[start:start + period + 1][keep].astype(np.float64)
    design = np.column_stack([np.sin(angle), np.cos(angle), np.ones_like(angle)])
    (a_cos, a_sin, offset), *_ = np.linalg.lstsq(design, y, rcond=None)

    def error(amplitude, phase, at_offset):
        return float(np.sum((y - (at_offset + amplitude * np.sin(phase + angle))) ** 2))

    return float(np.hypot(a_cos, a_sin)), float(np.arctan2(a_sin, a_cos)), float(offset), y.mean(), error
