/*
 * Reads the text of a setting into a number, pair, yes or no, time or frequency, and throws an
 * InputError that names the setting and quotes the text when it does not fit. Plain numbers go
 * through after_plus and from_chars and must use up the whole text. Times and frequencies share
 * split_quantity, which parts the number from its letters and leaves it to the caller which units
 * count. Nothing is kept between calls.
 */
#include "host/settings/values.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

#include "host/input_error.h"
#include "host/time/time_stamps.h"

namespace tavix::host {

namespace {

// Where the digits of a number start: after one leading '+', which
// from_chars does not take; null for an empty value or a second sign ("+-5").
const char* after_plus(const std::string& v) {
    if (v.empty()) return nullptr;
    if (v.front() != '+') return v.data();
    // A lone "+" gives null as well, as no digit can follow it. A leading '-' needs no such step,
    // because from_chars takes it.
    return v.size() > 1 && v[1] != '-' && v[1] != '+' ? v.data() + 1 : nullptr;
}

// Both spellings are kept because lower case alone cannot tell "mHz" from "MHz".
struct Quantity {
    double number = 0;
    std::string unit;     // lower case; empty for a bare number
    std::string written;  // the unit as written
};

// A finite number and the letters after it ("0.5Hz", "100 ms"), or nullopt.
std::optional<Quantity> split_quantity(const std::string& text) {
    // Works backwards from the end: in "100 ms" the letters start at 4 and the number ends at 3,
    // so "100" is parsed and the space between is dropped. "1e3" ends in a digit, so its 'e' stays
    // part of the number.
    std::size_t end = text.size();
    while (end > 0 && std::isalpha(static_cast<unsigned char>(text[end - 1]))) --end;
    std::size_t numberEnd = end;
    while (numberEnd > 0 && text[numberEnd - 1] == ' ') --numberEnd;
    // A '+' is neither a letter nor a space, so the scans above stop behind it and `begin` cannot
    // pass the number's end.
    const char* begin = text.data() + (!text.empty() && text.front() == '+' ? 1 : 0);
    Quantity q;
    const auto [stop, error] = std::from_chars(begin, text.data() + numberEnd, q.number);
    // The number must fill its whole part, so "1.2.3ms" fails. A text of letters alone, such as
    // "inf", leaves no number at all.
    if (numberEnd == 0 || error != std::errc() || stop != text.data() + numberEnd || !std::isfinite(q.number))
        return std::nullopt;
    q.written = text.substr(end);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (const char c : q.written) q.unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return q;
}

}  // namespace

// For a minimum of 1 and no maximum set this gives "1 or more (at most 2147483647)"; for 1 and 100
// it gives "1 to 100".
std::string range_text(long long min, long long max) {
    if (max == INT32_MAX) return std::to_string(min) + " or more (at most " + std::to_string(max) + ")";
    return std::to_string(min) + " to " + std::to_string(max);
}

double number_value(const std::string& label, const std::string& text) {
    double x = 0.0;
    const char* begin = after_plus(text);
    // Without a valid start the parse still runs, only so that `end` and `error` exist; the test
    // of `begin` then refuses the text.
    const auto [end, error] = std::from_chars(begin ? begin : text.data(), text.data() + text.size(), x);
    if (!begin || error != std::errc() || end != text.data() + text.size())
        throw InputError(label + " \"" + text + "\" is not a number");
    // from_chars reads "inf" and "nan" as numbers, so they have to be turned away separately.
    if (!std::isfinite(x)) throw InputError(label + " \"" + text + "\" is not a finite number");
    return x;
}

float single_value(const std::string& label, const std::string& text) {
    // A value such as 1e39 is finite as a double but not as a float, hence the second test.
    const float f = static_cast<float>(number_value(label, text));
    if (!std::isfinite(f))
        throw InputError(label + " \"" + text +
                         "\" lies beyond the float range (about 3.4e38), as the library takes it");
    return f;
}

// The bounds must lie within int32, or the cast at the end could change the value.
std::int32_t count_value(const std::string& label, const std::string& text, long long min, long long max) {
    long long x = 0;
    const char* begin = after_plus(text);
    const auto [end, error] = std::from_chars(begin ? begin : text.data(), text.data() + text.size(), x);
    // Too many digits still count as a whole number, so a value beyond long long gets the message
    // with the allowed range. "1.5" stops at the point and is not whole.
    const bool whole = begin && end == text.data() + text.size() && error != std::errc::invalid_argument;
    if (!whole) throw InputError(label + " \"" + text + "\" is not a whole number");
    if (error == std::errc::result_out_of_range || x < min || x > max)
        throw InputError(label + " " + text + " is out of range: it must be " + range_text(min, max));
    return static_cast<std::int32_t>(x);
}

std::pair<double, double> pair_value(const std::string& label, const std::string& text) {
    const std::size_t comma = text.find(',');
    char* end = nullptr;
    // Without a comma the second part is empty and is refused below. A further comma stays in the
    // second part, where strtod stops at it: "1,2,3" fails.
    const std::string first = text.substr(0, comma), second = comma == std::string::npos ? "" : text.substr(comma + 1);
    const double a = std::strtod(first.c_str(), &end);
    // Judged before the second strtod call, which overwrites `end`.
    const bool firstOk = !first.empty() && *end == '\0';
    const double b = std::strtod(second.c_str(), &end);
    const bool secondOk = !second.empty() && *end == '\0';
    if (!firstOk || !secondOk || !std::isfinite(a) || !std::isfinite(b) || !(a > 0) || !(b > 0))
        throw InputError(label + " \"" + text + "\" is not a width and a height above 0 (W,H)");
    return {a, b};
}

// Empty text is neither and throws; add_saccade_settings relies on that exception to go on and try
// a number.
bool yes_no_value(const std::string& label, const std::string& text) {
    std::string lower;
    for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "yes" || lower == "true" || lower == "1") return true;
    if (lower == "no" || lower == "false" || lower == "0") return false;
    throw InputError(label + " \"" + text + "\" is neither yes nor no");
}

