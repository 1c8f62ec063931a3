#include <process.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_tool.h"
#include "test_files.h"

namespace {

// The console streams are text: "\r\n" ends their lines.
std::string plain_lines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Removes a file the run's redirection wrote: the system may hold it open a
// moment after the command has ended (a sharing violation), so it is tried
// again for up to two seconds.
void remove_when_closed(const std::string& path) {
    for (int tries = 0; std::remove(path.c_str()) != 0 && tries < 200; ++tries) {
        if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;  // none to remove
        ::Sleep(10);
    }
}

}  // namespace

ToolRun run_tool(const std::string& dir, const std::string& tool, const std::vector<std::string>& args,
                 const std::string& input) {
    // The streams go to files of their own outside the test's folder, new
    // names each run: under load the system may hold one open a while after
    // the command has ended, and neither the folder's listing nor the next
    // run may meet it.
    static int runs = 0;
    const std::string streams = (std::filesystem::temp_directory_path() /
                                 ("tavix-test-" + std::to_string(::_getpid()) + "-" + std::to_string(++runs)))
                                    .string();
    // cmd.exe strips the outer quotes of a line that starts with one.
    std::string command = "\"cd /d \"" + dir + "\" && \"" + tool + "\"";
    for (const std::string& a : args) command += " \"" + a + "\"";
    if (!input.empty()) command += " < \"" + input + "\"";
    command += " > \"" + streams + ".out\" 2> \"" + streams + ".err\"\"";
    const int status = std::system(command.c_str());
    ToolRun r{status, plain_lines(read_file(streams + ".out")), plain_lines(read_file(streams + ".err"))};
    remove_when_closed(streams + ".out");
    remove_when_closed(streams + ".err");
    return r;
}

long process_id() { return static_cast<long>(::_getpid()); }

// Here the library shows its notices in a message box.
bool notices_reach_stderr() { return false; }

// The DLL has no cancel flag: a fit past its time ends the run.
bool fits_are_abandoned_alone() { return false; }
