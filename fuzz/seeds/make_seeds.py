#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets, one folder per routine: the
worked examples of each routine, encoded as its target decodes them
(support/fuzz_input.h and the decode functions).  Run it from anywhere after
changing a decoder; the seeds are committed."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

EXTREMES = [-2**31, -2**31 + 1, -65536, -2, -1, 0, 1, 2, 3, 4, 7, 8, 16, 65535, 2**31 - 2, 2**31 - 1]


def f32(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def i32(v):
    if v in EXTREMES:
        return bytes([EXTREMES.index(v)])
    if -32 <= v <= 31:
        return bytes([v + 0x60])
    return bytes([0x80]) + struct.pack('<i', v)


def flt(x):
    q = x * 4
    if math.isfinite(q) and q == int(q) and -128 <= q <= 63 and not (x == 0 and math.copysign(1, x) < 0):
        return bytes([int(q) + 0x80])
    return bytes([0xC0]) + struct.pack('<I', f32(x))


def floats(xs):
    return b''.join(flt(x) for x in xs)


def raw(bs):
    return bytes(bs)


# Caller floating-point states (first three bytes): 53-bit x87 precision, all
# masked (a host built by another compiler); 64-bit; 24-bit with upward
# rounding and flush-to-zero.
HOST53 = bytes([0x26, 0, 0])
HOST64 = bytes([0x27, 0, 0])
ODD = bytes([0x44 | 0x08 | 0x20, 0, 0x80])


def write(routine, name, data):
    folder = os.path.join(HERE, routine)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def sine(n, amplitude, phase, offset):
    return [offset + amplitude * math.sin(phase + i * 2 * math.pi / n) for i in range(n + 1)]


# SumByteArry: count, bytes.
for name, bs in [('three', [1, 0, 1, 1]), ('minus-three', [0xFF] * 3), ('minus-128', [0x80]), ('plus-127', [0x7F]),
                 ('minus-one', [0x7F, 0x80])]:
    write('SumByteArry', name, HOST53 + i32(len(bs)) + raw(bs))
write('SumByteArry', 'count-zero', HOST53 + i32(0))
write('SumByteArry', 'count-most-negative', ODD + i32(-2**31))

# CorrCoefficient_Lib: startIndex, distance to endIndex, seriesA, seriesB, mask.
def corr(start, end, a, b, mask, fp=HOST53):
    return fp + i32(start) + i32(end - start) + floats(a) + floats(b) + raw(mask)
write('CorrCoefficient_Lib', 'plus-one', corr(0, 2, [1, 2, 3], [3, 5, 7], [1, 1, 1]))
write('CorrCoefficient_Lib', 'minus-one', corr(0, 2, [1, 2, 3], [7, 5, 3], [1, 0x80, 0xFF], ODD))
write('CorrCoefficient_Lib', 'skips-invalid', corr(0, 3, [1, 100, 2, 3], [3, -50, 5, 7], [1, 0, 1, 1]))
write('CorrCoefficient_Lib', 'no-variance', corr(0, 2, [1, 1, 1], [1, 2, 3], [1, 1, 1]))
write('CorrCoefficient_Lib', 'start-sample', corr(5, 6, [], [], []))
write('CorrCoefficient_Lib', 'no-sample-size', corr(0, 1, [], [], []))

# CrossCorrelate: count, wrapLength, maxLag, circular byte (odd: an i32
# follows), normaliser, seriesA, seriesB, correlation.
def xcorr(count, wrap, max_lag, circular, normaliser, a, b, fp=HOST53):
    lags = min(max_lag, count // 2)
    mode = raw([1]) + i32(1) if circular else raw([0])
    return fp + i32(count) + i32(wrap) + i32(max_lag) + mode + flt(normaliser) + floats(a) + floats(b) + floats([0] * (2 * max(lags, 0)))
write('CrossCorrelate', 'linear', xcorr(4, 4, 2, False, 1.0, [1, 2, 3, 4], [1, 2, 3, 4]))
write('CrossCorrelate', 'circular', xcorr(4, 4, 2, True, 1.0, [1, 2, 3, 4], [1, 2, 3, 4], ODD))
write('CrossCorrelate', 'pulse-later', xcorr(4, 4, 2, False, 1.0, [0, 1, 0, 0], [0, 0, 1, 0]))
write('CrossCorrelate', 'negative-peak', xcorr(4, 4, 2, False, 1.0, [0, 0, 1, 0], [0, -1, 0, 0]))
write('CrossCorrelate', 'given-normaliser', xcorr(4, 4, 2, False, 2.0, [1, 2, 3, 4], [1, 2, 3, 4]))
write('CrossCorrelate', 'constant', xcorr(4, 4, 2, False, 0.0, [2, 2, 2, 2], [1, 2, 3, 4]))
write('CrossCorrelate', 'lag-window-cut', xcorr(5, 5, 10, True, 1.0, [1, 2, 3, 4, 5], [5, 1, 4, 2, 3]))

# Filter_Lib: count, kernelLength, source (up to count - 2 when filtering),
# kernel, mask (filtered positions h .. count - u - 1), destination.
def filt(count, kernel, source, mask, fp=HOST53):
    k = len(kernel)
    h, u = k // 2, k - k // 2
    last = count - u - 1
    filters = last >= h
    copied = max(0, min(count, h))
    source_last = max(copied - 1, last + u - 1 if filters and k > 0 else -1)
    destination_last = last if filters else copied - 1
    masked = mask[h:last + 1] if filters else []
    return (fp + i32(count) + i32(k) + floats(source[:source_last + 1]) + floats(kernel) + raw(masked)
            + floats([-555.25] * (destination_last + 1)))
series = [1, 4, 2, 8, 5, 7, 3, 6]
write('Filter_Lib', 'mean-of-three', filt(8, [1, 1, 1], series, [1] * 8))
write('Filter_Lib', 'held-value', filt(8, [1, 2, 1], series, [0, 0, 1, 0, 0x80, 1, 0, 0], ODD))
write('Filter_Lib', 'even-kernel', filt(8, [1, 1, 1, 1], series, [1] * 8))
write('Filter_Lib', 'kernel-too-long', filt(3, [1, 1, 1, 1, 1], series, [1] * 8))
write('Filter_Lib', 'empty-kernel', filt(4, [], series, [1, 1, 0, 1]))

# CalcVelocity_Lib: count, window, velocity, position, timeStamps, mask.
def velocity(v, p, t, mask, window, fp=HOST53):
    return fp + i32(len(p)) + i32(window) + floats(v) + floats(p) + floats(t) + raw(mask)
tri, steps = [0, 1, 3, 6, 10, 15, 21], [0, 1, 2, 3, 4, 5, 6]
entry = [9] + [-555.25] * 6
write('CalcVelocity_Lib', 'window-2', velocity(entry, tri, steps, [1] * 7, 2))
write('CalcVelocity_Lib', 'window-minus-4', velocity(entry * 2, tri * 2, steps + [7 + s for s in steps], [1] * 14, -4, ODD))
write('CalcVelocity_Lib', 'window-3', velocity(entry, tri, steps, [1, 1, 200, 1, 0, 1, 1], 3))
write('CalcVelocity_Lib', 'quotients-only', velocity(entry, tri, steps, [1] * 7, 1))

# CONVOLVE: blockLength, kernelLength, block, kernel, accumulator, tail.
def convolve(block, kernel, accumulator, tail, fp=HOST53):
    return fp + i32(len(block)) + i32(len(kernel)) + floats(block) + floats(kernel) + floats(accumulator) + floats(tail)
write('CONVOLVE', 'carries-tail', convolve([1, 2, 3], [1, 1], [0] * 5, [10, 20]))
write('CONVOLVE', 'kernel-longer', convolve([1, 2], [1, 2, 3], [0] * 3, [5, 6], ODD))
write('CONVOLVE', 'empty-kernel', HOST53 + i32(3) + i32(0) + floats([1, 2, 3]))

# Geometry: count, positions, then per scalar: value, alias byte (odd: a u32
# index follows).
def scalar(x, alias=None):
    return flt(x) + (raw([0]) if alias is None else raw([1]) + struct.pack('<I', alias))
write('TranslateEye_Lib', 'offset', HOST53 + i32(3) + floats([1, 2, 3]) + scalar(0.5))
write('TranslateEye_Lib', 'offset-is-first-sample', ODD + i32(3) + floats([1, 2, 3]) + scalar(0, alias=0))
write('RotateEye_Lib', 'quarter-turn', HOST53 + i32(2) + floats([1, 0, 0, 1]) + scalar(90.0))
write('RotateEye_Lib', 'half-turn', ODD + i32(2) + floats([1, 0.5, 0, -2]) + scalar(180.0))
write('RotateEye_Lib', 'non-finite', HOST64 + i32(1) + floats([float('inf'), 1]) + scalar(0.0))
write('TranslateRotateEye_Lib', 'zero-angle', HOST53 + i32(1) + floats([1e-8, 0]) + scalar(1.0) + scalar(0.0) + scalar(0.0))
write('TranslateRotateEye_Lib', 'about-a-point', ODD + i32(2) + floats([1, 2, 3, 4]) + scalar(-1.0) + scalar(-2.0) + scalar(90.0, alias=3))

# The fits: startIndex, stretch byte (0 .. 32 samples), endIndex below
# startIndex, amplitude, phase, offset, acceptanceFraction, timeLimit,
# samples, mask.
def fit(samples, mask, amplitude, phase, offset, acceptance=0.5, limit=0.05, start=0, fp=HOST53):
    return (fp + i32(start) + raw([len(samples)]) + i32(0) + flt(amplitude) + flt(phase) + flt(offset) + flt(acceptance)
            + flt(limit) + floats(samples) + raw(mask))
wave = sine(16, 2.0, 0.7, 0.5)
for routine in ('FitToSineCycle', 'FitToSine2CosCycle'):
    write(routine, 'three-parameters', fit(wave, [1] * 17, 1.8, 0.5, 0.0))
    write(routine, 'two-parameters', fit(wave, [1] * 17, 1.8, 0.5, -1000.0, fp=ODD))
    write(routine, 'offset-minus-999', fit(wave, [1] * 17, 1.8, 0.5, -999.0))
    write(routine, 'narrow-amplitude', fit(wave, [1] * 17, 0.04, 0.5, 0.0))
    write(routine, 'no-valid-sample', fit(wave, [0, 0x80, 0xFF] * 5 + [0, 0], 1.0, 0.0, 0.0))
    write(routine, 'single-sample', fit([1.0], [1], 1.0, 0.0, 0.0, start=5))
    write(routine, 'phase-3', fit(wave, [1] * 17, 1.0, 3.0, 0.0))
    write(routine, 'phase-4', fit(wave, [1] * 17, 1.0, 4.0, 0.0))
    write(routine, 'constant', fit([1.0] * 9, [1] * 9, 1.0, 0.0, 0.0))
    write(routine, 'time-limit-zero', fit(wave, [1, 127, 1, 0] * 4 + [1], 1.8, 0.5, 0.0, limit=0.0))
    write(routine, 'acceptance-zero', fit(wave, [1] * 17, 1.8, 0.5, 0.0, acceptance=0.0))
    write(routine, 'phase-estimate-100', fit(sine(31, 2.0, 0.7, 0.5), [1] * 32, 1.8, 100.0, 0.0))
    write(routine, 'empty-stretch', HOST53 + i32(10) + raw([0]) + i32(3) + floats([1.0, 0.0, 0.0, 0.5, 0.05]))

# FitToSine2CosCycle's large passes: a phase estimate of 3000 makes the
# second pass scan some 345,000 phases (the fuzzer reaches the largest, near
# 1.3e5, by mutation), here on samples that say little about the phase.
# Equal ones on a whole cycle tie everywhere: with an acceptance fraction of
# 0.5 the fit is surely rejected and its passes are settled, with +inf every
# fit is accepted and each pass is evaluated.
ramp = [0.3 * i - 2.0 for i in range(17)]
write('FitToSine2CosCycle', 'large-phase-one-valid-sample', fit(ramp, [0] * 7 + [1] + [0] * 9, 2.0, 3000.0, 0.0))
write('FitToSine2CosCycle', 'large-phase-equal-samples', fit([1.5] * 17, [1] * 16 + [0], 2.0, 3000.0, 0.0))
write('FitToSine2CosCycle', 'large-phase-equal-samples-any-fit',
      fit([1.5] * 17, [1] * 16 + [0], 2.0, 3000.0, 0.0, acceptance=float('inf')))