double TimeValue::in(const std::string& timeUnit) const {
    // A bare number is already in the recording's ticks, so `timeUnit` is not looked at. Otherwise
    // the value goes through seconds: 100 ms in "us" is 0.1 seconds, or 100000 ticks.
    if (unit.empty()) return number;
    return number * seconds_per(unit) / seconds_per(timeUnit);
}

// The sign is left to the caller, and units are matched in lower case, so "2S" is 2 seconds.
TimeValue time_value(const std::string& label, const std::string& text) {
    const std::optional<Quantity> q = split_quantity(text);
    if (!q || (!q->unit.empty() && q->unit != "s" && q->unit != "ms" && q->unit != "us"))
        throw InputError(label + " \"" + text + "\" is not a time (0.1s, 100ms, or a number in the " +
                         "recording's time unit)");
    return {q->number, q->unit};
}

double frequency_value(const std::string& label, const std::string& text) {
    const std::optional<Quantity> q = split_quantity(text);
    // "mHz" is millihertz; a capital M (megahertz) is no eye movement.
    const double scale = !q                                         ? 0
                         : q->unit.empty() || q->unit == "hz"       ? 1.0
                         : q->unit == "mhz" && q->written[0] == 'm' ? 1e-3
                                                                    : 0;
    // A scale of 0 stands for every refusal, including a text that could not be split; as it is
    // tested first, `q` is not read when empty. "500mHz" passes with 1e-3 and gives 0.5.
    if (!(scale > 0) || !(q->number > 0))
        throw InputError(label + " \"" + text + "\" is not a frequency above 0 (1Hz, 0.5hz, 500mHz)");
    return q->number * scale;
}

}  // namespace tavix::host
