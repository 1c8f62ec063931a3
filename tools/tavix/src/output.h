// Everything a command writes is collected first and put in place at the
// end, so a run that fails leaves nothing half-written: each file goes to a
// temporary file beside it, and only when every one of them has been written
// in full are they renamed into place; standard output is printed last.
#pragma once

#include <string>
#include <vector>

namespace tavix::tool {

class Outputs {
public:
    // The main result: to `path`, or to standard output when it is empty.
    void set_main(std::string path, std::string content);
    void add_file(std::string path, std::string content);
    // Writes everything; InputError (and nothing left behind) when a file
    // cannot be written.
    void commit();

private:
    struct Pending {
        std::string path;
        std::string content;
    };
    std::vector<Pending> files_;
    std::string stdout_;
};

}  // namespace tavix::tool
