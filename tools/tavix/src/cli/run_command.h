#pragma once

#include <string>
#include <vector>

#include "exit_status.h"

namespace tavix::tool {

// Runs one subcommand; InputError for bad input.  Returns the exit status.
ExitStatus run_command(const std::string& name, const std::vector<std::string>& args);

// `tavix help` without a command, or the help of one command (InputError
// for an unknown one).
std::string usage();
std::string command_help(const std::string& name);

}  // namespace tavix::tool
