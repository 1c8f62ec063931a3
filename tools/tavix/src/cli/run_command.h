#pragma once

#include <string>
#include <vector>

namespace tavix::tool {

// Exit statuses: a result, bad input (nothing written), no result (said in
// words on standard error; the table shows what there is).
constexpr int kResult = 0, kBadInput = 2, kNoResult = 3;

// Runs one subcommand; InputError for bad input.  Returns the exit status.
int run_command(const std::string& name, const std::vector<std::string>& args);

// `tavix help` without a command, or the help of one command (InputError
// for an unknown one).
std::string usage();
std::string command_help(const std::string& name);

}  // namespace tavix::tool
