#include "options/file_list.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "exit_status.h"

namespace tavix::tool {

namespace {

// '*' any run of characters, '?' any one.  On a mismatch the last '*' takes
// one more character, so the match never backtracks further than that.
bool matches(const std::string& pattern, const std::string& name) {
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A temporary tavix's own output left behind (by kill -9 or a power cut):
// NAME.tmp-XXXXXXXX, eight lowercase hex digits, as the output writer names
// them.  Half a table, never a recording of the user's.
bool own_temporary(const std::string& name) {
    constexpr std::string_view mark = ".tmp-";
    constexpr std::size_t digits = 8;
    if (name.size() < mark.size() + digits) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - mark.size() - digits);
    return tail.starts_with(mark) && std::all_of(tail.begin() + mark.size(), tail.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

std::vector<std::string> expand_files(const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        std::error_code error;
        if (arg.find_first_of("*?") == std::string::npos || fs::exists(arg, error)) {
            files.push_back(arg);
            continue;
        }
        const fs::path path(arg);
        const fs::path dir = path.parent_path();
        const std::string pattern = path.filename().string();
        if (dir.string().find_first_of("*?") != std::string::npos)
            throw InputError(arg + ": a pattern may hold * and ? in its last part only");
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, error)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file(error) && matches(pattern, name) && !own_temporary(name))
                found.push_back(dir.empty() ? name : (dir / name).string());
        }
        if (found.empty()) throw InputError(arg + ": no recording matches");
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

}  // namespace tavix::tool
