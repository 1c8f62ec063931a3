// Running tavix as a user would, from a shell in a given directory: the
// platform's own way of starting it and of reading its exit status.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status;            // the exit status; -1 when it did not exit normally
    std::string out, err;  // with "\n" ending each line
};

// Runs `tool` with `args` in `dir`, standard output and error captured;
// standard input from the file `input` of `dir` when it is not empty.
ToolRun run_tool(const std::string& dir, const std::string& tool, const std::vector<std::string>& args,
                 const std::string& input = "");

// This process's id, to keep the test directories of parallel runs apart.
long process_id();

// Whether the library's notices reach the tool's standard error.
bool notices_reach_stderr();
// Whether a fit running past --give-up-after is abandoned alone and the run
// goes on (the library's cancel flag), rather than the run ended.
bool fits_are_abandoned_alone();
