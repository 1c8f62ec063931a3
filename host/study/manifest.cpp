/*
 * Turns a manifest table into rows with their settings resolved. read_manifest first sorts the
 * header's columns into the file, setting and grouping columns, then hands each line to row_of,
 * which relies on that sorting being finished. A fault of the table or its header throws
 * InputError, while a fault within a row is kept in its problems so that the rows after it are
 * still read. study_columns supplies both the study table's header and the names a grouping column
 * may not take.
 */
#include "host/study/manifest.h"

#include <algorithm>
#include <filesystem>

#include "host/input_error.h"
#include "host/study/cycle_study.h"
#include "host/text/shown.h"

namespace tavix::host {

namespace {

// A grouping column that would be mistaken: one of the study table's own
// names, or a setting's name spelled as a Python keyword ("time_unit").
void check_group_name(const Manifest& m, int headerLine, const std::string& name) {
    const std::string at = m.path + ":" + std::to_string(headerLine) + ": column " + shown(name) + ": ";
    // The rows are not read yet, so whether any is desaccaded is unknown: the wider table is
    // assumed, and velocity_lag_ms is refused as a grouping column in every manifest.
    const std::vector<std::string> table = study_columns(true);
    if (name == "file" || std::find(table.begin(), table.end(), name) != table.end())
        throw InputError(at + "the study table has a column of that name; call the grouping column otherwise");
    std::string dashed = name;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    // read_manifest has already taken the exact setting names, so what is caught here is a name
    // that becomes one once dashed: time_unit gives time-unit, which would otherwise be carried as
    // a group and set nothing.
    if (dashed != name && find_setting(dashed))
        throw InputError(at + "a setting's column is named as its long option: " + dashed);
    if (name.empty()) throw InputError(at + "a column without a name; name each grouping column");
}

// Joins by text alone, without touching the disk: data/study.tsv naming ../raw/a.txt gives
// raw/a.txt. A manifest called "-" has no folder, so its file names stay as written.
std::string resolved(const std::string& manifest, const std::string& file) {
    const std::filesystem::path p(file);
    if (p.is_absolute() || manifest == "-") return file;
    const std::filesystem::path folder = std::filesystem::path(manifest).parent_path();
    return folder.empty() ? file : (folder / p).lexically_normal().string();
}

ManifestRow row_of(const Manifest& m, const std::vector<int>& settingColumns, const std::vector<int>& groupColumns,
                   int fileColumn, const SettingTexts& commandLine, int line, const std::vector<std::string>& cells,
                   bool study) {
    // A line shorter than the header reads as having empty cells at its end, so its missing
    // settings fall to the command line.
    const auto cell = [&](int c) {
        const auto at = static_cast<std::size_t>(c);
        return at < cells.size() ? cells[at] : std::string();
    };
    ManifestRow row;
    row.line = line;
    row.file = cell(fileColumn);
    row.path = resolved(m.path, row.file);
    for (const int c : groupColumns) row.groups.push_back(cell(c));
    // settingColumns[k] and m.settings[k] describe the same column, so the two lists must grow
    // together.
    for (std::size_t k = 0; k < settingColumns.size(); ++k)
        if (!cell(settingColumns[k]).empty()) row.texts.emplace_back(m.settings[k], cell(settingColumns[k]));
    // A setting named as its column (the command line's were read before).
    const SettingLabel label = [](const std::string& name) { return name; };
    std::vector<std::string> problems;
    if (row.file.empty()) problems.push_back("no file named (its file cell is empty)");
    // Has to precede the loop below, which replaces the target file in the finished settings. That
    // loop walks the row's own texts, so a target file from the command line keeps its path as
    // given.
    row.settings = settings_from(merged(commandLine, row.texts), label, problems);
    // A target file a row names lies beside the manifest, as its recording.
    for (const auto& [name, text] : row.texts)
        if (name == "target-file") row.settings.targetFile = resolved(m.path, text);
    if (study && !row.settings.study())
        problems.push_back("no frequency: give it a frequency (or period) cell, or --frequency for every row");
    for (const std::string& p : problems) row.problems.push_back(m.path + ":" + std::to_string(line) + ": " + p);
    return row;
}

}  // namespace

std::vector<std::string> study_columns(bool desaccaded) {
    std::vector<std::string> names{"frequency"};
    const std::vector<std::string> study = CycleStudy::header(true, true, desaccaded);
    names.insert(names.end(), study.begin(), study.end());
    names.push_back("lag_ms");
    if (desaccaded) names.push_back("velocity_lag_ms");
    return names;
}

bool desaccaded(const Manifest& m) {
    return std::any_of(m.rows.begin(), m.rows.end(), [](const ManifestRow& r) { return r.settings.desaccadeMs; });
}

std::string phase_lag_of_ms(const std::string& column) {
    if (column == "lag_ms") return "phase_lag";
    if (column == "velocity_lag_ms") return "velocity_phase_lag";
    return "";
}

Manifest read_manifest(const std::string& path, const SettingTexts& commandLine, const ReadOptions& reading,
                       bool study) {
    Manifest m;
    m.path = path;
    // Of the caller's reading options just the opened hook is passed on; the rest keep their
    // defaults for the manifest.
    ReadOptions options;
    options.opened = reading.opened;
    Table table = open_table(path, options);
    if (table.tracker) throw InputError(path + ": a tracker's export, not a manifest (a table with a file column)");
    int fileColumn = -1;
    std::vector<int> settingColumns, groupColumns;
    for (int c = 0; c < static_cast<int>(table.names.size()); ++c) {
        const std::string& name = table.names[static_cast<std::size_t>(c)];
        if (name == "file") {
            fileColumn = c;
        } else if (find_setting(name)) {
            settingColumns.push_back(c);
            m.settings.push_back(name);
        } else {
            check_group_name(m, table.headerLine, name);
            groupColumns.push_back(c);
            m.groups.push_back(name);
        }
    }
    // Tested before any row is read, since cell() would turn -1 into a huge index and give each
    // row an empty file name.
    if (fileColumn < 0)
        throw InputError(path + ":" + std::to_string(table.headerLine) +
                         ": no column \"file\": a manifest names each recording in its file column");
    table.read_text([&](int line, const std::vector<std::string>& cells) {
        m.rows.push_back(row_of(m, settingColumns, groupColumns, fileColumn, commandLine, line, cells, study));
    });
    // Rows with problems count too, as row_of returns them like the others.
    if (m.rows.empty()) throw InputError(path + ":" + std::to_string(table.headerLine) + ": no row after the header");
    return m;
}

}  // namespace tavix::host
