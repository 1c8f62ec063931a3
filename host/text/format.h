// Numbers and cells as tavix writes them: every float and double as the
// shortest text that reads back to the same bits, a cell quoted as in
// RFC 4180 where it must be.
#pragma once

#include <string>
#include <string_view>

namespace tavix::host {

// Formats a float so that reading it back gives the same bits.
std::string format_float(float x);
// The same for a double (a time stamp as read), without an exponent from
// 1e-5 to 1e16.
std::string format_double(double x);

// A cell as delimited text: quoted as in RFC 4180 when it holds the
// delimiter, a quote or a line break.
std::string quoted_cell(std::string_view text, char delimiter);

}  // namespace tavix::host
