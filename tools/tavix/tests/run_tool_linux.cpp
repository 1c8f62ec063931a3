/*
 * Runs the tool through the shell with its output sent to two files in `dir`, then reads and
 * removes them.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "run_tool.h"
#include "test_files.h"

ToolRun run_tool(const std::string& dir, const std::string& tool, const std::vector<std::string>& args,
                 const std::string& input) {
    // Single quotes keep blanks, `$` and `*` in an argument from the shell; an argument must not
    // contain one itself.
    std::string command = "cd '" + dir + "' && '" + tool + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    if (!input.empty()) command += " < '" + input + "'";
    command += " > .stdout 2> .stderr";
    const int raw = std::system(command.c_str());
    // Both files are read here, before they are removed below.
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir + "/.stdout"), read_file(dir + "/.stderr")};
    std::remove((dir + "/.stdout").c_str());
    std::remove((dir + "/.stderr").c_str());
    return r;
}

long process_id() { return static_cast<long>(::getpid()); }

// Here the library writes its notices to standard error.
bool notices_reach_stderr() { return true; }

bool fits_are_abandoned_alone() { return true; }
