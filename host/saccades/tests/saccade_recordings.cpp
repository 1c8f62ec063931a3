/*
 * Builds recordings whose saccades are known exactly, and writes them and that truth as
 * tab-separated text. generate first turns the planned saccades from seconds into sample indices,
 * then composes each sample from the scaled target, the saccade shares from part_made, noise and
 * blinks. The truth and the positions use the same rounded indices, so they agree to the sample.
 * The named plans are stored as functions, and a plan is built only when its function is called.
 */
#include "saccade_recordings.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "support/random_draws.h"

namespace tavix::testing {

namespace {

constexpr double kPi = 3.14159265358979323846;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open_for_writing(const std::string& path) {
    // The pointer owns the file and closes it when the writer returns or throws; it skips fclose
    // when fopen gave null.
    File f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) throw std::runtime_error(path + ": cannot be written");
    return f;
}

}  // namespace

double part_made(const TrueSaccade& s, std::size_t i) {
    if (i <= s.onset) return 0.0;
    if (i >= s.offset) return 1.0;
    // Reached only with onset < i < offset, so the divisor is not 0. From 250 to 256, sample 253
    // gives (1 - cos(pi / 2)) / 2 = 0.5.
    return (1.0 - std::cos(kPi * static_cast<double>(i - s.onset) / static_cast<double>(s.offset - s.onset))) / 2.0;
}

GeneratedRecording generate(const RecordingPlan& plan) {
    RandomDraws draws(plan.seed);
    // The last instant counts too: 4 s at 500 Hz gives 2001 samples.
    const auto count = static_cast<std::size_t>(std::floor(plan.seconds * plan.rate)) + 1;
    GeneratedRecording r;
    r.unitsPerDegree = plan.pixelsPerDegree > 0 ? plan.pixelsPerDegree : 1.0;
    const double centreX = plan.pixelsPerDegree > 0 ? 960 : 0, centreY = plan.pixelsPerDegree > 0 ? 540 : 0;
    for (const PlannedSaccade& s : plan.saccades) {
        const auto onset = static_cast<std::size_t>(std::llround(s.start * plan.rate));
        // At least one sample, since the peak speed below divides by this number.
        const auto samples = static_cast<std::size_t>(std::max(1LL, std::llround(s.duration * plan.rate)));
        const double amplitude = std::hypot(s.dx, s.dy) * r.unitsPerDegree;
        r.saccades.push_back({onset, onset + samples, amplitude, std::atan2(s.dy, s.dx) * 180 / kPi,
                              kPi * amplitude / (2 * static_cast<double>(samples) / plan.rate)});
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / plan.rate;
        const double target = plan.amplitude * std::sin(2 * kPi * plan.frequency * t);
        double x = plan.gain * target, y = 0;
        // A finished saccade keeps a share of 1, so its shift stays in all later samples. The
        // planned and the made saccade share index k.
        for (std::size_t k = 0; k < plan.saccades.size(); ++k) {
            const double part = part_made(r.saccades[k], i);
            x += part * plan.saccades[k].dx;
            y += part * plan.saccades[k].dy;
        }
        // Noise is drawn before blinks are applied, so adding a blink leaves the noise of the
        // other samples unchanged.
        x += plan.noise * draws.gauss();
        y += plan.noise * draws.gauss();
        x = centreX + x * r.unitsPerDegree;
        y = centreY + y * r.unitsPerDegree;
        // Comes after centring, so a blink reads (0, 0) in pixel recordings as well.
        std::uint8_t valid = 1;
        for (const PlannedBlink& b : plan.blinks)
            if (t >= b.start && t < b.start + b.duration) x = y = valid = 0;
        std::int32_t trial = 1;
        for (const double start : plan.trialStarts) trial += t >= start;
        r.time.push_back(static_cast<double>(i) * 1000.0 / plan.rate);
        r.x.push_back(x);
        r.y.push_back(y);
        r.target.push_back(centreX + target * r.unitsPerDegree);
        r.valid.push_back(valid);
        r.trial.push_back(trial);
    }
    return r;
}

RecordingPlan fixation_with_saccades() {
    RecordingPlan p;
    p.seconds = 4;
    p.saccades = {{0.5, 0.012, 0.3, 0.0}, {1.2, 0.023, 0.0, 1.0}, {2.0, 0.030, -3.8, -1.4}, {3.0, 0.043, 7.1, -7.1}};
    p.blinks = {{1.6, 0.1}, {2.5, 0.15}};
    return p;
}

RecordingPlan catch_up_pursuit() {
    RecordingPlan p;
    p.rate = 500;
    p.frequency = 0.4;
    p.amplitude = 10;
    p.gain = 0.7;
    p.seconds = 10 / p.frequency;
    p.seed = 38;
    // Four a cycle, where the target moves fast: two on its way right, two
    // on its way left.
    RandomDraws sizes(2003);
    const double turns[] = {0.4, kPi - 0.5, kPi + 0.4, 2 * kPi - 0.5};
    for (int cycle = 0; cycle < 10; ++cycle)
        for (const double turn : turns) {
            const double centre = (2 * kPi * cycle + turn) / (2 * kPi * p.frequency);
            // The sizes have their own fixed seed, so another plan.seed changes the noise and
            // leaves the saccades alone.
            const double size = 1.8 + 0.1 * sizes.uniform(-1, 1);
            // Starting 15 ms early centres the 30 ms movement on the turn; the cosine's sign is
            // the target's direction.
            p.saccades.push_back({centre - 0.015, 0.030, std::cos(turn) > 0 ? size : -size, 0.0});
        }
    p.blinks = {{5.6, 0.12}, {16.8, 0.12}};
    return p;
}

RecordingPlan pursuit_without_saccades() {
    RecordingPlan p = catch_up_pursuit();
    p.gain = 0.95;
    p.saccades.clear();
    return p;
}

const std::vector<NamedPlan> kNamedPlans = {
    {"catch-up-pursuit", catch_up_pursuit},
    {"pursuit-without-saccades", pursuit_without_saccades},
    {"fixation", fixation_with_saccades},
};

void write_recording(const GeneratedRecording& r, const std::string& path) {
    const File f = open_for_writing(path);
    std::fprintf(f.get(), "time\tx\ty\tvalid\ttarget\ttrial\n");
    for (std::size_t i = 0; i < r.time.size(); ++i)
        std::fprintf(f.get(), "%.3f\t%.6f\t%.6f\t%d\t%.6f\t%d\n", r.time[i], r.x[i], r.y[i], r.valid[i], r.target[i],
                     static_cast<int>(r.trial[i]));
}

void write_truth(const GeneratedRecording& r, const std::string& path) {
    const File f = open_for_writing(path);
    std::fprintf(f.get(), "onset\toffset\tamplitude\tdirection\tpeak_speed\n");
    for (const TrueSaccade& s : r.saccades)
        std::fprintf(f.get(), "%zu\t%zu\t%.6f\t%.6f\t%.6f\n", s.onset, s.offset, s.amplitude, s.direction, s.peakSpeed);
}

}  // namespace tavix::testing
