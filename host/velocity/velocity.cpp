#include "host/velocity/velocity.h"

#include <cmath>
#include <cstdio>

#include "Tavix_Lib.h"
#include "host/validity.h"
#include "host/velocity/velocity_window.h"

namespace tavix::host {

Velocity velocity_of(const float* positions, const std::uint8_t* mask, int n, const FloatStamps& stamps,
                     std::int32_t window) {
    Velocity v;
    v.values.assign(static_cast<std::size_t>(n), NAN);
    const std::vector<std::uint8_t> allValid(mask ? 0 : static_cast<std::size_t>(n), 1);
    if (!mask) mask = allValid.data();
    CalcVelocity_Lib(v.values.data(), positions, stamps.values.data(), n, mask, window);
    for (float& value : v.values) value = static_cast<float>(static_cast<double>(value) * stamps.perSecond);
    const auto quotient = [&](int i) { return i >= 1 && is_valid(mask[i]) && is_valid(mask[i - 1]); };
    v.formed.assign(static_cast<std::size_t>(n), false);
    for (int i = 1; i < n; ++i) {
        bool formed = quotient(i);
        const VelocityWindow w = velocity_window(window, i, n);
        for (int j = w.first; formed && w.averaged && j <= w.last; ++j) formed = mask[j] == 0 || quotient(j);
        v.formed[static_cast<std::size_t>(i)] = formed;
    }
    return v;
}

double centre_time(const double* time, int n, std::int32_t window, int i) {
    const VelocityWindow w = velocity_window(window, i, n);
    return w.averaged ? (time[w.first - 1] + time[w.first] + time[w.last - 1] + time[w.last]) / 4.0
                      : (time[i - 1] + time[i]) / 2.0;
}

FloatStamps routine_stamps(const Recording& r, Range range, const std::string& advice) {
    FloatStamps s = float_stamps(r.time, range.first, range.last, r.timeUnit);
    if (s.error <= kStampTolerance) return s;
    char error[32];
    std::snprintf(error, sizeof error, "%.2g", s.error);
    throw InputError(r.table.path + ":" + std::to_string(r.table.lines[static_cast<std::size_t>(s.worst)]) + ": time " +
                     format_double(r.time[static_cast<std::size_t>(s.worst)]) + " " + r.timeUnit +
                     ": the routine's float stamps cannot hold the sampling interval to 1e-4 of it, even counted "
                     "from the first stamp of samples " +
                     std::to_string(range.first) + " to " + std::to_string(range.last) + " (this interval is off by " +
                     error + " of it): they lie too far from the first for their interval; " + advice);
}

}  // namespace tavix::host
