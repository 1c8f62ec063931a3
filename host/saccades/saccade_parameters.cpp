/*
 * Turns the parameter table into help text, checks and method lookup. The refusal() for settings
 * passes each value to the one for a single parameter, whose test and message use the same table
 * limits, so changing an entry changes both.
 */
#include "host/saccades/saccade_parameters.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavix::host {

namespace {

std::string shortest(double value) {
    char text[32];
    // Without a precision to_chars writes the shortest text that reads back as the same double, at
    // most 24 characters. It adds no terminating zero, hence the end pointer.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

}  // namespace

std::string default_text(const SaccadeParameter& p) {
    if (!p.words.empty()) return std::string(p.words.substr(0, p.words.find('|')));
    return shortest(p.value);
}

std::optional<std::string> refusal(std::string_view name, double value) {
    const SaccadeParameter& p = saccade_parameter(name);
    constexpr int most = std::numeric_limits<int>::max();
    // Counts stop at the largest int because the settings store them as int. So lambda 0 is
    // refused as not above its lowest, and min_duration 2.5 as not whole.
    const bool taken = std::isfinite(value) && (p.above ? value > p.lowest : value >= p.lowest) &&
                       (!p.whole || (value == std::floor(value) && value <= most));
    if (taken) return std::nullopt;
    const std::string allowed =
        p.whole ? "a whole number of " + std::string(p.unit) + " from " + shortest(p.lowest) + " to " + shortest(most)
                : (p.above ? "above " : "at least ") + shortest(p.lowest) + " (" + std::string(p.unit) + ")";
    return std::string(name) + " must be " + allowed + ", not " + shortest(value);
}

// The position of the word becomes the enum value, so SaccadeMethod must keep the order of the
// table's words: "velocity" fails against "median", then matches at index 1.
std::optional<SaccadeMethod> method_named(std::string_view word) {
    std::string_view words = saccade_parameter("method").words;
    for (int index = 0;; ++index) {
        const std::size_t bar = words.find('|');
        if (words.substr(0, bar) == word) return static_cast<SaccadeMethod>(index);
        if (bar == std::string_view::npos) return std::nullopt;
        words.remove_prefix(bar + 1);
    }
}

std::optional<std::string> refusal(const SaccadeSettings& s) {
    // All five are checked whichever method is chosen, so a bad threshold is refused under Median
    // too.
    const std::pair<std::string_view, double> values[] = {{"lambda", s.lambda},
                                                          {"threshold", s.threshold},
                                                          {"min_duration", s.minDuration},
                                                          {"min_gap", s.minGap},
                                                          {"break_interval", s.breakInterval}};
    for (const auto& [name, value] : values)
        if (auto why = refusal(name, value)) return why;
    return std::nullopt;
}

}  // namespace tavix::host
