// Independent pieces of work (recordings, cycles) spread over the machine's
// cores.  Each piece makes its own library calls; the library keeps no
// state between calls, so the pieces share nothing but their results.
#pragma once

#include <functional>
#include <string>

namespace tavix::tool {

// Runs work(0) .. work(count - 1), on threads when there are several pieces
// and this is not already inside such a run; returns when every piece is
// done and rethrows the exception of the first piece (in order) that threw.
// When the whole takes longer than a second and standard error is a
// terminal, a line there counts the pieces done: "<what>: 3 of 10 <unit>".
//
// With `Results::writtenInOrder` each piece's result waits until every piece
// before it is done, so the pieces are handed out no further than two per
// thread ahead of the first one not yet done: one slow piece then holds up a
// bounded number of results, not all the rest.
enum class Results { collected, writtenInOrder };
void run_parallel(int count, const std::function<void(int)>& work, const std::string& what, const std::string& unit,
                  Results results = Results::collected);

}  // namespace tavix::tool
