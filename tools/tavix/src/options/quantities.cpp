/*
 * Reads option values that carry a unit, such as times and frequencies. split_quantity separates
 * the number from the trailing letters without judging the unit; time_option and frequency_option
 * decide which units they accept and scale the number. An absent time gives nullopt, whereas a
 * frequency falls back to the definition's default and throws if there is none.
 */
#include "options/quantities.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "exit_status.h"
#include "host/time/time_stamps.h"

namespace tavix::tool {

namespace {

struct Quantity {
    double number = 0;
    std::string unit;     // lower case; empty for a bare number
    std::string written;  // the unit as written
};

// A finite number and the letters after it ("0.5Hz", "100 ms"), or nullopt.
std::optional<Quantity> split_quantity(const std::string& text) {
    // Letters are stripped from the end, so the exponent in "1e3" stays with the number, which
    // ends in a digit.
    std::size_t end = text.size();
    while (end > 0 && std::isalpha(static_cast<unsigned char>(text[end - 1]))) --end;
    std::size_t numberEnd = end;
    while (numberEnd > 0 && text[numberEnd - 1] == ' ') --numberEnd;
    const char* begin = text.data() + (!text.empty() && text.front() == '+' ? 1 : 0);
    Quantity q;
    const auto [stop, error] = std::from_chars(begin, text.data() + numberEnd, q.number);
    // numberEnd is 0 for empty text or letters alone, so "inf" is refused here.
    if (numberEnd == 0 || error != std::errc() || stop != text.data() + numberEnd || !std::isfinite(q.number))
        return std::nullopt;
    q.written = text.substr(end);
    for (const char c : q.written) q.unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return q;
}

}  // namespace

std::optional<double> time_option(const Options& o, const std::string& option, const std::string& timeUnit) {
    const std::string* text = o.value(option);
    if (!text) return std::nullopt;
    const std::optional<Quantity> q = split_quantity(*text);
    if (!q || (!q->unit.empty() && q->unit != "s" && q->unit != "ms" && q->unit != "us"))
        throw InputError("--" + option + " \"" + *text + "\" is not a time (0.1s, 100ms, or a number in the " +
                         "recording's time unit)");
    if (q->unit.empty()) return q->number;
    // Goes through seconds: with 0.001 for ms and 1 for s, 100ms in a recording timed in seconds
    // becomes 0.1.
    return q->number * host::seconds_per(q->unit) / host::seconds_per(timeUnit);
}

double frequency_option(const Options& o, const std::string& option) {
    const std::string text = o.text(option);
    const std::optional<Quantity> q = split_quantity(text);
    // "mHz" is millihertz; a capital M (megahertz) is no eye movement.
    const double scale = !q                                         ? 0
                         : q->unit.empty() || q->unit == "hz"       ? 1.0
                         : q->unit == "mhz" && q->written[0] == 'm' ? 1e-3
                                                                    : 0;
    // Scale 0 stands for unreadable text or a wrong unit. It must be tested first, since q may be
    // empty then and the second test dereferences it.
    if (!(scale > 0) || !(q->number > 0))
        throw InputError("--" + option + " \"" + text + "\" is not a frequency above 0 (1Hz, 0.5hz, 500mHz)");
    // 500mHz gives 500 * 0.001 = 0.5 Hz.
    return q->number * scale;
}

}  // namespace tavix::tool
