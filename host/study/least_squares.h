// How far a fitted sine cycle lies from the best one: the squared error of
// the sine a fit wrote against that of the least-squares sine of the same
// model (the stretch's frequency, the offset fitted or held at 0), both over
// the valid samples and formed in double.  tavix and the Python binding both
// form it here; the binding's own formulas (where this is not loaded) keep
// the same order, so that the tables of all of them agree to the bit.
#pragma once

#include <cstdint>
#include <span>

namespace tavix::host {

struct LeastSquaresComparison {
    double written = 0;  // squared error of offset + amplitude * sin(phase + 2 pi k / cycles)
    double best = 0;     // squared error of the least-squares sine
    double spread = 0;   // squared deviations of the valid samples from their mean
    int valid = 0;       // the valid samples
    int parameters = 0;  // of the model: 3, or 2 with the offset held at 0
    // The least-squares sine offset + amplitude * sin(phase + 2 pi k /
    // cycles), amplitude at least 0 and phase within (-pi, pi]; NaN when the
    // samples leave a parameter free (fewer valid samples than parameters).
    double amplitude = 0, phase = 0, offset = 0;
    // How far the written sine lies from it at its farthest (the offsets'
    // difference and the amplitude of the sines' difference), and what the
    // noise allows (kFarNoiseErrors standard errors of the least-squares
    // offset, sigma / sqrt(valid), and of its sine's coefficients, sigma
    // sqrt(2 / valid), sigma the RMS residual over valid - parameters).
    double farthest = 0, allowance = 0;

    // The written sine lies far from the least-squares one: farther than
    // kFarShare of its amplitude and than the noise allows.  Never when the
    // valid samples do not exceed the parameters.
    bool far() const;

    // written / best as a float (1 when both are 0, +inf when only best is).
    float ratio() const;
    // Whether the least-squares sine passes the fits' acceptance test.
    bool best_passes(float acceptance) const { return best <= static_cast<double>(acceptance) * spread; }
    // Whether the written sine explains the samples worse than their mean does.
    bool worse_than_mean() const { return written > spread; }
};

// The share of the least-squares amplitude, and the standard errors of the
// noise, beyond which a written sine lies far from the least-squares one.
inline constexpr double kFarShare = 0.02;
inline constexpr double kFarNoiseErrors = 3.0;

// Over samples[k] whose mask byte is valid (at least one); the stretch spans
// one period from k = 0 to samples.size() - 1.
LeastSquaresComparison compare_with_least_squares(std::span<const float> samples, std::span<const std::uint8_t> mask,
                                                  bool fitOffset, float amplitude, float phase, float offset);

// The least-squares sine at a known frequency: offset + amplitude *
// sin(2 pi frequency time + phase), amplitude at least 0 and phase within
// (-pi, pi], in double.  Not determined (NaN, with the count of samples)
// when the samples leave a parameter free: fewer valid samples than
// parameters, or all of them at one phase.
struct FittedSine {
    int valid = 0;  // samples fitted
    double amplitude = 0, phase = 0, offset = 0;
    // How far the written sine lies from it at its farthest (the offsets'
    // difference and the amplitude of the sines' difference), and what the
    // noise allows (kFarNoiseErrors standard errors of the least-squares
    // offset, sigma / sqrt(valid), and of its sine's coefficients, sigma
    // sqrt(2 / valid), sigma the RMS residual over valid - parameters).
    double farthest = 0, allowance = 0;

    // The written sine lies far from the least-squares one: farther than
    // kFarShare of its amplitude and than the noise allows.  Never when the
    // valid samples do not exceed the parameters.
    bool far() const;
};

// Over the samples whose mask byte is valid (every sample when the mask is
// empty) and whose value and time are finite; time and frequency in
// reciprocal units (seconds and Hz, or samples and cycles per sample).
// Without `fitOffset` the offset is held at 0.
FittedSine fit_sine(std::span<const double> values, std::span<const double> time, std::span<const std::uint8_t> mask,
                    double frequency, bool fitOffset);

}  // namespace tavix::host
