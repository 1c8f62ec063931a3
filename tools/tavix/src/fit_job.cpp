#include "fit_job.h"

#include <chrono>
#include <cmath>

#include "Tavix_Lib.h"

namespace tavix::tool {

namespace {

bool valid(std::uint8_t byte) { return static_cast<std::int8_t>(byte) >= 1; }

}  // namespace

std::string FitResult::outcome() const {
    const char* judged = rejected ? "rejected" : "accepted";
    return timedOut ? std::string("timed out, ") + judged : judged;
}

double FitResult::curve(double position) const {
    if (rejected) return mean;
    const double rate = 2.0 * 3.14159265358979323846 / (count - 1);
    return offset + amplitude * std::sin(phase + position * rate);
}

FitResult run_fit(const FitRequest& request) {
    FitResult result;
    result.first = request.first;
    result.step = request.step;
    const int cycles = (request.last - request.first) / request.step;
    result.last = request.first + cycles * request.step;
    result.count = cycles + 1;
    for (int k = 0; k <= cycles; ++k) {
        const int i = request.first + k * request.step;
        result.samples.push_back(request.samples[i]);
        result.mask.push_back(request.mask[i]);
    }

    // The mean as the library forms it (a float sum rounded at every
    // addition, divided in extended precision): a rejected fit writes it.
    float sum = 0.0f;
    for (int k = 0; k < result.count; ++k)
        if (valid(result.mask[k])) {
            ++result.valid;
            sum = static_cast<float>(static_cast<long double>(sum) + result.samples[k]);
        }
    result.mean = static_cast<float>(static_cast<long double>(sum) / result.valid);

    // Estimates from the data: the one-cycle Fourier component of the valid
    // samples gives amplitude and phase of offset + a * sin(phase + t).
    double s = 0.0, c = 0.0;
    for (int k = 0; k < result.count; ++k) {
        if (!valid(result.mask[k])) continue;
        const double angle = 2.0 * 3.14159265358979323846 * k / cycles;
        s += (result.samples[k] - result.mean) * std::sin(angle);
        c += (result.samples[k] - result.mean) * std::cos(angle);
    }
    result.amplitudeEstimate = request.amplitude.value_or(static_cast<float>(2.0 * std::hypot(s, c) / result.valid));
    result.phaseEstimate = request.phase.value_or(static_cast<float>(std::atan2(c, s)));

    float amplitude = result.amplitudeEstimate, phase = result.phaseEstimate;
    float offset = request.fitOffset ? 0.0f : -1000.0f;
    float acceptance = request.acceptance;
    const float timeLimit = request.timeLimit;
    const auto started = std::chrono::steady_clock::now();
    (request.fullSweep ? FitToSine2CosCycle : FitToSineCycle)(result.samples.data(), 0, cycles, &amplitude, &phase,
                                                              &offset, result.mask.data(), &acceptance, &timeLimit);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.amplitude = amplitude;
    result.phase = phase;
    result.offset = offset;
    result.acceptance = acceptance;
    result.timedOut = acceptance == -1.0f;
    result.rejected = amplitude == 0.0f && phase == 0.0f && offset == result.mean;
    return result;
}

}  // namespace tavix::tool
