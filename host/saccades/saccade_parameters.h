// The parameters of saccade detection and desaccading: each with its name,
// unit, default and help, listed once.  The settings' defaults, their
// checks, the tool's options and the binding's keywords all come from this
// table.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "host/time/time_stamps.h"

namespace tavix::host {

struct SaccadeParameter {
    std::string_view name;   // the binding's keyword; the tool's option with '-' for '_'
    std::string_view unit;   // empty for a word
    std::string_view words;  // a word's choices, '|' between them, its default first; empty for a number
    double value = 0;        // a number's default
    double lowest = 0;       // a number's smallest value taken (only above it when `above`)
    bool above = false;
    bool whole = false;  // a count
    std::string_view help;
};

inline constexpr std::array kSaccadeParameters{
    SaccadeParameter{"method", "", "median|velocity", 0, 0, false, false,
                     "median: a sample is above threshold when (vx/ex)^2 + (vy/ey)^2 > 1, each axis's threshold e "
                     "being lambda times the median-based spread of its velocity in the trial, "
                     "sqrt(median(v^2) - median(v)^2) (Engbert & Kliegl 2003); velocity: when its speed passes "
                     "a fixed threshold"},
    SaccadeParameter{"lambda", "median-based spreads", "", 6, 0, true, false,
                     "the threshold of each axis in multiples of its velocity's spread (method median)"},
    SaccadeParameter{"threshold", "position units/s", "", 30, 0, true, false,
                     "the speed above which a sample belongs to a saccade (method velocity; deg/s for positions "
                     "in degrees, px/s for pixels)"},
    SaccadeParameter{"min_duration", "samples", "", 3, 1, false, true,
                     "the fewest successive samples above threshold that make a saccade"},
    SaccadeParameter{"min_gap", "samples", "", 5, 0, false, true,
                     "two saccades with fewer samples than this between them, all with a velocity, are one"},
    SaccadeParameter{"break_interval", "median intervals", "", kBreakIntervals, 1, false, false,
                     "a longer interval between successive stamps is a break in the recording: no velocity "
                     "is formed across it"},
    SaccadeParameter{"margin", "ms", "", 20, 0, false, false,
                     "desaccading takes out each saccade widened by this much before its onset and after its "
                     "offset"},
};

constexpr const SaccadeParameter& saccade_parameter(std::string_view name) {
    for (const SaccadeParameter& p : kSaccadeParameters)
        if (p.name == name) return p;
    throw "no such saccade parameter";  // a name missing from the table fails the build where it is constant
}

// In the order of the method's words; the first is the default.
// A number's default, taken from the table when the program is built.
consteval double default_of(std::string_view name) { return saccade_parameter(name).value; }

enum class SaccadeMethod { Median, Velocity };

struct SaccadeSettings {
    SaccadeMethod method = SaccadeMethod::Median;
    double lambda = default_of("lambda");
    double threshold = default_of("threshold");
    int minDuration = static_cast<int>(default_of("min_duration"));
    int minGap = static_cast<int>(default_of("min_gap"));
    double breakInterval = default_of("break_interval");
};

inline constexpr double kDefaultMarginMs = default_of("margin");

// The default as help shows it: the first word, or the number written
// shortest ("6", "1.5").
std::string default_text(const SaccadeParameter& p);

// Why `value` is refused for the numeric parameter `name` (it must be
// finite, at least or above its lowest, whole for a count); none when taken.
std::optional<std::string> refusal(std::string_view name, double value);

// The method a word names, if any.
std::optional<SaccadeMethod> method_named(std::string_view word);

// The first refusal among the settings' values, if any.
std::optional<std::string> refusal(const SaccadeSettings& settings);

}  // namespace tavix::host
