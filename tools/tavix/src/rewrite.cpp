#include "rewrite.h"

namespace tavix::tool {

void rewrite(const Recording& r, const std::map<std::string, std::vector<float>>& replaced, TextTable& t) {
    std::map<int, const std::vector<float>*> byIndex;
    for (const auto& [name, values] : replaced) byIndex[r.table.find(name)] = &values;
    // A second pass over the file: the reader holds only the columns used.
    rewrite_table(r.table, byIndex, [&](const std::vector<std::string>& cells, bool header) {
        if (header)
            t.header(cells);
        else
            t.row(cells);
    });
}

}  // namespace tavix::tool
