// What the tool's tests share: a table as tavix writes it, read back by
// column, and a fixture that runs tavix in a directory of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace tool_test {

namespace fs = std::filesystem;

inline std::vector<std::string> split(const std::string& line, char delimiter) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, delimiter)) cells.push_back(cell);
    if (!line.empty() && line.back() == delimiter) cells.push_back("");
    return cells;
}

// A delimited table as text: the header's names to columns of cells; lines
// that start with '#' are kept apart.
struct TextTable {
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::string>> columns;
    std::vector<std::string> comments;
    std::size_t rows = 0;

    static TextTable parse(const std::string& text) {
        TextTable t;
        std::stringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (line[0] == '#') {
                t.comments.push_back(line);
                continue;
            }
            const auto cells = split(line, '\t');
            if (t.names.empty()) {
                t.names = cells;
                continue;
            }
            for (std::size_t c = 0; c < t.names.size(); ++c)
                t.columns[t.names[c]].push_back(c < cells.size() ? cells[c] : "");
            ++t.rows;
        }
        return t;
    }
    float number(const std::string& name, std::size_t row) const {
        return std::strtof(columns.at(name).at(row).c_str(), nullptr);
    }
    std::vector<float> numbers(const std::string& name) const {
        std::vector<float> v;
        for (const std::string& s : columns.at(name)) v.push_back(std::strtof(s.c_str(), nullptr));
        return v;
    }
};

struct Result {
    int status;
    std::string out, err;
};

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() / ("tavix-tool-test-" + std::to_string(process_id())) / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Under wine a file the tool had open can stay locked a moment after
        // it exits: a directory left behind is no failure of the test.
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir_, ignored);
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // Runs tavix in the test's own directory (standard input from the file
    // `input` there, when given).
    Result tavix(const std::vector<std::string>& args, const std::string& input = "") const {
        const ToolRun run = run_tool(dir_.string(), TAVIX_TOOL, args, input);
        return {run.status, run.out, run.err};
    }

    // Files the test directory holds, by name.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

}  // namespace tool_test
