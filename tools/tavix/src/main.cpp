// tavix: a command-line host for the Tavix_Lib routines.  It reads eye
// recordings as delimited text, calls one routine per subcommand through the
// library's public header, and writes delimited text and SVG plots.
//
// Exit status: 0 on success, 2 for bad input or a bad command line (after a
// one-line message on standard error), 1 when an output cannot be written
// in full or for anything unexpected.  Notices
// the library raises reach standard error from the library itself.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "table.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "help";
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(tavix::tool::usage().c_str(), stdout);
        return argc > 1 ? 0 : 2;
    }
    try {
        return tavix::tool::run_command(command, args);
    } catch (const tavix::tool::InputError& e) {
        std::fprintf(stderr, "tavix %s: %s\n", command.c_str(), e.what());
        return 2;
    } catch (const tavix::tool::OutputError& e) {
        std::fprintf(stderr, "tavix %s: %s\n", command.c_str(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavix %s: unexpected failure: %s\n", command.c_str(), e.what());
        return 1;
    }
}
