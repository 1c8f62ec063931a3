/*
 * Checks the rules for saccade settings through their messages, default texts and method names. A
 * setting is tested by name and value, and a whole SaccadeSettings is tested too, which must
 * report a bad field under the same name and wording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/saccades/saccade_parameters.h"

namespace tavix::host {
namespace {

struct Refusal {
    const char* name;
    double value;
    const char* message;  // empty when the value is taken
};

TEST(SaccadeParameters, RefuseWhatNoDetectionCanUse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN fails every ordered comparison, so a check written as value <= 0 would let it through.
    // 3e9 is whole but above the int limit of 2147483647.
    const Refusal cases[] = {
        {"lambda", 6, ""},
        {"lambda", 0, "lambda must be above 0 (median-based spreads), not 0"},
        {"lambda", nan, "lambda must be above 0 (median-based spreads), not nan"},
        {"threshold", 1e-3, ""},
        {"threshold", -30, "threshold must be above 0 (position units/s), not -30"},
        {"min_duration", 1, ""},
        {"min_duration", 0, "min_duration must be a whole number of samples from 1 to 2147483647, not 0"},
        {"min_duration", 2.5, "min_duration must be a whole number of samples from 1 to 2147483647, not 2.5"},
        {"min_duration", 3e9, "min_duration must be a whole number of samples from 1 to 2147483647, not 3e+09"},
        {"min_gap", 0, ""},
        {"break_interval", 1, ""},
        {"break_interval", 0.5, "break_interval must be at least 1 (median intervals), not 0.5"},
        {"margin", 0, ""},
        {"margin", INFINITY, "margin must be at least 0 (ms), not inf"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        // No refusal becomes the empty string, which matches the rows whose value is taken.
        EXPECT_EQ(refusal(c.name, c.value).value_or(""), c.message);
    }
    SaccadeSettings s;
    EXPECT_FALSE(refusal(s).has_value());
    // The defaults passed just above, so this field alone causes the refusal.
    s.minGap = -1;
    EXPECT_EQ(refusal(s).value_or(""), "min_gap must be a whole number of samples from 0 to 2147483647, not -1");
}

TEST(SaccadeParameters, DefaultsAndMethodsAsHelpShowsThem) {
    EXPECT_EQ(default_text(saccade_parameter("method")), "median");
    EXPECT_EQ(default_text(saccade_parameter("break_interval")), "1.5");
    EXPECT_EQ(default_text(saccade_parameter("margin")), "20");
    EXPECT_EQ(method_named("median"), SaccadeMethod::Median);
    EXPECT_EQ(method_named("velocity"), SaccadeMethod::Velocity);
    // Only a complete name counts, not a list of choices.
    EXPECT_FALSE(method_named("median|velocity").has_value());
    EXPECT_FALSE(method_named("").has_value());
}

}  // namespace
}  // namespace tavix::host
