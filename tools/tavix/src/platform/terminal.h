// Whether standard error is a terminal (a progress line is for a person).
#pragma once

namespace tavix::tool {

bool stderr_is_terminal();

}  // namespace tavix::tool
