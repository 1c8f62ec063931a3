// The page's one script, inline: it sorts the table of cycles by a column
// when its header is clicked (numbers as numbers, empty cells last) and
// shows only the rows that hold what is typed in the filter box.  The
// page's content security policy allows this script alone, by its SHA-256
// hash, and still nothing fetched from anywhere.
#pragma once

#include <string>

namespace tavix::tool {

// The script's text, as the page holds it between <script> and </script>.
const std::string& page_script();
// "'sha256-...'": the source expression of the policy that allows it.
std::string page_script_source();

// The SHA-256 digest of `bytes`, in base64.
std::string sha256_base64(const std::string& bytes);

}  // namespace tavix::tool
