// Command-line options of one subcommand: "--name value", "--name=value" or
// a flag "--name"; everything else is a file.  Each subcommand says which
// options it knows, so a misspelt one is an error rather than ignored.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavix::tool {

struct OptionDefinition {
    std::string name;  // without the leading "--"
    bool takesValue;
};

class Options {
public:
    // InputError for an unknown option or a value that is missing.
    Options(const std::vector<std::string>& args, const std::vector<OptionDefinition>& known);

    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    const std::string* value(const std::string& name) const;
    std::string text(const std::string& name, const std::string& fallback) const;
    // Numbers, or InputError naming the option.
    std::optional<double> number(const std::string& name) const;
    double number(const std::string& name, double fallback) const;
    std::optional<long long> integer(const std::string& name) const;
    long long integer(const std::string& name, long long fallback) const;

    const std::vector<std::string>& files() const { return files_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> files_;
};

}  // namespace tavix::tool
