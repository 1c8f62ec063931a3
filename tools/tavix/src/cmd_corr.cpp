// tavix corr: CorrCoefficient_Lib of two series.
#include "Tavix_Lib.h"
#include "command.h"
#include "mask.h"
#include "pair.h"

namespace tavix::tool {

namespace {

void run_corr(const Options& o, const std::vector<std::string>& files, Report& report) {
    const Pair p = load_pair(o, files, range_time_need(o), true);
    const Range range = pick_range(p.first, o, p.size());
    if (p.twoFiles) pick_range(p.second, o, p.size());  // the bounds must lie in both
    std::vector<std::uint8_t> mask(p.first.mask);
    if (p.twoFiles)
        for (int i = 0; i < p.size(); ++i)
            if (!p.second.valid(i)) mask[static_cast<std::size_t>(i)] = 0;
    int valid = 0;
    for (int i = range.first; i <= range.last; ++i) valid += is_valid(mask[static_cast<std::size_t>(i)]);
    const float r = CorrCoefficient_Lib(p.seriesA().data(), p.seriesB().data(), mask.data(), range.first, range.last);
    TextTable& t = report.table;
    t.header({"a", "b", "start", "end", "valid", "r"});
    t.row({p.a, p.b, str(range.first), str(range.last), str(valid), str(r)});
}

}  // namespace

Command corr_command() {
    Command c;
    c.name = "corr";
    c.summary = "CorrCoefficient_Lib: r of --a and --b (two columns, or one column of two recordings)";
    c.files = Command::Files::OneOrTwo;
    c.options = join({kRecordingOptions, kRangeOptions, kPairOptions});
    c.run = run_corr;
    return c;
}

}  // namespace tavix::tool
