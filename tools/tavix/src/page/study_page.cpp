#include "page/study_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "host/text/format.h"
#include "page/study_plots.h"
#include "page/study_summary.h"
#include "writing/text_table.h"

namespace tavix::tool {

using host::quoted_cell;

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr const char* kStyle =
    "body{font:14px/1.4 'DejaVu Sans',Helvetica,Arial,sans-serif;margin:1.5em;color:#222}"
    "h1{font-size:1.5em;margin:0}h2{font-size:1.2em;margin:1.4em 0 .4em}h3{font-size:1em;margin:.8em 0 .2em}"
    ".made-by,.notes{color:#555}"
    "dl.summary{display:grid;grid-template-columns:repeat(auto-fill,minmax(15em,1fr));gap:.4em 1.2em;margin:0}"
    "dl.summary div{border-left:3px solid #1f77b4;padding-left:.5em}dt{color:#555}dd{margin:0;font-size:1.15em}"
    ".spread{color:#555;font-size:.85em}"
    // Sections out of sight are laid out only when scrolled to: a page of a
    // hundred recordings opens as fast as its first screen.
    "section.recording,#table{content-visibility:auto;contain-intrinsic-size:auto 220px}"
    ".plots{display:flex;flex-wrap:wrap;gap:.5em;align-items:flex-start}"
    "svg{font-size:10px;fill:#333}svg .frame{fill:none;stroke:#999}svg .invalid{fill:#f4b6b6;fill-opacity:.6}"
    "svg .position{fill:none;stroke:#1f77b4;stroke-width:1}svg .fit{fill:none;stroke:#d62728;stroke-width:1.2}"
    "svg .fit.rejected{stroke:#7f7f7f;stroke-dasharray:3 2}"
    "svg .values{fill:none;stroke:#1f77b4;marker:url(#dot)}svg .median{stroke:#888;stroke-dasharray:4 3}"
    "svg .rejected{stroke:#d62728;stroke-width:1.5;fill:none}svg .no-valid{fill:#999}"
    "table.cycles{border-collapse:collapse;font-size:12px}table.cycles td,table.cycles th{padding:1px 6px;"
    "text-align:right;border-bottom:1px solid #eee}table.cycles tbody th{text-align:left;background:#f3f3f3}"
    "tr.rejected td{color:#b22}tr.no-valid td{color:#999}"
    "dl.parameters{display:grid;grid-template-columns:max-content auto;gap:0 1em}dl.parameters dd{margin:0}";

std::string esc(const std::string& text) { return xml_escape(text); }

// A number as the DOM holds it, to the last bit of the double.
std::string exact(double v) {
    if (!std::isfinite(v)) return "";
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// A value in a <data> element: exact in its value, shown rounded.
std::string data(const std::string& id, double v, int decimals) {
    return "<data id=\"" + id + "\" value=\"" + exact(v) + "\">" + (std::isfinite(v) ? fixed(v, decimals) : "none") +
           "</data>";
}

std::string item(const std::string& term, const std::string& description) {
    return "<div><dt>" + esc(term) + "</dt><dd>" + description + "</dd></div>";
}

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
            tsv += quoted_cell(part.name, '\t');
            for (const std::string& cell : row) {
                tsv += '\t';
                tsv += quoted_cell(cell, '\t');
            }
            tsv += "\n";
        }
    std::string url = "data:text/tab-separated-values;charset=utf-8,";
    for (const unsigned char c : tsv) {
        if (std::isalnum(c) ||
            std::string_view("-._~()!*,;:@/+=").find(static_cast<char>(c)) != std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    return url;
}

// What the page's values are: gain and phase lag against a target, else
// the eye's own amplitude and phase.
struct Quantities {
    std::string first, second, firstTerm, secondTerm;
    explicit Quantities(const StudyRows& columns) {
        const bool target = columns.has("gain") && columns.has("phase_lag");
        first = target ? "gain" : "amplitude";
        second = target ? "phase_lag" : "phase";
        firstTerm = target ? "median gain" : "median amplitude";
        secondTerm = target ? "median phase lag" : "median phase";
    }
};

bool far_cycle(const StudyRows& columns, const std::vector<std::string>& row) {
    return columns.text(row, "far") == "1";
}

// Whether a cycle's values enter the medians: accepted, and not far unless
// the page keeps far cycles.
bool counted(const StudyPage& page, const StudyRows& columns, const std::vector<std::string>& row) {
    return outcome_kind(columns.text(row, "outcome")).accepted && (page.keepFar || !far_cycle(columns, row));
}

std::string summary(const StudyPage& page, const StudyRows& columns, const Quantities& q) {
    OutcomeCounts counts;
    std::vector<double> first, second;
    int far = 0;
    for (const StudyPart& part : page.parts)
        for (const auto& row : part.rows) {
            counts.add(outcome_kind(columns.text(row, "outcome")));
            if (counted(page, columns, row)) {
                first.push_back(columns.number(row, q.first));
                second.push_back(columns.number(row, q.second));
            }
            far += far_cycle(columns, row);
        }
    const auto count = [](const std::string& id, int n) {
        return "<data id=\"" + id + "\" value=\"" + std::to_string(n) + "\">" + std::to_string(n) + "</data>";
    };
    std::string s = "<section id=\"summary\"><h2>Summary</h2><dl class=\"summary\">";
    s += item("recordings", count("recordings", static_cast<int>(page.parts.size())));
    s += item("cycles", count("cycles", counts.cycles));
    s += item("accepted", count("accepted", counts.accepted));
    s += item("rejected", count("rejected", counts.rejected));
    s += item("repeating searches", count("repeating", counts.repeating));
    s += item("timed out", count("timed-out", counts.timedOut));
    s += item("no valid samples", count("no-valid", counts.noValid));
    const Spread a = spread_of(first), b = spread_of(second);
    s += spread_item(q.firstTerm, q.first, a, 3, "");
    s += spread_item(q.secondTerm, q.second, b, 3, " rad");
    if (std::isfinite(b.median)) s += item(q.secondTerm + " in degrees", fixed(b.median * 180.0 / kPi, 1) + "°");
    if (columns.has("far"))
        s +=
            item(page.keepFar ? "far from the least-squares sine (kept)" : "far from the least-squares sine (left out)",
                 count("far", far));
    s += std::string("</dl><p class=\"notes\">Medians and quartiles over accepted cycles") +
         (page.keepFar ? ", far ones among them" : ", far ones left out (--keep-far keeps them)") +
         "; repeating and timed-out searches are counted within accepted and rejected.  A far cycle's accepted "
         "sine lies, at its farthest, more than 2% of the amplitude of the least-squares sine from it, beyond the "
         "noise.</p></section>";
    return s;
}

// The extent of a column's values over the accepted cycles of the study.
Extent study_extent(const StudyPage& page, const StudyRows& columns, const std::string& column) {
    Extent e;
    for (const StudyPart& part : page.parts)
        for (const auto& row : part.rows)
            if (counted(page, columns, row)) e.add(columns.number(row, column));
    if (e.low <= e.high) {
        const double pad = std::max((e.high - e.low) * 0.08, 1e-9);
        e.low -= pad, e.high += pad;
    }
    return e;
}

// The cells of the columns the plots draw that hold something other than a
// finite number (inf, nan, 1e999): left out of the plots, and said.
std::string left_out_note(const StudyPart& part, const StudyRows& columns, const Quantities& q) {
    std::vector<std::string> drawn{"amplitude", "phase", "offset"};
    for (const std::string* c : {&q.first, &q.second})
        if (std::find(drawn.begin(), drawn.end(), *c) == drawn.end()) drawn.push_back(*c);
    std::size_t cells = 0;
    for (const auto& row : part.rows)
        for (const std::string& c : drawn)
            cells += !columns.text(row, c).empty() && !std::isfinite(columns.number(row, c));
    if (cells == 0) return "";
    std::string names;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        names += (i == 0 ? "" : i + 1 == drawn.size() ? " or " : ", ") + drawn[i];
    return "<p class=\"notes left-out\">" + std::to_string(cells) + (cells == 1 ? " cell" : " cells") + " of " +
           esc(names) + " not a finite number, left out of the plots</p>";
}

std::string part_section(const StudyPage& page, std::size_t k, const Quantities& q, const Extent& firstRange,
                         const Extent& secondRange) {
    const StudyPart& part = page.parts[k];
    const StudyRows columns(page.columns);
    OutcomeCounts counts;
    std::vector<StripPoint> first, second;
    std::vector<double> a, b;
    for (const auto& row : part.rows) {
        const OutcomeKind kind = outcome_kind(columns.text(row, "outcome"));
        counts.add(kind);
        first.push_back({columns.number(row, q.first), kind});
        second.push_back({columns.number(row, q.second), kind});
        if (counted(page, columns, row)) a.push_back(first.back().value), b.push_back(second.back().value);
    }
    std::string s = "<section class=\"recording\" id=\"recording-" + std::to_string(k + 1) + "\"><h3>" +
                    esc(part.name) + "</h3><p class=\"counts\">" + std::to_string(counts.cycles) +
                    " cycles: " + std::to_string(counts.accepted) + " accepted, " + std::to_string(counts.rejected) +
                    " rejected, " + std::to_string(counts.noValid) + " without a valid sample</p>";
    for (const std::string& note : part.notes) s += "<p class=\"notes\">" + esc(note) + "</p>";
    s += left_out_note(part, columns, q);
    s += "<div class=\"plots\">" + part.thumbnail;
    s += strip_svg(q.first + " per cycle", first, firstRange, spread_of(a).median);
    s += strip_svg(q.second + " per cycle (rad)", second, secondRange, spread_of(b).median);
    return s + "</div></section>";
}

std::string table_section(const StudyPage& page, const StudyRows& columns) {
    std::string s = "<section id=\"table\"><h2>Table</h2><p><a id=\"download\" download=\"study.tsv\" href=\"" +
                    tsv_url(page) +
                    "\">Download the table as TSV</a> (tab-separated, one row per cycle, a first column naming the "
                    "recording)</p><table class=\"cycles\"><thead><tr>";
    for (const std::string& c : page.columns) s += "<th>" + esc(c) + "</th>";
    s += "</tr></thead>";
    for (const StudyPart& part : page.parts) {
        s += "<tbody><tr><th colspan=\"" + std::to_string(page.columns.size()) + "\">" + esc(part.name) + "</th></tr>";
        for (const auto& row : part.rows) {
            const OutcomeKind kind = outcome_kind(columns.text(row, "outcome"));
            s += kind.rejected ? "<tr class=\"rejected\">" : kind.noValid ? "<tr class=\"no-valid\">" : "<tr>";
            // Cells and rows without their end tags, which HTML leaves optional:
            // a study's table is most of its page.
            for (const std::string& cell : row) s += "<td>" + esc(cell);
        }
        s += "</tbody>";
    }
    return s + "</table></section>";
}

}  // namespace

std::string study_page_html(const StudyPage& page) {
    const StudyRows columns(page.columns);
    const Quantities q(columns);
    const std::string title =
        "Study of " + std::to_string(page.parts.size()) + " recording" + (page.parts.size() == 1 ? "" : "s");
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        esc(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    // The dot every strip's values are drawn with (its id is the page's own).
    html +=
        "<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\"><defs><marker "
        "id=\"dot\" viewBox=\"0 0 4 4\" refX=\"2\" refY=\"2\" markerWidth=\"4\" markerHeight=\"4\" "
        "markerUnits=\"userSpaceOnUse\"><circle cx=\"2\" cy=\"2\" r=\"2\" fill=\"#1f77b4\"/></marker>"
        "</defs></svg>\n";
    html += "<header><h1>" + esc(title) + "</h1>\n<p class=\"made-by\">" + esc(page.madeBy) + "</p></header>\n";
    html += summary(page, columns, q) + "\n";
    const Extent firstRange = study_extent(page, columns, q.first), secondRange = study_extent(page, columns, q.second);
    html += "<section id=\"per-recording\"><h2>Recordings</h2>\n";
    for (std::size_t k = 0; k < page.parts.size(); ++k)
        html += part_section(page, k, q, firstRange, secondRange) + "\n";
    html += "</section>\n" + table_section(page, columns) + "\n";
    html += "<section id=\"parameters\"><h2>How this page was made</h2><dl class=\"parameters\">";
    for (const auto& [name, value] : page.parameters) html += "<dt>" + esc(name) + "</dt><dd>" + esc(value) + "</dd>";
    html += "</dl></section>\n</body>\n</html>\n";
    return html;
}

}  // namespace tavix::tool
