#pragma once

#include <string>
#include <vector>

namespace tavix::tool {

// Runs one subcommand; InputError for bad input.  Returns the exit status.
int run_command(const std::string& name, const std::vector<std::string>& args);

std::string usage();

}  // namespace tavix::tool
