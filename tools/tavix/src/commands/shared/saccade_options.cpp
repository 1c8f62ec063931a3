/*
 * Builds the detector's command-line options from the host library's parameter table and reads
 * them back into its settings. Both directions go through option_name, so an option listed in the
 * help is looked up under the same spelling. Numbers are checked by the host library's rule for
 * the parameter, and a refusal is reworded to name the option.
 */
#include "commands/shared/saccade_options.h"

#include <algorithm>

#include "exit_status.h"
#include "host/text/shown.h"

namespace tavix::tool {

namespace {

// "min_gap" becomes "min-gap"; names without an underscore pass unchanged.
std::string option_name(std::string_view name) {
    std::string option(name);
    std::replace(option.begin(), option.end(), '_', '-');
    return option;
}

// The number given for parameter `p`, checked by the parameter's rule.
double value_of(const Options& o, const host::SaccadeParameter& p) {
    const std::string option = option_name(p.name);
    // Dereferenced without a test, so the option must have a value, given or by default.
    const double value = *o.number(option);
    // The refusal names the parameter first: here, the option.
    if (const auto why = host::refusal(p.name, value)) throw InputError("--" + option + why->substr(p.name.size()));
    return value;
}

// "median or velocity" of "median|velocity".
std::string words_text(std::string_view words) {
    std::string text(words);
    // The last bar has to be replaced before the others turn into commas: "a|b|c" becomes "a,b or
    // c".
    const std::size_t last = text.rfind('|');
    if (last != std::string::npos) text.replace(last, 1, " or ");
    std::replace(text.begin(), text.end(), '|', ',');
    return text;
}

}  // namespace

OptionList saccade_options() {
    OptionList list;
    for (const host::SaccadeParameter& p : host::kSaccadeParameters) {
        if (p.name == "margin") continue;
        std::string help(p.help);
        if (!p.unit.empty()) help += " (" + std::string(p.unit) + ")";
        // The placeholder shows what is accepted: the list of words if there is one, N for a whole
        // number, X for other numbers.
        std::string placeholder = p.words.empty() ? (p.whole ? "N" : "X") : std::string(p.words);
        list.push_back({option_name(p.name), placeholder, help, host::default_text(p)});
    }
    return list;
}

host::SaccadeSettings saccade_settings(const Options& o) {
    using host::saccade_parameter;
    host::SaccadeSettings s;
    // The method is a word, not a number, so it is matched by name here instead of passing through
    // value_of.
    const std::string method = o.text("method");
    const auto named = host::method_named(method);
    if (!named)
        throw InputError("--method must be " + words_text(saccade_parameter("method").words) + ", not " +
                         host::shown(method));
    s.method = *named;
    s.lambda = value_of(o, saccade_parameter("lambda"));
    s.threshold = value_of(o, saccade_parameter("threshold"));
    // The parameter's rule is applied to the number as typed, before the cast would drop a
    // fraction.
    s.minDuration = static_cast<int>(value_of(o, saccade_parameter("min_duration")));
    s.minGap = static_cast<int>(value_of(o, saccade_parameter("min_gap")));
    s.breakInterval = value_of(o, saccade_parameter("break_interval"));
    return s;
}

}  // namespace tavix::tool
