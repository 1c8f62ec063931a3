/*
 * Assembles the help texts as strings and leaves printing to the caller. The general text and the
 * text of one command draw on the same command table, so a command added there appears here
 * without further change; the general text also wraps the exit statuses into lines.
 */
#include "cli/help.h"

#include "cli/command_table.h"
#include "exit_status.h"
#include "options/recording_options.h"

namespace tavix::tool {

namespace {

// "exit status: 0 result, 2 bad input ...", each status once, wrapped
// within 100 columns.
std::string exit_status_help() {
    constexpr std::size_t kWidth = 100;
    std::string text = "\nexit status:";
    // Index of the current line's first character; 1 steps over the newline the text opens with.
    std::size_t lineStart = 1;
    for (const ExitStatusMeaning& s : kExitStatuses) {
        const std::string item = std::to_string(code(s.status)) + " " + s.meaning;
        const bool first = &s == kExitStatuses;
        if (!first) text += ',';
        // The added 1 is the space before the item; the comma is already in text. With 90
        // characters on the line, an item of 12 makes 90 + 1 + 12 = 103, over 100, so it starts a
        // new line.
        if (!first && text.size() - lineStart + 1 + item.size() > kWidth) {
            text += '\n';
            lineStart = text.size();
        } else {
            text += ' ';
        }
        text += item;
    }
    return text + "\n";
}

}  // namespace

std::string usage() {
    std::string text =
        "tavix: eye-movement recordings through the Tavix_Lib routines\n\n"
        "usage: tavix COMMAND [options] RECORDING...\n"
        "       tavix help COMMAND   (or tavix COMMAND --help): the options of one command\n"
        "       tavix --version\n\n"
        "commands:\n";
    for (const Command& c : commands()) {
        std::string name = "  " + c.name;
        // Pads to the 13 columns that the help row below has typed out. As resize also cuts, a
        // name over 11 characters would lose its end here.
        name.resize(13, ' ');
        text += name + c.summary + "\n";
    }
    text += "  help       this text\n\n";
    text +=
        "recordings: delimited text (tab, comma, semicolon or whitespace; cells may be quoted), a header\n"
        "line naming the columns; empty cells, NaN and infinities mark their samples invalid; or a tracker's\n"
        "text export (.asc: time, x, y, pupil, valid, trial); - is standard input; * and ? in the last part\n"
        "of a path match files (never tavix's own leftover temporaries, NAME.tmp-XXXXXXXX).  Options of every\n"
        "command that reads one:\n";
    text += option_help(kRecordingOptions);
    text += option_help(kTrackerOptions);
    text += option_help(kDegreeOptions);
    text += "\nrange: --start I --end J (sample indices, inclusive) or --from T --to T (times)\n";
    return text + exit_status_help();
}

std::string command_help(const std::string& name) {
    const Command& c = find_command(name);
    // The command's own operands win; otherwise its files kind decides, and the last wording is
    // what remains for Each.
    const std::string operands = !c.operands.empty()                  ? c.operands
                                 : c.files == Command::Files::None     ? ""
                                 : c.files == Command::Files::OneOrTwo ? "RECORDING [RECORDING]"
                                                                       : "RECORDING...";
    std::string text = "usage: tavix " + c.name + " [options]" + (operands.empty() ? "" : " " + operands) + "\n" +
                       c.summary + "\n\noptions:\n";
    text += option_help(c.options);
    if (!c.notes.empty()) text += "\n" + c.notes;
    return text;
}

}  // namespace tavix::tool
