// Generated recordings with known saccades, for the tests of saccade
// detection and of what is built on it (the tool's and the binding's tests
// write them out with write_recording, or run write_saccade_recording).
// Eye position is the sum of pursuit (a gain times a horizontal sine
// target), saccades of a raised-cosine profile, white measurement noise and
// blinks (the tracker's (0, 0) with valid 0); stamps in ms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/saccades/gaze_samples.h"

namespace tavix::testing {

struct PlannedSaccade {
    double start = 0, duration = 0;  // s
    double dx = 0, dy = 0;           // deg
};

struct PlannedBlink {
    double start = 0, duration = 0;  // s
};

struct RecordingPlan {
    double rate = 500;  // samples per second
    double seconds = 4;
    double noise = 0.02;         // deg, the standard deviation of each axis
    double pixelsPerDegree = 0;  // 0: positions in degrees; else pixels about (960, 540)
    // Target: amplitude * sin(2 pi frequency t) deg, horizontal; the eye's
    // smooth part is gain times it.
    double frequency = 0, amplitude = 0, gain = 1;
    std::vector<PlannedSaccade> saccades;
    std::vector<PlannedBlink> blinks;
    std::vector<double> trialStarts;  // s; each begins a new trial (numbered from 1)
    std::uint64_t seed = 1;
};

// A saccade as made: it starts to move after `onset` and stands still from
// `offset` on; amplitude in the recording's units.
struct TrueSaccade {
    std::size_t onset = 0, offset = 0;
    double amplitude = 0, direction = 0;  // degrees of angle, as the detector states it
    double peakSpeed = 0;                 // units/s: pi amplitude / (2 duration)
};

// The share of a saccade made by sample i: 0 up to its onset, 1 from its
// offset on, a raised cosine between.
double part_made(const TrueSaccade& s, std::size_t i);

struct GeneratedRecording {
    std::vector<double> time, x, y, target;  // ms; the recording's units
    std::vector<std::uint8_t> valid;
    std::vector<std::int32_t> trial;
    std::vector<TrueSaccade> saccades;
    double unitsPerDegree = 1;

    host::GazeSamples samples() const { return {x, y, time, 1e-3, valid, trial}; }
};

GeneratedRecording generate(const RecordingPlan& plan);

// The pursuit of a weak pursuer: 0.4 Hz, 500 Hz, target 10 deg, smooth gain
// 0.7, for ten cycles, kept near the target by 40 catch-up saccades of
// about 1.8 deg (30 ms) in the direction of the target's motion, with two
// blinks.
RecordingPlan catch_up_pursuit();

// Four seconds of fixation at 500 Hz with four saccades (0.3, 1, 4 and
// 10 deg, of main-sequence durations, in four directions) and two blinks.
RecordingPlan fixation_with_saccades();
// The pursuit above at a gain of 0.95, without saccades.
RecordingPlan pursuit_without_saccades();

// The plans write_saccade_recording knows by name.
struct NamedPlan {
    std::string_view name;
    RecordingPlan (*plan)();
};
extern const std::vector<NamedPlan> kNamedPlans;

// Tab-separated, as tavix reads it: time, x, y, valid, target, trial; and
// the truth: onset, offset, amplitude, direction, peak_speed.
void write_recording(const GeneratedRecording& r, const std::string& path);
void write_truth(const GeneratedRecording& r, const std::string& path);

}  // namespace tavix::testing
