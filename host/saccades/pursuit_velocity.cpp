/*
 * Forms eye and target velocity over one range, then fits sines to a cycle of them for its gain. A
 * single mask, the recording's with the saccade marks taken out, feeds both velocity calls, so it
 * has to be complete before either runs. The three result lists share an index that counts from
 * the range's first sample, and cycle_velocity_gain slices them alike.
 */
#include "host/saccades/pursuit_velocity.h"

#include <cmath>

#include "host/saccades/desaccade.h"
#include "host/velocity/velocity.h"

namespace tavix::host {

PursuitVelocity pursuit_velocity(const Recording& r, const std::string& eye, const std::string& target, Range range,
                                 std::span<const std::uint8_t> marks, std::int32_t window) {
    const int n = range.count();
    const auto first = static_cast<std::size_t>(range.first), count = static_cast<std::size_t>(n);
    std::vector<std::uint8_t> mask(count, 1);
    // An empty recording mask leaves the ones above in place: every sample valid.
    if (!r.mask.empty()) mask.assign(r.mask.begin() + range.first, r.mask.begin() + range.first + n);
    take_out(mask, marks.subspan(first, count));
    const FloatStamps stamps = routine_stamps(r, range);
    const Velocity ofEye = velocity_of(r, eye, range, stamps, window, mask.data());
    const Velocity ofTarget = velocity_of(r, target, range, stamps, window, mask.data());
    const double none = std::nan(""), perStamp = seconds_per(r.timeUnit);
    PursuitVelocity v{std::vector<double>(count, none), std::vector<double>(count, none),
                      std::vector<double>(count, none)};
    const double* time = r.time.data() + range.first;
    for (std::size_t i = 1; i < count; ++i) {
        // An index passed over keeps NaN in all three lists, so eye, target and time go missing
        // together.
        if (!(ofEye.formed[i] && ofTarget.formed[i])) continue;
        v.eye[i] = ofEye.values[i];
        v.target[i] = ofTarget.values[i];
        v.seconds[i] = (centre_time(time, n, window, static_cast<int>(i)) - time[0]) * perStamp;
    }
    return v;
}

VelocityGain cycle_velocity_gain(const PursuitVelocity& v, int first, int last, double hertz) {
    const auto part = [&](const std::vector<double>& values) {
        // `last` is included: 10 to 19 gives ten values.
        return std::span<const double>(values).subspan(static_cast<std::size_t>(first),
                                                       static_cast<std::size_t>(last - first + 1));
    };
    return velocity_gain(fit_sine(part(v.eye), part(v.seconds), {}, hertz, true),
                         fit_sine(part(v.target), part(v.seconds), {}, hertz, true));
}

}  // namespace tavix::host
