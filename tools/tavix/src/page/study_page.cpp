/*
 * Builds the whole page as one string, from head to script. study_page_html makes one StudyRows
 * from the column names, and the helpers read cells by name through it. It decides once whether
 * the summary speaks of gain or of amplitude, while each recording's section decides that for
 * itself. Every section shares a map of axis ranges, filled when a strip's title is first met, so
 * strips of one title can be compared across recordings. User text is escaped where it enters the
 * markup; thumbnails and the results of other helpers go in as HTML.
 */
#include "page/study_page.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "host/text/format.h"
#include "page/frequency_plots.h"
#include "page/outcome_words.h"
#include "page/page_script.h"
#include "page/page_text.h"
#include "page/study_plots.h"
#include "page/study_summary.h"

namespace tavix::tool {

using host::quoted_cell;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The class names here are those the markup below and the drawings use, so a class renamed in one
// place must be renamed in the other. The text goes between the style tags unescaped.
constexpr const char* kStyle =
    "body{font:14px/1.4 'DejaVu Sans',Helvetica,Arial,sans-serif;margin:1.5em;color:#222}"
    "h1{font-size:1.5em;margin:0}h2{font-size:1.2em;margin:1.4em 0 .4em}h3{font-size:1em;margin:.8em 0 .2em}"
    ".made-by,.notes{color:#555}"
    "dl.summary{display:grid;grid-template-columns:repeat(auto-fill,minmax(15em,1fr));gap:.4em 1.2em;margin:0}"
    "dl.summary div{border-left:3px solid #1f77b4;padding-left:.5em}dt{color:#555}dd{margin:0;font-size:1.15em}"
    ".spread{color:#555;font-size:.85em}dl.words{margin:.4em 0}dl.words dt{color:#222;font-weight:bold}"
    "dl.words dd{font-size:1em;margin:0 0 .3em 1.5em;color:#444}"
    // Sections out of sight are laid out only when scrolled to: a page of a
    // hundred recordings opens as fast as its first screen.
    "section.recording,#table{content-visibility:auto;contain-intrinsic-size:auto 260px}"
    ".plots{display:flex;flex-wrap:wrap;gap:.5em;align-items:flex-start}"
    "svg{font-size:10px;fill:#333}svg .frame{fill:none;stroke:#999}svg .invalid{fill:#f4b6b6;fill-opacity:.6}svg "
    ".saccade{fill:#b6c8f4;fill-opacity:.7}"
    "svg .position{fill:none;stroke:#1f77b4;stroke-width:1}svg .fit{fill:none;stroke:#d62728;stroke-width:1.2}"
    "svg .fit.rejected{stroke:#7f7f7f;stroke-dasharray:3 2}"
    "svg.strip circle{fill:#1f77b4;r:2px}svg "
    ".median{stroke:#888;stroke-dasharray:4 3}"
    "svg .rejected{stroke:#d62728;stroke-width:1.5;fill:none}svg .no-valid{fill:#999}"
    "svg.strip circle.far{fill:#ff7f0e}svg.strip circle.left-out{fill:none;stroke:#ff7f0e;stroke-width:1.5;r:3px}"
    "svg .line{fill:none;stroke-width:1.8}svg .quartiles{stroke-width:1.2}svg circle.median{stroke:#fff}"
    "ul.legend{list-style:none;padding:0;display:flex;gap:1.2em;flex-wrap:wrap}"
    "p.groups{margin:0;color:#333}p.settings{display:flex;flex-wrap:wrap;gap:0 1.2em;margin:.2em 0;font-size:12px;"
    "color:#222}p.settings .name{color:#666}"
    "table.cycles,table.summary-table{border-collapse:collapse;font-size:12px}table.cycles td,table.cycles th,"
    "table.summary-table td,table.summary-table th{padding:1px 6px;text-align:right;border-bottom:1px solid #eee}"
    "table.cycles th{cursor:pointer;background:#f3f3f3}table.cycles td:first-child{text-align:left}"
    "tr.rejected td{color:#b22}tr.no-valid td{color:#999}tr.far td{background:#fff3e0}"
    "dl.parameters{display:grid;grid-template-columns:max-content auto;gap:0 1em}dl.parameters dd{margin:0}";

std::string esc(const std::string& text) { return xml_escape(text); }

// A value in a <data> element: exact in its value, shown rounded.
std::string data(const std::string& id, double v, int decimals) {
    // A value that is not finite gives an empty value attribute and the word "none". The id is not
    // escaped, so it must be plain text.
    return "<data id=\"" + id + "\" value=\"" + exact(v) + "\">" + (std::isfinite(v) ? fixed(v, decimals) : "none") +
           "</data>";
}

// The term is escaped but the description is taken as HTML, since callers pass <data> elements in
// it; a caller with plain text must escape it first.
std::string item(const std::string& term, const std::string& description) {
    return "<div><dt>" + esc(term) + "</dt><dd>" + description + "</dd></div>";
}

// The id is a prefix: "gain" yields gain-median, gain-lower and gain-upper. With no values
// counted, only the median is written and the quartiles are dropped.
std::string spread_item(const std::string& term, const std::string& id, const Spread& s, int decimals,
                        const std::string& unit) {
    std::string d = data(id + "-median", s.median, decimals) + unit;
    if (s.count > 0)
        d += " <span class=\"spread\">quartiles " + data(id + "-lower", s.lower, decimals) + " to " +
             data(id + "-upper", s.upper, decimals) + " over " + std::to_string(s.count) + " cycles</span>";
    return item(term, d);
}

// The TSV as a data: URL, percent-encoding all but plain characters.
std::string tsv_url(const StudyPage& page) {
    std::string tsv = "file";
    for (const std::string& c : page.columns) tsv += '\t' + c;
    tsv += "\n";
    for (const StudyPart& part : page.parts)
        for (const auto& row : part.rows) {
            // The recording's name repeats on each row, matching the "file" column that is put
            // before the study's own.
            tsv += quoted_cell(part.name, '\t');
            for (const std::string& cell : row) {
                tsv += '\t';
                tsv += quoted_cell(cell, '\t');
            }
            tsv += "\n";
        }
    std::string url = "data:text/tab-separated-values;charset=utf-8,";
    // The bytes must be unsigned: isalnum is undefined for negative values, and "%02X" of a
    // negative char would print more than two digits.
    for (const unsigned char c : tsv) {
        // A tab becomes %09, a newline %0A and '%' itself %25. Quotes, '&' and '<' are encoded
        // too, which is why table_section can put the URL into an href without escaping it, and
        // '#' is, so that it does not start a fragment.
        if (std::isalnum(c) ||
            std::string_view("-._~()!*,;:@/+=").find(static_cast<char>(c)) != std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            // Room for '%', two digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    return url;
}

// What a set of rows is drawn by: gain and phase lag against a target
// (and the lag in milliseconds where the frequency is known), else the
// eye's own amplitude and phase.
struct Quantities {
    // first and second serve both as column names to read and as id prefixes in the summary, so
    // changing one changes both.
    std::string first, second, firstTerm, secondTerm;
    bool target = false;
    explicit Quantities(bool againstTarget) : target(againstTarget) {
        first = target ? "gain" : "amplitude";
        second = target ? "phase_lag" : "phase";
        firstTerm = target ? "median gain" : "median amplitude";
        secondTerm = target ? "median phase lag" : "median phase";
    }
};

bool far_cycle(const StudyRows& columns, const std::vector<std::string>& row) {
    // Only a cell of exactly "1" marks a far cycle; an empty cell or any other text does not.
    return columns.text(row, "far") == "1";
}

// Whether a cycle's values enter the medians: accepted, and not far unless
// the page keeps far cycles.
bool counted(const StudyPage& page, const StudyRows& columns, const std::vector<std::string>& row) {
    // The same test picks the rows for the summary's medians, for the axis ranges and for the
    // medians of strips of fits, which keeps these consistent with each other.
    return outcome_kind(columns.text(row, "outcome")).accepted && (page.keepFar || !far_cycle(columns, row));
}

bool part_has_target(const StudyPart& part, const StudyRows& columns) {
    // One filled gain cell is enough when the flag is not set, so a table that merely has a gain
    // column, all of it empty, does not count as having a target.
    if (part.target) return true;
    for (const auto& row : part.rows)
        if (!columns.text(row, "gain").empty()) return true;
    return false;
}

// The lag of a row in milliseconds: its lag_ms cell, else formed from its
// phase lag at the part's frequency.
double lag_ms_of(const StudyRows& columns, const std::vector<std::string>& row, const StudyPart& part) {
    // The choice is made by column, not by cell: where the table has lag_ms, an empty cell in it
    // is not replaced by a lag formed from the phase.
    if (columns.has("lag_ms")) return columns.number(row, "lag_ms");
    return host::lag_in_ms(static_cast<float>(columns.number(row, "phase_lag")), part.frequency);
}

// Each outcome the page's rows hold, in words, with what it means.
std::string words_explained(const StudyPage& page, const StudyRows& columns) {
    // A set, so that each outcome is explained once however many cycles had it, and in the order
    // of the enumeration's values rather than of the rows.
    std::set<int> seen;
    bool far = false;
    for (const StudyPart& part : page.parts)
        for (const auto& row : part.rows) {
            // Words that are not read back as an outcome are passed over, and get no entry in the
            // list.
            if (const auto o = host::outcome_of_words(columns.text(row, "outcome"))) seen.insert(static_cast<int>(*o));
            far = far || far_cycle(columns, row);
        }
    std::string html = "<dl class=\"words\" id=\"words\">";
    for (const int o : seen)
        html += "<dt>" + esc(host::outcome_words(static_cast<host::Outcome>(o))) + "</dt><dd>" +
                esc(plain_words(static_cast<host::Outcome>(o))) + "</dd>";
    // The first five characters of the words are dropped, since the <dt> already names the term.
    // The string must therefore hold at least five characters, or substr throws.
    if (far) html += "<dt>far</dt><dd>" + esc(std::string(kFarWords).substr(5)) + "</dd>";
    return html + "</dl>";
}

std::string summary(const StudyPage& page, const StudyRows& columns, const Quantities& q) {
    // Gathers counts and values in one pass: the counts take in every row, the values only the
    // rows that counted accepts. The far count is likewise over every row, rejected ones included,
    // so it can exceed the number of cycles that being far removes from the medians.
    OutcomeCounts counts;
    std::vector<double> first, second, lagMs;
    int far = 0;
    for (const StudyPart& part : page.parts)
        for (const auto& row : part.rows) {
            counts.add(outcome_kind(columns.text(row, "outcome")));
            if (counted(page, columns, row)) {
                first.push_back(columns.number(row, q.first));
                second.push_back(columns.number(row, q.second));
                // Without a target there is no phase lag to convert, so the list stays empty and
                // the milliseconds item below is not shown.
                if (q.target) lagMs.push_back(lag_ms_of(columns, row, part));
            }
            far += far_cycle(columns, row);
        }
    // The number stands both as the value and as the text, so a script can read it by id without
    // parsing the sentence around it.
    const auto count = [](const std::string& id, int n) {
        return "<data id=\"" + id + "\" value=\"" + std::to_string(n) + "\">" + std::to_string(n) + "</data>";
    };
    std::string s = "<section id=\"summary\"><h2>Summary</h2><dl class=\"summary\">";
    s += item("recordings", count("recordings", static_cast<int>(page.parts.size())));
    s += item("cycles", count("cycles", counts.cycles));
    s += item("accepted", count("accepted", counts.accepted));
    s += item("rejected", count("rejected", counts.rejected));
    s += item("searches that stopped early rather than repeat themselves", count("repeating", counts.repeating));
    s += item("timed out", count("timed-out", counts.timedOut));
    s += item("no valid samples", count("no-valid", counts.noValid));
    const Spread a = spread_of(first), b = spread_of(second), ms = spread_of(lagMs);
    s += spread_item(q.firstTerm, q.first, a, 3, "");
    s += spread_item(q.secondTerm, q.second, b, 3, " rad");
    // For example, a median of 0.5 rad is shown as 28.6°. The item is left out when there is no
    // finite median.
    if (std::isfinite(b.median)) s += item(q.secondTerm + " in degrees", fixed(b.median * 180.0 / kPi, 1) + "°");
    if (ms.count > 0) s += spread_item("median phase lag in milliseconds", "lag-ms", ms, 1, " ms");
    // A table without the column was not checked for far cycles, and a count of 0 would claim that
    // it was.
    if (columns.has("far"))
        s +=
            item(page.keepFar ? "far from the least-squares sine (kept)" : "far from the least-squares sine (left out)",
                 count("far", far));
    s += std::string("</dl><p class=\"notes\">Medians and quartiles over accepted cycles") +
         (page.keepFar ? ", far ones among them" : ", far ones left out (--keep-far keeps them)") +
         "; searches that stopped early and timed-out ones are counted within accepted and rejected.  A far "
         "cycle's accepted sine lies, at its farthest, more than 2% of the amplitude of the least-squares sine from "
         "it, beyond the noise.  What the outcomes mean:</p>";
    return s + words_explained(page, columns) + "</section>";
}

// The extent of a value over the accepted cycles of the study.
Extent study_extent(const StudyPage& page, const StudyRows& columns,
                    const std::function<double(const StudyPart&, const std::vector<std::string>&)>& value) {
    // Runs over every recording of the page, not just the one being drawn, so that the range suits
    // them all.
    Extent e;
    for (const StudyPart& part : page.parts)
        for (const auto& row : part.rows)
            if (counted(page, columns, row)) e.add(value(part, row));
    // The limits are in order only once a value has been added; an extent with none is returned as
    // it was, unpadded.
    if (e.low <= e.high) {
        // Pads each side by 8% of the width, so the outermost points do not lie on the frame: 0.8
        // to 1.2 becomes 0.768 to 1.232. The floor of 1e-9 gives some width to a range whose
        // values are all equal.
        const double pad = std::max((e.high - e.low) * 0.08, 1e-9);
        e.low -= pad, e.high += pad;
    }
    return e;
}

// The cells of the columns the plots draw that hold something other than a
// finite number (inf, nan, 1e999): left out of the plots, and said.
std::string left_out_note(const StudyPart& part, const StudyRows& columns, const Quantities& q) {
    // The fit's own three columns are always checked, and the strips' two are added if they are
    // not among them: three names without a target, five with one.
    std::vector<std::string> drawn{"amplitude", "phase", "offset"};
    for (const std::string* c : {&q.first, &q.second})
        if (std::find(drawn.begin(), drawn.end(), *c) == drawn.end()) drawn.push_back(*c);
    std::size_t cells = 0;
    for (const auto& row : part.rows)
        for (const std::string& c : drawn)
            cells += !columns.text(row, c).empty() && !std::isfinite(columns.number(row, c));
    if (cells == 0) return "";
    std::string names;
    // Joins the names as a sentence would: "amplitude, phase, offset, gain or phase_lag".
    for (std::size_t i = 0; i < drawn.size(); ++i)
        names += (i == 0 ? "" : i + 1 == drawn.size() ? " or " : ", ") + drawn[i];
    return "<p class=\"notes left-out\">" + std::to_string(cells) + (cells == 1 ? " cell" : " cells") + " of " +
           esc(names) + " not a finite number, left out of the plots</p>";
}

// A strip's value of a row: a column, or the lag in milliseconds.
using RowValue = std::function<double(const StudyPart&, const std::vector<std::string>&)>;

// The title is also the key under which study_page_html's map keeps the axis range, so two strips
// showing different values must not share one.
struct Strip {
    std::string title;
    RowValue value;
    // A value of the cycle's fits (their outcome marks it); else formed
    // whatever they did (the velocity gain).
    bool ofFits = true;
};

// The two strips of a part's fits: gain and phase lag (in milliseconds
// where the frequency is known), else amplitude and phase.
std::vector<Strip> fit_strips_of(const StudyPart& part, const StudyRows& columns) {
    // The name is captured by copy, because the parameter is gone when the returned function runs.
    // The columns are captured by reference and must outlive the strips; they live in
    // study_page_html until the page is done.
    const auto column = [&](const std::string& name) {
        return [&columns, name](const StudyPart&, const std::vector<std::string>& row) {
            return columns.number(row, name);
        };
    };
    if (!part_has_target(part, columns))
        return {{"amplitude per cycle", column("amplitude")}, {"phase per cycle (rad)", column("phase")}};
    // Either source will do for milliseconds: a lag_ms column, or a known frequency to form the
    // lag from. With neither, the lag stays in radians under another title, and so has an axis
    // range of its own.
    if (columns.has("lag_ms") || std::isfinite(part.frequency))
        return {{"gain per cycle", column("gain")},
                {"phase lag per cycle (ms)", [&columns](const StudyPart& p, const std::vector<std::string>& row) {
                     // Uses the part passed in, not the one the strips were made for: study_extent
                     // calls this with the rows of every recording, and each needs its own
                     // frequency.
                     return lag_ms_of(columns, row, p);
                 }}};
    return {{"gain per cycle", column("gain")}, {"phase lag per cycle (rad)", column("phase_lag")}};
}

// The two strips of a part: gain and phase lag (in milliseconds where the
// frequency is known), else amplitude and phase; of a desaccaded study with
// a target, the velocity gain beside the gain.
std::vector<Strip> strips_of(const StudyPart& part, const StudyRows& columns) {
    std::vector<Strip> strips = fit_strips_of(part, columns);
    // Inserted at the second place, which gives the order gain, velocity gain, phase lag. The
    // false at the end sets ofFits, so that a failed fit does not mark the cycle's velocity gain.
    if (part_has_target(part, columns) && columns.has("velocity_gain"))
        strips.insert(strips.begin() + 1, {"velocity gain per cycle",
                                           [&columns](const StudyPart&, const std::vector<std::string>& row) {
                                               return columns.number(row, "velocity_gain");
                                           },
                                           false});
    return strips;
}

// "subject s1, condition A, 0.5 Hz": a part's grouping values and frequency.
std::string groups_line(const StudyPage& page, const StudyPart& part, const StudyRows& columns) {
    std::string line;
    // The grouping values are read from the first row alone, which takes the rows of one recording
    // to share them. A recording with no rows shows at most its frequency.
    if (!part.rows.empty())
        for (const std::string& g : page.groups)
            line += (line.empty() ? "" : ", ") + g + " " + columns.text(part.rows.front(), g);
    if (std::isfinite(part.frequency)) line += (line.empty() ? "" : ", ") + axis_label(part.frequency) + " Hz";
    return line.empty() ? "" : "<p class=\"groups\">" + esc(line) + "</p>";
}

std::string settings_list(const StudyPart& part) {
    // Returns nothing at all when there are no settings, so that no empty paragraph takes up
    // space.
    if (part.shapedBy.empty()) return "";
    std::string html = "<p class=\"settings\">";
    for (const auto& [name, value] : part.shapedBy)
        html += "<span><span class=\"name\">" + esc(name) + "</span> " + esc(value) + "</span>";
    return html + "</p>";
}

std::string part_section(std::size_t k, const StudyPage& page, const StudyPart& part, const StudyRows& columns,
                         std::map<std::string, Extent>& extents) {
    // The counts are made before any markup, since the line under the heading states them. Here k
    // counts from 0 but the ids from 1: the first section is recording-1.
    OutcomeCounts counts;
    int far = 0;
    for (const auto& row : part.rows)
        counts.add(outcome_kind(columns.text(row, "outcome"))), far += far_cycle(columns, row);
    std::string s = "<section class=\"recording\" id=\"recording-" + std::to_string(k + 1) + "\"><h3>" +
                    esc(part.name) + "</h3>" + groups_line(page, part, columns) + "<p class=\"counts\">" +
                    std::to_string(counts.cycles) + " cycles: " + std::to_string(counts.accepted) + " accepted, " +
                    std::to_string(counts.rejected) + " rejected, " + std::to_string(counts.noValid) +
                    " without a valid sample" + (columns.has("far") ? ", " + std::to_string(far) + " far" : "") +
                    "</p>" + settings_list(part);
    for (const std::string& note : part.notes) s += "<p class=\"notes\">" + esc(note) + "</p>";
    // Uses this recording's own quantities, not the page's, because a page can mix recordings with
    // a target and without.
    s += left_out_note(part, columns, Quantities(part_has_target(part, columns)));
    // The thumbnails are already <svg> elements and go in unescaped; whoever fills them must have
    // escaped the text inside.
    s += "<div class=\"plots\">" + part.thumbnails;
    for (const Strip& strip : strips_of(part, columns)) {
        // The range is worked out the first time a title is met and then reused, so the pass over
        // all rows of the study is made once per title rather than once per recording.
        auto range = extents.find(strip.title);
        if (range == extents.end())
            range = extents.emplace(strip.title, study_extent(page, columns, strip.value)).first;
        std::vector<StripPoint> points;
        std::vector<double> accepted;
        for (const auto& row : part.rows) {
            OutcomeKind kind = outcome_kind(columns.text(row, "outcome"));
            // A value not taken from the fits is drawn as accepted whatever the outcome says, and
            // below it is not marked far either.
            if (!strip.ofFits) kind = OutcomeKind{.accepted = true};
            const std::string trial = columns.text(row, "trial");
            // The label reads "trial 2, cycle 5", or just "cycle 5" where the trial is empty.
            points.push_back({strip.value(part, row), kind, strip.ofFits && far_cycle(columns, row),
                              (trial.empty() ? "" : "trial " + trial + ", ") + "cycle " + columns.text(row, "cycle")});
            // For a value of the fits the outcome and the far mark decide whether it enters the
            // strip's median; for any other value it is enough that it is finite.
            if (strip.ofFits ? counted(page, columns, row) : std::isfinite(points.back().value))
                accepted.push_back(points.back().value);
        }
        s += strip_svg(strip.title, points, range->second, spread_of(accepted).median);
    }
    return s + "</div></section>";
}

std::string left_out_section(const StudyPage& page) {
    // With nothing left out the section is missing altogether, heading included.
    if (page.leftOut.empty()) return "";
    std::string html =
        "<section id=\"left-out\"><h2>Recordings left out</h2><p class=\"notes\">These could not be "
        "read or studied (--skip-bad went on without them):</p><ul>";
    for (const auto& [name, reason] : page.leftOut)
        html += "<li><strong>" + esc(name) + "</strong>: " + esc(reason) + "</li>";
    return html + "</ul></section>";
}

std::string table_section(const StudyPage& page, const StudyRows& columns) {
    // The rows are counted first because the text beside the filter box needs the total before the
    // table is written.
    std::size_t rows = 0;
    for (const StudyPart& part : page.parts) rows += part.rows.size();
    // The ids cycle-table, filter and shown are the ones the page's script looks up; without
    // cycle-table it does nothing. The text first put in "shown" has the same form as the one the
    // script writes there after each change of the filter.
    std::string s = "<section id=\"table\"><h2>Table</h2><p><a id=\"download\" download=\"study.tsv\" href=\"" +
                    tsv_url(page) +
                    "\">Download the table as TSV</a> (tab-separated, one row per cycle, a first column naming the "
                    "recording)</p><p><label>Show the rows holding <input id=\"filter\" type=\"search\" "
                    "placeholder=\"words, e.g. rejected\"></label> <span id=\"shown\">" +
                    std::to_string(rows) + " of " + std::to_string(rows) +
                    " cycles shown</span>; click a column's name to sort by it.</p><table class=\"cycles\" "
                    "id=\"cycle-table\"><thead><tr><th>file</th>";
    // These headings must keep the order of the cells in each row, as the script sorts by a
    // heading's position.
    for (const std::string& c : page.columns) s += "<th>" + esc(c) + "</th>";
    s += "</tr></thead><tbody>";
    for (const StudyPart& part : page.parts) {
        // Escaped once per recording instead of once per row.
        const std::string name = esc(part.name);
        for (const auto& row : part.rows) {
            // A row gets one class, the first that applies: a rejected cycle that is also far is
            // marked rejected only.
            const OutcomeKind kind = outcome_kind(columns.text(row, "outcome"));
            s += kind.rejected           ? "<tr class=\"rejected\">"
                 : kind.noValid          ? "<tr class=\"no-valid\">"
                 : far_cycle(columns, row) ? "<tr class=\"far\">"
                                         : "<tr>";
            // Cells and rows without their end tags, which HTML leaves optional:
            // a study's table is most of its page.
            s += "<td>" + name;
            for (const std::string& cell : row) s += "<td>" + esc(cell);
        }
    }
    return s + "</tbody></table></section>";
}

// The policy starts from 'none' and opens just two things: inline styles, and the script whose
// hash it names. An added script, an event handler in an attribute or an image would be blocked
// until the policy allows it.
std::string head(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "script-src " +
           page_script_source() +
           "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" + esc(title) +
           "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
}

}  // namespace

std::string study_page_html(const StudyPage& page) {
    // Must stay alive until the page is finished, since the strips' functions refer to it.
    const StudyRows columns(page.columns);
    // One recording with a target is enough for the summary to speak of gain. Without any, a table
    // with both gain and lag_ms columns falls back to amplitude, while one with gain and no lag_ms
    // still uses gain.
    bool target = false;
    for (const StudyPart& part : page.parts) target = target || part_has_target(part, columns);
    // A study table has gain columns always; a table of tavix fit only with a target.
    const Quantities q(columns.has("gain") && (target || !columns.has("lag_ms")));
    const std::string title =
        "Study of " + std::to_string(page.parts.size()) + " recording" + (page.parts.size() == 1 ? "" : "s");
    std::string html = head(title);
    html += "<header><h1>" + esc(title) + "</h1>\n<p class=\"made-by\">" + esc(page.madeBy) + "</p></header>\n";
    // Holds a pointer to the page's summary rather than a copy, so the page must outlive it.
    const FrequencyPlots plots{page.groups, &page.summary, page.lines, page.points};
    if (worth_drawing(plots)) html += frequency_section(plots) + "\n";
    html += summary(page, columns, q) + "\n" + left_out_section(page);
    std::map<std::string, Extent> extents;  // each strip's, shared by every recording's
    html += "<section id=\"per-recording\"><h2>Recordings</h2>\n";
    // In the order of page.parts, which is also the order of the rows in the table and in the
    // download.
    for (std::size_t k = 0; k < page.parts.size(); ++k)
        html += part_section(k, page, page.parts[k], columns, extents) + "\n";
    html += "</section>\n" + table_section(page, columns) + "\n";
    html += "<section id=\"parameters\"><h2>How this page was made</h2><dl class=\"parameters\">";
    for (const auto& [name, value] : page.parameters) html += "<dt>" + esc(name) + "</dt><dd>" + esc(value) + "</dd>";
    // The script comes last, so that the table and filter box it looks up already exist when it
    // runs. Its text must stand between the tags exactly, without even an added newline, or its
    // hash would no longer match the policy and the browser would refuse it.
    html += "</dl></section>\n<script>" + page_script() + "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace tavix::tool
