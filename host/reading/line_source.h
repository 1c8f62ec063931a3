// A recording that is not delimited text, handed to the delimited-text
// reader as the lines of one: a header line, then one line per sample, each
// with the number of the line of the file it comes from (for messages).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavix::host {

class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line (without its line break) and the file's line number it
    // stands for; false at the end.  InputError for what cannot be read.
    virtual bool next(std::string& line, int& number) = 0;
};

// Opens the lines again from the start (a command that reads its recording twice).
using LineSourceFactory = std::function<std::unique_ptr<LineSource>()>;

}  // namespace tavix::host
