// The table of tavix's subcommands, each with every option it takes: its
// own and those every command of its kind shares (--plot, --skip-bad, the
// tracker's and the degrees'), their help as true of it.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tavix::tool {

// Every command, in the order `tavix help` lists them.
const std::vector<Command>& commands();

// The command of that name; InputError for an unknown one.
const Command& find_command(const std::string& name);

}  // namespace tavix::tool
