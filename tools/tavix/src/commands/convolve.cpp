// tavix convolve: CONVOLVE streamed block by block over the range of a column.
#include "commands/command.h"
#include "commands/shared/kernels.h"
#include "commands/shared/reading.h"

namespace tavix::tool {

namespace {

// Streams the chosen range of one column through convolve_stream and writes one table row per
// sample: the time when the recording has one, the raw value and the convolved value. The kernel
// and the block size are checked before the recording is loaded, so a wrong option is refused
// without reading the file. Validity marks play no part.
void run_convolve(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const std::vector<float> kernel = parse_kernel(o.value("kernel"), false);
    const std::int32_t block = *o.count("block");
    // The size is widened to a signed type so that a negative block stays below it; compared as
    // unsigned, it would pass as a huge number. Equality is accepted: 5 weights run with --block 5
    // but not 4.
    if (block < static_cast<long long>(kernel.size()))
        throw InputError("--block " + std::to_string(block) + " is shorter than the kernel (" +
                         str(static_cast<int>(kernel.size())) + " weights): the carried tail would lose samples");
    const std::string column = o.text("column", o.text("x-column"));
    LoadRequest request = load_request(o);
    request.columns = {{column, "--column"}};
    request.time = TimeNeed::IfPresent;
    request.mask = false;
    const Recording r = load(files.front(), request);
    result.note(r.notes);
    const Range range = pick_range(r, o, r.size());
    const float* x = r[column].data() + range.first;
    const std::vector<float> y = convolve_stream(x, range.count(), kernel, block);
    TextTable& t = result.table;
    const bool hasTime = !r.time.empty();
    std::vector<std::string> header;
    if (hasTime) header.push_back("time");
    header.push_back(column);
    header.push_back(column + "_convolved");
    t.header(header);
    for (int i = 0; i < range.count(); ++i) {
        std::vector<std::string> row;
        // Times are indexed from the start of the recording, x and y from the start of the range:
        // with range.first 100, row 3 pairs time[103] with x[3] and y[3].
        if (hasTime) row.push_back(format_double(r.time[static_cast<std::size_t>(range.first + i)]));
        row.push_back(str(x[i]));
        row.push_back(str(y[static_cast<std::size_t>(i)]));
        t.row(row);
    }
}

}  // namespace

Command convolve_command() {
    return {
        .name = "convolve",
        .summary = "CONVOLVE: stream --column through --kernel in blocks of --block N",
        .options = join({kRecordingOptions,
                         kRangeOptions,
                         {{"column", "NAME", "the column to convolve (default: that of --x-column)", ""},
                          kKernelOption,
                          {"block", "N", "samples per CONVOLVE call, at least the kernel's length", "256", 1}}}),
        .run = run_convolve,
        .unused = {"valid-column", "valid-value", "unit"},
    };
}

}  // namespace tavix::tool
