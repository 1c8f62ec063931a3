// Everything a command writes goes to temporaries first and is put in place
// at one commit point, so a run that fails leaves every file as it was:
// each file is written to a temporary beside it (beside its target, for a
// symbolic link) and standard output is spooled.  Only when every temporary
// has been written, flushed to the disk and closed, every target checked
// again and standard output written in full are the temporaries renamed
// into place, the main result last.
//
// An output is named by what it will be: the real path of its directory and
// its name.  It is refused (InputError, before anything is written) when it
// is a recording the run reads (the same file, however named; standard
// output too, when it is open on one), another output of the run, a
// directory, a device, pipe or socket (except standard output itself, named
// as "-" or by a path to the file it is open on), a file the user may not
// write or that is read-only, a file with other hard links, or a file of
// another owner that the user may not give a replacement.  A replaced file
// keeps its permission bits, its owner and its group, and its extended
// attributes (with them its access control list) where the system keeps
// them; one that cannot be given to the replacement refuses it.  A fatal signal
// removes the temporaries; a write that fails, a full disk and a closed
// standard output are an OutputError, and a closed pipe ends the process
// with SIGPIPE.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exit_status.h"
#include "writing/file_system.h"

namespace tavix::tool {

// Run first, before anything is opened: notes whether standard output can
// be written at all (a closed one is refused when the run writes to it).
void claim_standard_streams();

// Prints `text` on standard output at once (help, the version): an
// OutputError when it cannot be written in full.
void print_text(const std::string& text);

// Remembers a file the run reads, so that no output replaces it: by its
// identity once open, or by its path beforehand (nothing when it does not
// exist); "-" is standard input, known by the file it is open on.  `what`
// names it in a refusal ("recording", "study table").
void note_input(const files::Identity& identity, const std::string& path, const std::string& what = "recording");
void note_input(const std::string& path, const std::string& what = "recording");

// One output being written.
class Output {
public:
    void write(std::string_view text);
    void write(char c);

private:
    friend class Outputs;
    std::string path_;    // as the user named it ("" for standard output)
    std::string target_;  // the file renamed onto: real directory, links resolved
    files::Temporary temporary_;
    std::FILE* stream_ = nullptr;
    std::string held_;  // standard output, when it cannot be spooled to a file
    bool failed_ = false;
    int error_ = 0;

    bool is_stdout() const { return target_.empty(); }
};

class Outputs {
public:
    Outputs();
    ~Outputs();  // removes the temporaries of a run that did not commit
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // The main result: to the file `path`, or to standard output when it is
    // empty or "-".  Checks the path now (InputError) and opens its temporary.
    Output& main(const std::string& path);
    // A further file (a plot).
    Output& file(const std::string& path);

    void set_main(const std::string& path, std::string_view content) { main(path).write(content); }
    void add_file(const std::string& path, std::string_view content) { file(path).write(content); }

    // Writes everything into place; OutputError (and every file left as it
    // was) when something cannot be written, InputError when a target became
    // one that would be refused during the run.
    void commit();

private:
    Output& open(const std::string& path);
    Output& to_stdout(std::unique_ptr<Output> output);
    void recheck(Output& o);
    void finish_file(Output& o);
    void write_stdout(Output& o);
    void discard();
    std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace tavix::tool
