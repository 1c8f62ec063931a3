// Time stamps: read as doubles, their unit found from the median interval,
// and handed to the routines as floats referred to the first stamp of the
// stretch, in whichever of two scales holds the intervals better.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavix::host {

// The unit of stamps whose median interval is `interval`: "s" below 0.1,
// "ms" from 0.1 up to 100, "us" from 500 on; from 100 up to 500 the interval
// reads plausibly as milliseconds (2 to 10 Hz) and as microseconds (2 to 10
// kHz), and the unit comes from the recording's rate (`rate`, samples per
// second: an export's RATE) when it has one, else it is not known (empty).
std::string time_unit_for(double interval, std::optional<double> rate = std::nullopt);
// The interval of stamps whose unit cannot be told without a rate.
inline constexpr double kAmbiguousFrom = 100, kAmbiguousTo = 500;
// Why the unit of stamps of median interval `interval` is not known (time_unit_for gave none), for messages.
std::string unknown_unit(double interval);
// The rule above in words, for help and messages.
extern const char* const kTimeUnitRule;
// Milliseconds in one stamp unit ("s", "ms" or "us").
double milliseconds_per(const std::string& unit);
// The seconds one tick of a time unit lasts.
double seconds_per(const std::string& unit);
// The period of a frequency in hertz, in ticks of a time unit.
double period_of_frequency(double hertz, const std::string& unit);

// Successive stamps farther apart than this many median intervals are a
// break in the recording: no velocity is formed across it.
inline constexpr double kBreakIntervals = 1.5;

// The median of the differences of successive finite stamps (0 for fewer
// than two).
double median_interval(const std::vector<double>& time);
// The same over stamps first..last.
double median_interval(const std::vector<double>& time, int first, int last);

// Float stamps for a routine: stamps first..last less the first of them, in
// milliseconds or in mean intervals (the scale whose intervals between
// neighbours lie closer to those of the doubles).
struct FloatStamps {
    std::vector<float> values;
    double perSecond = 0;  // float units in a second: a quotient per unit times this is per second
    // The largest error of an interval between neighbours, as a fraction of
    // the median interval, beyond what the doubles themselves hold.
    double error = 0;
    int worst = -1;  // the later sample of that interval, or -1
};

// The limit on FloatStamps::error beyond which a routine is not handed them.
inline constexpr double kStampTolerance = 1e-4;

FloatStamps float_stamps(const std::vector<double>& time, int first, int last, const std::string& unit);

}  // namespace tavix::host
