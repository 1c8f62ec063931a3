#include "rewrite.h"

namespace tavix::tool {

void rewrite(const Recording& r, const std::map<std::string, std::vector<float>>& replaced, TextTable& t) {
    t.header(r.table.names);
    std::map<int, const std::vector<float>*> byIndex;
    for (const auto& [name, values] : replaced) byIndex[r.table.find(name)] = &values;
    std::vector<std::string> row;
    for (int i = 0; i < r.size(); ++i) {
        row.clear();
        for (int c = 0; c < static_cast<int>(r.table.names.size()); ++c) {
            const std::string& cell = r.table.cell(i, c);
            const auto it = byIndex.find(c);
            row.push_back(it == byIndex.end() || cell.empty() ? cell : str((*it->second)[static_cast<std::size_t>(i)]));
        }
        t.row(row);
    }
}

}  // namespace tavix::tool
