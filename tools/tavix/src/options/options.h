// Command-line options of one subcommand: "--name value", "--name=value" or
// a flag "--name"; everything else is a file, and so is everything after
// "--".  Each option carries its help,
// its default and, for a count, its allowed range, so the help text and the
// checks come from the same definition.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavix::tool {

struct OptionDefinition {
    std::string name;         // without the leading "--"
    std::string placeholder;  // of the value, "N" or "FILE"; empty for a flag
    std::string help;
    std::string fallback;                        // the default as text (shown in the help); empty: none
    long long min = INT32_MIN, max = INT32_MAX;  // the allowed range of a count
    // A flag that may take a value: "--name", "--name=value", or "--name
    // value" where the next argument reads as a number (not as a file).
    bool optionalValue = false;

    bool takes_value() const { return !placeholder.empty(); }
};

using OptionList = std::vector<OptionDefinition>;

class Options {
public:
    // InputError for an unknown option, a repeated one or a missing value.
    Options(const std::vector<std::string>& args, const OptionList& known);

    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    const std::string* value(const std::string& name) const;
    // The value given, else the definition's default.
    std::string text(const std::string& name) const;
    std::string text(const std::string& name, const std::string& fallback) const;
    // A finite number, or InputError naming the option; the definition's
    // default when not given (nullopt when it has none).
    std::optional<double> number(const std::string& name) const;
    // A number that the library takes as a float: finite as that float too.
    std::optional<float> single(const std::string& name) const;
    // A whole number within the definition's range, or InputError naming the
    // option and the range; the definition's default when not given.
    std::optional<std::int32_t> count(const std::string& name) const;

    const std::vector<std::string>& files() const { return files_; }
    bool knows(const std::string& name) const;

private:
    const OptionDefinition& definition(const std::string& name) const;
    const std::string* given_or_default(const std::string& name) const;

    OptionList known_;
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> files_;
};

// The groups' options, one list.
OptionList join(std::initializer_list<OptionList> groups);

// "  --name VALUE   help (default D)" for each option, one a line.
std::string option_help(const OptionList& options);

}  // namespace tavix::tool
