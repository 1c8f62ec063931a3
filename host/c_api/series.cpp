// The C API's functions on a host's own arrays: time stamps, velocity, the
// correlation check and the lag curves, and smoothing.
#include <cmath>
#include <cstring>

#include "host/c_api/calls.h"
#include "host/correlation/correlation_check.h"
#include "host/correlation/lag_correlation.h"
#include "host/filter/filter_cells.h"
#include "host/recording/recording.h"
#include "host/velocity/velocity.h"

namespace tavix::host::c_api {

namespace {

// Lets an empty unit through as "not given". What happens then is up to the caller: series passes
// it on to series_recording, while tavix_host_float_stamps works a unit out from the median
// interval.
std::string unit_of(const char* timeUnit) {
    const std::string unit = text(timeUnit);
    if (!unit.empty() && unit != "s" && unit != "ms" && unit != "us")
        throw InputError("the time unit must be s, ms or us, not \"" + unit + "\"");
    return unit;
}

// The stamps (and positions) as a recording: its mask says which samples
// are usable.
Recording series(const double* time, const float* position, const std::uint8_t* mask, int32_t count,
                 const char* timeUnit) {
    std::map<std::string, std::vector<float>> columns;
    // Without positions the recording holds time stamps alone, which is all tavix_host_time_stamps
    // needs.
    if (position) columns["position"] = std::vector<float>(position, position + count);
    return series_recording("samples", std::move(columns), std::vector<double>(time, time + count), mask,
                            unit_of(timeUnit));
}

}  // namespace

}  // namespace tavix::host::c_api

extern "C" int32_t tavix_host_time_stamps(const double* time, int32_t count, const char* time_unit,
                                          tavix_host_stamps* stamps, uint8_t* usable) {
    using namespace tavix::host;
    return c_api::guarded([&]() -> std::int32_t {
        const Recording r = c_api::series(time, nullptr, nullptr, count, time_unit);
        *stamps = {};
        // The struct was zeroed just above and at most size - 1 characters are copied, so the unit
        // ends in a 0 even when it is cut short.
        std::strncpy(stamps->unit, r.timeUnit.c_str(), sizeof stamps->unit - 1);
        stamps->median_interval = median_interval(r.time);
        stamps->out_of_order = static_cast<std::int32_t>(r.outOfOrder.size());
        // The flags are optional: a null usable skips the copy, otherwise it needs room for count
        // bytes.
        if (usable)
            for (int32_t i = 0; i < count; ++i) usable[i] = r.mask[static_cast<std::size_t>(i)];
        return TAVIX_HOST_OK;
    });
}

extern "C" int32_t tavix_host_float_stamps(const double* time, int32_t count, const char* time_unit, float* values,
                                           double* per_second, double* error, int32_t* worst) {
    using namespace tavix::host;
    return c_api::guarded([&]() -> std::int32_t {
        // Checked first because the last index below is count - 1, which would be -1 for an empty
        // series.
        if (count < 1) throw InputError("no time stamps");
        const std::vector<double> stamps(time, time + count);
        std::string unit = c_api::unit_of(time_unit);
        // A unit the caller gave is kept; only an empty one is replaced by what the median
        // interval suggests. If that gives none either, the call is refused, as the stamps could
        // not be put in seconds.
        if (unit.empty()) unit = time_unit_for(median_interval(stamps));
        if (unit.empty()) throw InputError(unknown_unit(median_interval(stamps)));
        const FloatStamps s = float_stamps(stamps, 0, count - 1, unit);
        // The range spans every stamp, so values needs room for count floats.
        std::copy(s.values.begin(), s.values.end(), values);
        *per_second = s.perSecond;
        *error = s.error;
        *worst = s.worst;
        return TAVIX_HOST_OK;
    });
}

