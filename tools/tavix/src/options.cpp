/*
 * Sorts a subcommand's arguments into values, flags and files, then converts values to numbers on
 * request. The constructor checks names against the known options and whether a value is present;
 * a malformed number is found only when number or integer is called. Those return nullopt for an
 * option that was not given, and the overloads with a fallback replace just that case, so bad text
 * still throws.
 */
#include "options.h"

#include <charconv>

#include "table.h"

namespace tavix::tool {

Options::Options(const std::vector<std::string>& args, const std::vector<OptionDefinition>& known) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The shortest option is three characters, "--x"; "-x" and a bare "--" are taken as files.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            files_.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so "--name=a=b" gives the value "a=b" and "--name=" an empty
        // one.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionDefinition* option = nullptr;
        for (const OptionDefinition& k : known)
            if (k.name == name) option = &k;
        if (!option) throw InputError("unknown option --" + name + " (see tavix help)");
        if (!option->takesValue) {
            if (inlineValue) throw InputError("--" + name + " takes no value");
            flags_.insert(name);
            continue;
        }
        if (inlineValue) {
            values_[name] = *inlineValue;
        } else {
            if (i + 1 >= args.size()) throw InputError("--" + name + " needs a value");
            // Takes the next argument whatever it looks like, even one starting with "--", and
            // steps past it. A repeated option keeps its last value.
            values_[name] = args[++i];
        }
    }
}

const std::string* Options::value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
}

std::string Options::text(const std::string& name, const std::string& fallback) const {
    const std::string* v = value(name);
    return v ? *v : fallback;
}

std::optional<double> Options::number(const std::string& name) const {
    const std::string* v = value(name);
    if (!v) return std::nullopt;
    double x = 0.0;
    // from_chars accepts no leading plus, so it is skipped here.
    const char* begin = v->data() + (!v->empty() && v->front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, v->data() + v->size(), x);
    if (v->empty() || error != std::errc() || end != v->data() + v->size())
        throw InputError("--" + name + " \"" + *v + "\" is not a number");
    return x;
}

double Options::number(const std::string& name, double fallback) const {
    return number(name).value_or(fallback);
}

std::optional<long long> Options::integer(const std::string& name) const {
    const std::string* v = value(name);
    if (!v) return std::nullopt;
    long long x = 0;
    const char* begin = v->data() + (!v->empty() && v->front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, v->data() + v->size(), x);
    // The end must be reached: "1.5" stops at the point and is refused, as is a number too large
    // for long long.
    if (v->empty() || error != std::errc() || end != v->data() + v->size())
        throw InputError("--" + name + " \"" + *v + "\" is not a whole number");
    return x;
}

long long Options::integer(const std::string& name, long long fallback) const {
    return integer(name).value_or(fallback);
}

}  // namespace tavix::tool
