// tavix filter: Filter_Lib over the range of a column.
#include <algorithm>
#include <cmath>

#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/shared/kernels.h"
#include "commands/shared/reading.h"
#include "host/filter/filter_cells.h"
#include "plots/command_plots.h"

namespace tavix::tool {

namespace {

// Smooths the chosen range of one column with Filter_Lib, writes raw value, filtered value and
// mask per sample, and draws both curves when a plot is asked for. The source and mask pointers,
// the filtered values and the flags all count from the start of the range, while r.time and
// r.valid count from the start of the recording. The table loop also prepares the plot: it blanks
// filtered values and collects the flags, so it has to run first.
void run_filter(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const std::vector<float> kernel = parse_kernel(o.value("kernel"), true);
    const std::string column = o.text("column", o.text("x-column"));
    LoadRequest request = load_request(o);
    request.columns = {{column, "--column"}};
    request.time = TimeNeed::IfPresent;
    const Recording r = load(files.front(), request);
    result.note(r.notes);
    const Range range = pick_range(r, o, r.size());
    const int n = range.count(), k = static_cast<int>(kernel.size());
    // At least one sample more than the kernel has weights is required: 5 weights need 6 samples.
    if (n < k + 1)
        throw InputError(r.table.path + ": samples " + str(range.first) + " to " + str(range.last) + " are " + str(n) +
                         "; a kernel of " + str(k) + " weights needs at least " + str(k + 1));
    const float* source = r[column].data() + range.first;
    const std::uint8_t* mask = r.mask.data() + range.first;
    // The last entries, which the filter leaves alone, keep the raw samples.
    std::vector<float> filtered(source, source + n);
    Filter_Lib(source, n, kernel.data(), k, filtered.data(), mask);

    TextTable& t = result.table;
    const bool hasTime = !r.time.empty();
    std::vector<std::string> header;
    if (hasTime) header.push_back("time");
    // Only the name starting with 'v' stands alone; the others are suffixes. For column x the
    // headings are x, x_filtered and valid, in the order the row cells are pushed.
    for (const char* h : {"", "_filtered", "valid"}) header.push_back(*h == 'v' ? h : column + h);
    t.header(header);
    // The entries the routine leaves unwritten and the invalid positions
    // (where it smooths a held value) are empty cells.
    const int written = host::FilterWindow(k).written(n);
    std::vector<bool> flags;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> row;
        if (hasTime) row.push_back(format_double(r.time[static_cast<std::size_t>(range.first + i)]));
        row.push_back(str(source[i]));
        // The blank is stored in filtered itself and not just in the cell, so the smooth curve
        // drawn later lacks the same points as the table.
        if (i >= written || !r.valid(range.first + i)) filtered[static_cast<std::size_t>(i)] = NAN;
        row.push_back(str(filtered[static_cast<std::size_t>(i)]));
        // The mask byte is read as signed before printing, so a stored 255 appears as -1.
        row.push_back(str(static_cast<int>(static_cast<std::int8_t>(mask[i]))));
        t.row(row);
        flags.push_back(r.valid(range.first + i));
    }
    // The rows are still written in this case; the entry in noResult explains why their filtered
    // cells are empty.
    if (std::find(flags.begin(), flags.end(), true) == flags.end())
        result.noResult.push_back(r.table.path + ": nothing filtered: no valid sample of \"" + column +
                                  "\" in samples " + str(range.first) + " to " + str(range.last));
    if (!o.has("plot")) return;
    const Axis axis = time_axis(r, range);
    LineCollector rawLine(line("raw " + column, "raw", "#9ecae1", 3.0, {}, {}), axis.extent());
    LineCollector smoothLine(line("filtered, " + str(k) + " weights", "processed", "#08519c", 1.8, {}, {}),
                             axis.extent());
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // The raw curve leaves out invalid samples, although the table shows their raw values.
        rawLine.add(axis.x[at], flags[at] ? source[i] : NAN);
        smoothLine.add(axis.x[at], filtered[at]);
    }
    Plot p;
    p.title = "Filter_Lib on " + column + ", samples " + str(range.first) + " to " + str(range.last) + ", kernel " +
              o.text("kernel");
    p.xLabel = axis.label;
    p.yLabel = column + " (" + unit_label(o, r, column) + ")";
    p.series.push_back(rawLine.finish());
    p.series.push_back(smoothLine.finish());
    p.invalid = invalid_bands(axis.x, flags);
    result.plot = render_svg(p);
}

}  // namespace

Command filter_command() {
    return {
        .name = "filter",
        .summary = "Filter_Lib: smooth --column with --kernel",
        .options =
            join({kRecordingOptions,
                  kRangeOptions,
                  {{"column", "NAME", "the column to smooth (default: that of --x-column)", ""}, kKernelOption}}),
        .plots = true,
        .run = run_filter,
    };
}

}  // namespace tavix::tool
