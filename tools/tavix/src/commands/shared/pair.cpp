/*
 * Settles which two series are compared and loads them from one recording or two, sending the
 * reading notes, and any cut to a common length, to the result.
 */
#include "commands/shared/pair.h"

#include <algorithm>

namespace tavix::tool {

const OptionList kPairOptions = {
    {"a", "NAME", "the first series (default: that of --x-column)", ""},
    {"b", "NAME", "the second series (default: that of --y-column; of two recordings, --a)", ""},
};

// In two recordings the longer one's surplus samples have no partner, so the shorter length
// counts: 500 and 480 give 480.
int Pair::size() const { return twoFiles ? std::min(first.size(), second.size()) : first.size(); }

Pair load_pair(const Options& o, const std::vector<std::string>& files, TimeNeed time, bool mask, JobResult& result) {
    Pair p;
    p.twoFiles = files.size() == 2;
    p.a = o.text("a", o.text("x-column"));
    // Depends on p.a being settled above: with two files, --a alone names the column in both.
    p.b = o.text("b", p.twoFiles ? p.a : o.text("y-column"));
    LoadRequest request = load_request(o);
    request.time = time;
    request.mask = mask;
    if (p.twoFiles) {
        // The request is reused, so its columns are replaced before the second load; each file is
        // asked just for its own series.
        request.columns = {{p.a, "--a"}};
        p.first = load(files[0], request);
        request.columns = {{p.b, "--b"}};
        p.second = load(files[1], request);
    } else {
        request.columns = {{p.a, "--a"}, {p.b, "--b"}};
        p.first = load(files[0], request);
    }
    result.note(p.first.notes);
    result.note(p.second.notes);
    // A given range end counts as the user's own choice of length, so the cut is then not
    // reported.
    if (p.twoFiles && p.first.size() != p.second.size() && !o.has("end") && !o.has("to"))
        result.noResult.push_back(files[0] + " holds " + std::to_string(p.first.size()) + " samples and " + files[1] +
                                  " " + std::to_string(p.second.size()) + ": both were cut to the first " +
                                  std::to_string(p.size()) + " (give --end or --to to choose)");
    return p;
}

}  // namespace tavix::tool
