// tavix: a command-line host for the Tavix_Lib routines.  It reads eye
// recordings as delimited text, calls one routine per subcommand through the
// library's public header, and writes delimited text and SVG plots.
//
// Exit status: 0 a result, 2 bad input or a bad command line (after a
// one-line message on standard error), 3 no result (said in words on
// standard error), 1 an output that cannot be written in full, or anything
// unexpected.  Notices the library raises reach
// standard error from the library itself.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/run_command.h"
#include "exit_status.h"
#include "host/text/shown.h"
#include "writing/output.h"

#ifndef TAVIX_VERSION
#define TAVIX_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    tavix::tool::claim_standard_streams();
    std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "help";
    const std::string shown_command = tavix::host::printable(command);
    using tavix::host::printable;
    const auto asks_help = [](const std::string& a) { return a == "--help" || a == "-h"; };
    try {
        if (command == "--version") {
            tavix::tool::print_text(std::string("tavix ") + TAVIX_VERSION + "\n");
            return 0;
        }
        if (command == "help" || asks_help(command)) {
            if (command == "help" && !args.empty()) {
                tavix::tool::print_text(tavix::tool::command_help(args.front()));
                return 0;
            }
            if (argc == 1) {
                std::fputs(tavix::tool::usage().c_str(), stderr);
                return tavix::tool::kBadInput;
            }
            tavix::tool::print_text(tavix::tool::usage());
            return 0;
        }
        for (const std::string& a : args) {
            if (a == "--") break;  // the rest are files
            if (asks_help(a)) {
                tavix::tool::print_text(tavix::tool::command_help(command));
                return 0;
            }
        }
        return tavix::tool::run_command(command, args);
    } catch (const tavix::tool::InputError& e) {
        std::fprintf(stderr, "tavix %s: %s\n", shown_command.c_str(), printable(e.what()).c_str());
        return tavix::tool::kBadInput;
    } catch (const tavix::tool::OutputError& e) {
        std::fprintf(stderr, "tavix %s: %s\n", shown_command.c_str(), printable(e.what()).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavix %s: unexpected failure: %s\n", shown_command.c_str(), printable(e.what()).c_str());
        return 1;
    }
}
