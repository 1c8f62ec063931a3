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
