// tavix sum-bytes: SumByteArry of the valid column.
#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/shared/reading.h"

namespace tavix::tool {

namespace {

// Adds up the mask of one recording over a picked range and writes the total as a single row. A
// request without a valid column is refused before the file is loaded, since there would be no
// mask to sum. The row gives both ends of the range beside the sum.
void run_sum_bytes(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    LoadRequest request = load_request(o);
    if (request.validColumn == "none") throw InputError("tavix sum-bytes needs a valid column");
    request.time = range_time_need(o);
    const Recording r = load(files.front(), request);
    result.note(r.notes);
    const Range range = pick_range(r, o, r.size());
    // The pointer moves to the range's first sample and both ends count: a range of 10 to 19
    // passes offset 10 and 10 samples.
    const std::int32_t sum = SumByteArry(r.mask.data() + range.first, range.count());
    TextTable& t = result.table;
    t.header({"column", "start", "end", "sum"});
    t.row({r.table.names[static_cast<std::size_t>(r.validColumn)], str(range.first), str(range.last),
           std::to_string(sum)});
}

}  // namespace

Command sum_bytes_command() {
    return {
        .name = "sum-bytes",
        .summary = "SumByteArry: sum of the valid column",
        .options = join({kRecordingOptions, kRangeOptions}),
        .run = run_sum_bytes,
        .unused = {"x-column", "y-column", "unit", "screen-px", "screen-cm", "distance-cm", "px-per-deg"},
    };
}

}  // namespace tavix::tool
