/*
 * Parses a subcommand's arguments against its option definitions and builds the help text from the
 * same list. The constructor fills three stores, values, flags and files, and the typed getters
 * read them later. text with one argument, number, single and count go through given_or_default,
 * which prefers the typed value and then the definition's default. Conversion happens in the
 * getters, so a malformed number throws there and not during parsing.
 */
#include "options/options.h"

#include "exit_status.h"
#include "host/settings/values.h"

namespace tavix::tool {

namespace {

// Uses the conversion itself as the test, with an empty option name because the error message is
// dropped.
bool reads_as_number(const std::string& text) {
    try {
        host::number_value("", text);
        return true;
    } catch (const InputError&) {
        return false;
    }
}

}  // namespace

// Keeps its own copy of the list, so the caller's may be a temporary such as the result of join.
Options::Options(const std::vector<std::string>& args, const OptionList& known) : known_(known) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {  // ends the options: the rest are files, whatever they look like
            files_.insert(files_.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            files_.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionDefinition* option = nullptr;
        for (const OptionDefinition& k : known_)
            if (k.name == name) option = &k;
        if (!option) throw InputError("unknown option --" + name + " (see tavix help)");
        // Both stores are checked, because an option with an optional value may have landed in
        // either.
        if (has(name) || flag(name)) throw InputError("--" + name + " is given more than once");
        if (!option->takes_value()) {
            if (inlineValue) throw InputError("--" + name + " takes no value");
            flags_.insert(name);
            continue;
        }
        // The name ends up in values_ or in flags_, not both: followed by "5" it takes the 5 as
        // its value, followed by "a.txt" it becomes a flag and a.txt remains a file.
        if (option->optionalValue && !inlineValue) {
            if (i + 1 < args.size() && reads_as_number(args[i + 1]))
                values_[name] = args[++i];
            else
                flags_.insert(name);
            continue;
        }
        if (inlineValue) {
            values_[name] = *inlineValue;
        } else {
            if (i + 1 >= args.size()) throw InputError("--" + name + " needs a value");
            values_[name] = args[++i];
        }
    }
}

const OptionDefinition& Options::definition(const std::string& name) const {
    for (const OptionDefinition& k : known_)
        if (k.name == name) return k;
    // A logic_error, not an InputError: the program asked for a name that its own option list
    // lacks.
    throw std::logic_error("option --" + name + " is not defined for this command");
}

bool Options::knows(const std::string& name) const {
    for (const OptionDefinition& k : known_)
        if (k.name == name) return true;
    return false;
}

const std::string* Options::value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
}

// An empty default counts as none and gives nullptr, while a typed "--name=" gives a pointer to an
// empty string. The pointer leads into values_ or known_, so it must not outlive this object.
const std::string* Options::given_or_default(const std::string& name) const {
    if (const std::string* v = value(name)) return v;
    const OptionDefinition& d = definition(name);
    return d.fallback.empty() ? nullptr : &d.fallback;
}

std::string Options::text(const std::string& name) const {
    const std::string* v = given_or_default(name);
    return v ? *v : std::string();
}

// Falls back to the caller's text and does not look at the definition's default.
std::string Options::text(const std::string& name, const std::string& fallback) const {
    const std::string* v = value(name);
    return v ? *v : fallback;
}

std::optional<double> Options::number(const std::string& name) const {
    const std::string* v = given_or_default(name);
    if (!v) return std::nullopt;
    return host::number_value("--" + name, *v);
}

std::optional<float> Options::single(const std::string& name) const {
    const std::string* v = given_or_default(name);
    if (!v) return std::nullopt;
    return host::single_value("--" + name, *v);
}

std::optional<std::int32_t> Options::count(const std::string& name) const {
    const std::string* v = given_or_default(name);
    if (!v) return std::nullopt;
    const OptionDefinition& d = definition(name);
    // The default passes through the same range check as a typed value, so it must lie within min
    // and max itself.
    return host::count_value("--" + name, *v, d.min, d.max);
}

// Names should be unique across the groups: parsing uses the last definition of a name,
// definition() the first.
OptionList join(std::initializer_list<OptionList> groups) {
    OptionList all;
    for (const OptionList& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

std::string option_help(const OptionList& options) {
    std::string text;
    for (const OptionDefinition& d : options) {
        const std::string value = d.optionalValue ? " [" + d.placeholder + "]" : " " + d.placeholder;
        std::string left = "  --" + d.name + (d.takes_value() ? value : "");
        // Help starts at column 24; a longer left part gets two spaces instead, so the texts never
        // touch.
        if (left.size() < 24)
            left.resize(24, ' ');
        else
            left += "  ";
        text += left + d.help;
        std::string notes;
        if (!d.fallback.empty()) notes = "default " + d.fallback;
        // A min left at INT32_MIN means no range to show. With default 1 and min 1 the note reads
        // "default 1; 1 to 2147483647".
        if (d.min != INT32_MIN)
            notes += (notes.empty() ? "" : "; ") + std::to_string(d.min) + " to " + std::to_string(d.max);
        if (!notes.empty()) text += " (" + notes + ")";
        text += "\n";
    }
    return text;
}

}  // namespace tavix::tool
