// The help of the command line: `tavix help` (every command, the options
// every command that reads recordings shares, the exit statuses) and the
// help of one command.
#pragma once

#include <string>

namespace tavix::tool {

std::string usage();
// InputError for an unknown command.
std::string command_help(const std::string& name);

}  // namespace tavix::tool
