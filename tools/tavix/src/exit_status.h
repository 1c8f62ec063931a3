// How a run of tavix ends: its exit statuses, each named once with what it
// tells, and the errors that end a run with one.
#pragma once

#include <stdexcept>

#include "host/input_error.h"

namespace tavix::tool {

enum class ExitStatus : int {
    result = 0,
    outputFailure = 1,  // an output that cannot be written in full, or anything unexpected
    badInput = 2,       // nothing written
    noResult = 3,       // said in words on standard error; the table shows what there is
};

// Every status as `tavix help` lists it, in its order.
struct ExitStatusMeaning {
    ExitStatus status;
    const char* meaning;
};
inline constexpr ExitStatusMeaning kExitStatuses[] = {
    {ExitStatus::result, "result"},
    {ExitStatus::badInput, "bad input (nothing written)"},
    {ExitStatus::noResult, "no result (said on standard error)"},
    {ExitStatus::outputFailure, "an output that cannot be written in full, or anything unexpected"},
};

// The number of a status, as the process returns it and help texts show it.
constexpr int code(ExitStatus status) { return static_cast<int>(status); }

// Bad input (a bad command line, recording or option; an output refused):
// the host library's error.  The tool prints its one-line message and ends
// with ExitStatus::badInput.
using host::InputError;

// A file or standard output could not be written in full.  The tool prints
// the one-line message and ends with ExitStatus::outputFailure.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tavix::tool
