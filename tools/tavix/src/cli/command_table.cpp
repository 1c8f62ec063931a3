/*
 * Builds the list of subcommands once and looks entries up in it by name. Each command arrives
 * with its own options; commands() appends the shared ones that its files and plots fields call
 * for, and describe_shared_options then rewrites the help of the combined list. Callers get
 * references into that one list.
 */
#include "cli/command_table.h"

#include <algorithm>

#include "options/recording_options.h"

namespace tavix::tool {

namespace {

const OptionDefinition kPlotOption = {"plot", "FILE.svg", "also draw the result", ""};
// Its help says what the command writes (describe_shared_options).
const OptionDefinition kSkipBadOption = {"skip-bad", "", "", ""};

// The help of the options every command shares, as true of `c`: what it
// writes, whether it draws, and which of them change nothing in it.
void describe_shared_options(Command& c) {
    // A command with a join counts as drawing even when plots is false, so its time-column help
    // keeps the wording it came with.
    const bool draws = c.plots || c.join;
    for (OptionDefinition& d : c.options) {
        // Tested first, so an option the command lists as unused gets this sentence and none of
        // the wordings below.
        if (std::find(c.unused.begin(), c.unused.end(), d.name) != c.unused.end()) {
            d.help = "not used by tavix " + c.name;
        } else if (d.name == "output" && d.help == output_help("the table")) {  // not the command's own
            d.help = output_help(c.writes);
        } else if (d.name == "delimiter") {
            d.help = delimiter_help(c.join ? "" : c.writes);
        } else if (d.name == "time-column" && !draws) {
            d.help = "the time column; \"none\": read no time column";
        } else if (d.name == "skip-bad") {
            d.help = "of several recordings, write " + c.of_several() +
                     " of those that can be read and name the others (exit " +
                     std::to_string(code(ExitStatus::badInput)) + ")";
        }
    }
}

}  // namespace

const std::vector<Command>& commands() {
    // Built on the first call and kept until the program ends, so a reference or pointer to a
    // command stays valid for the whole run.
    static const std::vector<Command> all = [] {
        std::vector<Command> list = {fit_command(false), fit_command(true),   velocity_command(), filter_command(),
                                     convolve_command(), translate_command(), rotate_command(),   corr_command(),
                                     xcorr_command(),    sum_bytes_command(), report_command(),   study_command(),
                                     saccades_command(),
                                     demo_command()};
        for (Command& c : list) {
            if (c.plots && c.files != Command::Files::None) c.options.push_back(kPlotOption);
            if (c.files == Command::Files::Each) c.options.push_back(kSkipBadOption);
            if (c.files != Command::Files::None)
                for (const OptionList* group : {&kTrackerOptions, &kDegreeOptions})
                    c.options.insert(c.options.end(), group->begin(), group->end());
            // Must follow the appends above: kSkipBadOption arrives with an empty help, which this
            // call fills in.
            describe_shared_options(c);
        }
        return list;
    }();
    return all;
}

const Command& find_command(const std::string& name) {
    for (const Command& c : commands())
        if (c.name == name) return c;
    throw InputError("unknown command \"" + name + "\" (see tavix help)");
}

}  // namespace tavix::tool