extern "C" int32_t tavix_host_velocity(const float* position, const double* time, const uint8_t* mask, int32_t count,
                                       int32_t window, const char* time_unit, float* velocity, double* centres) {
    using namespace tavix::host;
    return c_api::guarded([&]() -> std::int32_t {
        // An empty series is no error here, unlike in tavix_host_float_stamps; the output arrays
        // are left untouched.
        if (count < 1) return TAVIX_HOST_OK;
        const Recording r = c_api::series(time, position, mask, count, time_unit);
        // Both ends are inclusive: 5 samples give {0, 4}.
        const Range all{0, count - 1};
        const FloatStamps stamps = routine_stamps(r, all, "pass a shorter stretch");
        const Velocity v = velocity_of(r, "position", all, stamps, window);
        for (int32_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // NaN marks a sample where no velocity was formed, so that it cannot be taken for a
            // true velocity of 0.
            velocity[i] = v.formed[at] ? v.values[at] : NAN;
            // The centre is taken from the double stamps of the recording, not from the float ones
            // the velocity was formed with.
            if (centres) centres[i] = v.formed[at] ? centre_time(r.time.data(), count, window, i) : NAN;
        }
        return TAVIX_HOST_OK;
    });
}

// Returns 1 when r lies far from the correlation computed in double, else 0. varies packs two
// flags: 1 for a and 2 for b, so 3 means both change and 2 means a is constant over the counted
// samples.
extern "C" int32_t tavix_host_correlation_check(const float* a, const float* b, const uint8_t* mask, int32_t first,
                                                int32_t last, float r, int32_t* valid, int32_t* varies,
                                                double* in_double) {
    // Must be a named object: it lives until the return, so the sums and the comparison run under
    // it, where an unnamed temporary would end on this line.
    const tavix::host::c_api::NearestRounding nearest;
    const tavix::host::CorrelationCheck c = tavix::host::check_correlation(a, b, mask, first, last);
    *valid = c.valid;
    *varies = (c.variesA ? 1 : 0) | (c.variesB ? 2 : 0);
    *in_double = c.inDouble;
    return c.far_from_double(r) ? 1 : 0;
}

extern "C" int32_t tavix_host_cross_correlation(const float* a, const float* b, int32_t count, int32_t max_lag,
                                                int32_t circular, int32_t wrap_length, float normaliser,
                                                int32_t mask_not_finite, float* curve, double* pearson, int32_t* peak,
                                                int32_t* pearson_peak) {
    using namespace tavix::host;
    return c_api::guarded([&]() -> std::int32_t {
        if (count < 0 || max_lag < 0) throw InputError("the count and the max lag must be 0 or more");
        // The wrap length matters in circular mode only. With 100 samples a wrap length of 120 is
        // refused there; otherwise it is ignored and the count, 100, is passed in its place. A
        // circular call with no samples is refused too, as no length fits.
        if (circular && !(wrap_length >= 1 && wrap_length <= count))
            throw InputError("the wrap length must lie from 1 to the count in circular mode");
        const LagCurves c = cross_correlation(a, b, count, max_lag, circular != 0, circular ? wrap_length : count,
                                              normaliser, mask_not_finite != 0);
        // A negative index means no such sample was found. a is looked at before b, so when both
        // have one the message names a's. The throw comes before the copies, so the caller's
        // arrays stay as they were.
        for (const auto& [at, name] : {std::pair{c.notFiniteA, "a"}, std::pair{c.notFiniteB, "b"}})
            if (at >= 0)
                throw InputError("sample " + std::to_string(at) + " of " + name +
                                 " is not finite: CrossCorrelate takes every sample (it has no mask) and one such "
                                 "makes every lag's correlation NaN; mask it to count it as the mean of the others");
        std::copy(c.curve.begin(), c.curve.end(), curve);
        std::copy(c.pearson.begin(), c.pearson.end(), pearson);
        *peak = c.peak;
        *pearson_peak = c.pearsonPeak;
        return TAVIX_HOST_OK;
    });
}

extern "C" int32_t tavix_host_filter(const float* source, const uint8_t* mask, int32_t count, const float* kernel,
                                     int32_t kernel_length, float* out, int32_t* written) {
    using namespace tavix::host;
    return c_api::guarded([&]() -> std::int32_t {
        // With no samples no kernel length can pass, so an empty series is refused as well.
        if (kernel_length < 1 || kernel_length > count)
            throw InputError("a kernel of " + std::to_string(kernel_length) + " weights over " + std::to_string(count) +
                             " samples: it takes 1 to the count of samples");
        *written = filter_finite(source, mask, count, kernel, kernel_length, out);
        return TAVIX_HOST_OK;
    });
}
