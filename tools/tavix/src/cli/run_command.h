#pragma once

#include <string>
#include <vector>

#include "exit_status.h"

namespace tavix::tool {

// Runs one subcommand; InputError for bad input.  Returns the exit status.
ExitStatus run_command(const std::string& name, const std::vector<std::string>& args);

}  // namespace tavix::tool
