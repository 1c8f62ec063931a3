// Everything a command writes goes to temporaries first and is put in place
// at the end, so a run that fails leaves every file as it was: each file is
// written to a temporary beside it (beside its target, for a symbolic link)
// and only when every one of them has been written, flushed and closed are
// they renamed into place; standard output is spooled and printed last.
//
// An output is refused (InputError, before anything is written) when it is
// a recording the run reads (the same file, however named), a directory, a
// device, pipe or socket (except standard output itself, named as "-" or by
// a path to the file it is open on), a file the user may not write or that
// is read-only, or a file with other hard links.  A replaced file keeps its
// permission bits.  An interruption removes the temporaries; a write that
// fails is an OutputError, and a closed pipe ends the process with SIGPIPE.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace tavix::tool {

// A file or standard output could not be written in full.  The tool prints
// the one-line message and leaves with status 1.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Remembers a file the run reads, so that no output replaces it: by its
// identity once open, or by its path beforehand (nothing when it does not
// exist).
void note_input(const files::Identity& identity, const std::string& path);
void note_input(const std::string& path);

// One output being written.
class Output {
public:
    void write(std::string_view text);
    void write(char c);

private:
    friend class Outputs;
    std::string path_;       // as the user named it ("" for standard output)
    std::string target_;     // the file renamed onto (links resolved)
    std::string temporary_;  // empty for standard output
    std::FILE* stream_ = nullptr;
    std::string held_;       // standard output, when it cannot be spooled to a file
    bool failed_ = false;
    int error_ = 0;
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
    // was) when something cannot be written.
    void commit();

private:
    Output& open(const std::string& path);
    void discard();
    std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace tavix::tool
