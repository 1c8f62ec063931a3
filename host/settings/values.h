// The values of settings as text, each read and checked one way wherever it
// comes from (a command-line option, a manifest's cell, a Python keyword):
// numbers, floats the library takes, whole numbers within a range, pairs
// W,H, yes or no, times with their unit and frequencies.  `label` names the
// setting in the message of an InputError ("--decimate", or "decimate" in a
// manifest).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tavix::host {

// A finite number ("+5" and "1e3" too).
double number_value(const std::string& label, const std::string& text);
// A number the library takes as a float: finite as that float too.
float single_value(const std::string& label, const std::string& text);
// A whole number from `min` to `max`.
std::int32_t count_value(const std::string& label, const std::string& text, long long min, long long max);
// "W,H": two finite numbers above 0.
std::pair<double, double> pair_value(const std::string& label, const std::string& text);
// "yes", "no" (also "true", "false", "1", "0"; any case).
bool yes_no_value(const std::string& label, const std::string& text);

// A time as written: its number and unit ("s", "ms", "us"; empty: the
// recording's own time unit).
struct TimeValue {
    double number = 0;
    std::string unit;
    // In ticks of `timeUnit`.
    double in(const std::string& timeUnit) const;
};
// "2s", "2000ms", "500us" or a bare number.
TimeValue time_value(const std::string& label, const std::string& text);
// A frequency in hertz above 0: "0.5Hz", "0.5hz", "500mHz" or a bare number.
double frequency_value(const std::string& label, const std::string& text);

// "A to B" (or "A or more (at most B)" for the whole int32 range above A).
std::string range_text(long long min, long long max);

}  // namespace tavix::host
