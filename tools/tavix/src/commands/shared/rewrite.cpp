#include "commands/shared/rewrite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavix::tool {

namespace {

// For the tests: the file TAVIX_TEST_BETWEEN_PASSES names (a FIFO the test
// holds open) is read to its end between the two passes, so that a test can
// change the recording there, at a moment it knows.
void wait_between_passes() {
    const char* name = std::getenv("TAVIX_TEST_BETWEEN_PASSES");
    if (!name || !*name) return;
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return;
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, file) > 0) {
    }
    std::fclose(file);
}

}  // namespace

Recording load_positions(const std::string& path, LoadRequest request) {
    if (!request.degrees.asked()) return load(path, request);
    Table table = open_table(path, request.reading);
    std::vector<int> taken;
    for (const auto& column : request.columns) taken.push_back(table.find(column.first));
    for (const std::string& name : table.names) {
        // A column moved under another name ("x" for the eye --eye names) is taken once.
        const int c = table.find(name);
        if (!request.position_axis(name) || std::find(taken.begin(), taken.end(), c) != taken.end()) continue;
        taken.push_back(c);
        request.columns.push_back({name, ""});
    }
    return load(path, request, std::move(table));
}

void rewrite(const Recording& r, const std::map<std::string, std::vector<float>>& moved, TextTable& t) {
    std::map<int, const std::vector<float>*> byIndex;
    for (const auto& [name, values] : r.columns) byIndex[r.table.find(name)] = &values;
    for (const auto& [name, values] : moved) byIndex[r.table.find(name)] = &values;
    // A second pass over the file: the reader holds only the columns used.
    wait_between_passes();
    rewrite_table(r.table, byIndex,
                  {.header = [&](const std::vector<std::string>& names) { t.header(names); },
                   .sample = [&](const std::vector<std::string>& cells) { t.row(cells); },
                   .asRead = [&](const std::string& line) { t.line_as_read(line); }});
}

}  // namespace tavix::tool
