#include "page/study_table.h"

#include <algorithm>
#include <fstream>

#include "exit_status.h"

namespace tavix::tool {

namespace {

// The cells of one line: split at tabs, a cell in quotes unquoted ("" a quote).
std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"' && (quoted || cells.back().empty())) {
            quoted = !quoted;
        } else if (c == '\t' && !quoted) {
            cells.emplace_back();
        } else if (c != '\r' || quoted) {
            cells.back() += c;
        }
    }
    return cells;
}

}  // namespace

StudyTable read_study_table(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path + ": cannot open the study table");
    StudyTable t;
    std::string line;
    int number = 0;
    bool header = true;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#' || line == "\r") continue;
        std::vector<std::string> cells = cells_of(line);
        if (header) {
            header = false;
            for (const char* needed : {"start", "end", "outcome"})
                if (std::find(cells.begin(), cells.end(), needed) == cells.end())
                    throw InputError(path + ":" + std::to_string(number) + ": no column \"" + needed +
                                     "\": this is not a study table of tavix fit --frequency");
            if (cells.front() != "file")
                throw InputError(path + ":" + std::to_string(number) +
                                 ": the first column must be \"file\", naming each row's recording");
            t.columns.assign(cells.begin() + 1, cells.end());
            continue;
        }
        if (cells.size() > t.columns.size() + 1)
            throw InputError(path + ":" + std::to_string(number) + ": " + std::to_string(cells.size()) +
                             " cells, but the header names " + std::to_string(t.columns.size() + 1));
        cells.resize(t.columns.size() + 1);
        const std::string file = cells.front();
        if (!t.rows.count(file)) t.files.push_back(file);
        t.rows[file].emplace_back(cells.begin() + 1, cells.end());
    }
    if (header) throw InputError(path + ": an empty study table");
    return t;
}

}  // namespace tavix::tool
