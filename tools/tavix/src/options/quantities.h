// Values of options that carry a unit: times (`2s`, `2000ms`, `500us`) and
// frequencies (`0.5Hz`, `0.5hz`, `500mHz`).  A bare number keeps the meaning
// it has without a unit: a time in the recording's time unit, a frequency
// in hertz.
#pragma once

#include <optional>
#include <string>

#include "options/options.h"

namespace tavix::tool {

// The time --`option` gives, in `timeUnit`; nullopt when it is not given.
// InputError naming the option for a value that is not a finite time.
std::optional<double> time_option(const Options& o, const std::string& option, const std::string& timeUnit);

// The frequency --`option` gives, in hertz; InputError unless it is a
// finite frequency above 0.
double frequency_option(const Options& o, const std::string& option);

}  // namespace tavix::tool
