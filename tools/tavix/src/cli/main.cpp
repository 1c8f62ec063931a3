// tavix: a command-line host for the Tavix_Lib routines.  It reads eye
// recordings as delimited text, calls one routine per subcommand through the
// library's public header, and writes delimited text and SVG plots.
//
// How a run ends is one of the exit statuses of exit_status.h: an error is
// said in one line on standard error first.  Notices the library raises
// reach standard error from the library itself.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/run_command.h"
#include "exit_status.h"
#include "host/text/shown.h"
#include "version.h"
#include "writing/output.h"

namespace {

using namespace tavix::tool;
using tavix::host::printable;

bool asks_help(const std::string& a) { return a == "--help" || a == "-h"; }

// The command line's help, the version or the command's run.
ExitStatus run(int argc, const std::string& command, const std::vector<std::string>& args) {
    if (command == "--version") {
        print_text(std::string("tavix ") + kVersion + "\n");
        return ExitStatus::result;
    }
    if (command == "help" || asks_help(command)) {
        if (command == "help" && !args.empty()) {
            print_text(command_help(args.front()));
            return ExitStatus::result;
        }
        if (argc == 1) {
            std::fputs(usage().c_str(), stderr);
            return ExitStatus::badInput;
        }
        print_text(usage());
        return ExitStatus::result;
    }
    for (const std::string& a : args) {
        if (a == "--") break;  // the rest are files
        if (asks_help(a)) {
            print_text(command_help(command));
            return ExitStatus::result;
        }
    }
    return run_command(command, args);
}

// The one line an error ends the run with.
ExitStatus say(const std::string& command, const std::string& what, ExitStatus status) {
    std::fprintf(stderr, "tavix %s: %s\n", printable(command).c_str(), printable(what).c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    claim_standard_streams();
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "help";
    try {
        return code(run(argc, command, args));
    } catch (const InputError& e) {
        return code(say(command, e.what(), ExitStatus::badInput));
    } catch (const OutputError& e) {
        return code(say(command, e.what(), ExitStatus::outputFailure));
    } catch (const std::exception& e) {
        return code(say(command, std::string("unexpected failure: ") + e.what(), ExitStatus::outputFailure));
    }
}
