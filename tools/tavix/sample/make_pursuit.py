#!/usr/bin/env python3
"""Writes pursuit-1hz-500hz.tsv, the recording that `tavix demo` runs on.

A synthetic smooth-pursuit recording: the eye follows a dot that moves
horizontally as 8 deg * sin(2*pi*1 Hz*t + 0.7) for six cycles, sampled at
500 Hz.  The eye model is the usual one for steady-state pursuit:

- smooth pursuit with a gain of 0.90 and a lag of 12 ms behind the target's
  velocity, on top of a calibration offset of (0.8, -0.3) deg;
- catch-up saccades whenever the position error passes 0.6 deg (at most one
  every 180 ms), with a main-sequence duration of 21 ms + 2.2 ms/deg and a
  smooth velocity profile, landing at 90 % of the predicted error;
- fixational noise: slow drift (first-order low-pass noise, 0.06 deg) and
  white measurement noise (0.03 deg);
- three blinks: the lid pulls the vertical signal down for 12 ms, then the
  tracker loses the eye and writes (0, 0) with valid = 0.

Columns: time (ms from the first sample), x and y (deg), valid (1 or 0) and
target (the dot's horizontal position, deg).  The output depends only on the
seed below; run this script again to regenerate the file byte for byte.
"""
import math
import random
import sys

RATE = 500.0          # samples per second
CYCLES = 6
FREQUENCY = 1.0       # Hz
TARGET_AMPLITUDE = 8.0
TARGET_PHASE = 0.7    # rad at t = 0
GAIN = 0.90
LAG = 0.012           # s (steady-state pursuit of a predictable target)
OFFSET_X, OFFSET_Y = 0.8, -0.3
SACCADE_THRESHOLD = 0.6
SACCADE_REFRACTORY = 0.180
DRIFT_SD, DRIFT_TAU = 0.06, 0.25
NOISE_SD = 0.03
BLINKS = [(1.36, 0.150), (3.92, 0.120), (5.18, 0.170)]  # start, duration (s)
LID_LEAD = 0.012
SEED = 20240611


def target(t):
    return TARGET_AMPLITUDE * math.sin(2 * math.pi * FREQUENCY * t + TARGET_PHASE)


def target_velocity(t):
    w = 2 * math.pi * FREQUENCY
    return TARGET_AMPLITUDE * w * math.cos(w * t + TARGET_PHASE)


def main(path):
    rng = random.Random(SEED)
    dt = 1.0 / RATE
    count = int(CYCLES * RATE / FREQUENCY) + 1
    eye = target(-LAG) * GAIN          # smooth component (deg, without offset)
    drift_x = drift_y = 0.0
    alpha = math.exp(-dt / DRIFT_TAU)
    drive = DRIFT_SD * math.sqrt(1 - alpha * alpha)
    saccade = None                     # (start time, duration, size)
    saccade_done = 0.0                 # part of the current saccade already made
    last_saccade = -1.0
    rows = []
    for i in range(count):
        t = i * dt
        # Smooth pursuit follows the target's velocity a lag behind.
        eye += GAIN * target_velocity(t - LAG) * dt
        if saccade is None and t - last_saccade > SACCADE_REFRACTORY:
            error = target(t) - eye
            if abs(error) > SACCADE_THRESHOLD:
                duration = (21.0 + 2.2 * abs(error)) / 1000.0
                predicted = error + (1 - GAIN) * target_velocity(t) * duration
                saccade = (t, duration, 0.9 * predicted)
                saccade_done = 0.0
                last_saccade = t
        if saccade is not None:
            start, duration, size = saccade
            u = min(1.0, (t - start) / duration)
            made = size * (1 - math.cos(math.pi * u)) / 2
            eye += made - saccade_done
            saccade_done = made
            if u >= 1.0:
                saccade = None
        drift_x = alpha * drift_x + drive * rng.gauss(0, 1)
        drift_y = alpha * drift_y + drive * rng.gauss(0, 1)
        x = OFFSET_X + eye + drift_x + NOISE_SD * rng.gauss(0, 1)
        y = OFFSET_Y + drift_y + NOISE_SD * rng.gauss(0, 1)
        valid = 1
        for start, duration in BLINKS:
            if start - LID_LEAD <= t < start:
                y -= 1.5 * (t - start + LID_LEAD) / LID_LEAD
            if start <= t < start + duration:
                x, y, valid = 0.0, 0.0, 0
        rows.append(f"{i * 2}\t{x:.4f}\t{y:.4f}\t{valid}\t{target(t):.4f}\n")
    with open(path, "w", newline="\n") as out:
        out.write("time\tx\ty\tvalid\ttarget\n")
        out.writelines(rows)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "pursuit-1hz-500hz.tsv")
