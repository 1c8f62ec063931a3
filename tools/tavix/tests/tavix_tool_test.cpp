// tavix as a user runs it: every subcommand on the sample recording, its
// output checked to the bit against direct calls of the library; every kind
// of bad input (message, exit status 2, no file left behind); and the plots,
// well-formed SVG with the elements a reader looks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Tavix_Lib.h"
#include "run_tool.h"
#include "support/float_bits.h"
#include "test_files.h"
#include "tool_fixture.h"
#include "xml_check.h"

namespace fs = std::filesystem;

namespace {

using tool_test::Result;
using tool_test::split;
using tool_test::TextTable;
using tool_test::Tool;

// The sample recording, read here independently of the tool.
struct Sample {
    // Parallel columns in the float type the library's routines take: entry i of each vector
    // belongs to sample i. Tests hand the routines pointers into these vectors offset by the first
    // sample of a range, so a range given as --start 600 corresponds to data() + 600 here.
    std::vector<float> time, x, y, target;
    // One byte per sample, 0 for an invalid one, in the form the routines take as their mask. An
    // offset applied to a position column has to be applied to this one too, or the mask describes
    // other samples than those passed.
    std::vector<std::uint8_t> valid;
    int size() const { return static_cast<int>(x.size()); }
};

// Parsed on the first call and kept for the life of the test process, so the tests in this program
// share one copy. It is handed out as const: a test whose routine works in place, as the
// translations and rotations do, first copies the column it needs.
const Sample& sample() {
    static const Sample s = [] {
        Sample r;
        const TextTable t = TextTable::parse(read_file(TAVIX_SAMPLE));
        r.time = t.numbers("time");
        r.x = t.numbers("x");
        r.y = t.numbers("y");
        r.target = t.numbers("target");
        // The table reader gives floats for this column as for the others; they are narrowed here
        // to the bytes of the mask. That suits cells of 0 and 1; a float outside the range of a
        // byte would have no defined conversion.
        for (const float v : t.numbers("valid")) r.valid.push_back(static_cast<std::uint8_t>(v));
        return r;
    }();
    return s;
}

// ------------------------------------------------------------------- fits

struct FitCase {
    // Used as the last part of the generated test's name, so within one suite it must be unique
    // and made of letters, digits and underscores, as googletest demands. The same holds for the
    // name field of the other case tables below.
    const char* name;
    // True runs the fit2 command against FitToSine2CosCycle, false runs fit against
    // FitToSineCycle.
    bool fullSweep;
    // False gives --no-fit-offset to the tool and an incoming offset of -1000 to the routine; true
    // gives --fit-offset and a start of 0.
    bool fitOffset;
    // Goes in as the limit of --accept. The routine's parameter of that name works both ways: it
    // holds this limit before the call and the fit's own figure afterwards, or -1 when time ran
    // out.
    float acceptance;
    // The whole text of the outcome cell, compared for equality.
    const char* outcome;
};

// Googletest finds this overload by argument-dependent lookup, so it must stand in the struct's
// own namespace. Without it a failing case would be shown as a dump of the struct's bytes. The
// same overload follows for each case struct below.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// Tool is already a test fixture, so the parameter comes in through WithParamInterface rather than
// TestWithParam, which would bring in a second testing::Test base. The parametrised suites below
// are all built this way, which gives them tavix(), path() and GetParam() together.
class FitCommand : public Tool, public ::testing::WithParamInterface<FitCase> {};

// Samples 500 to 1000 (a cycle with a blink) at every 10th sample, from
// given estimates, with a time limit the fit never reaches.
TEST_P(FitCommand, MatchesTheRoutineOnTheSameStretch) {
    const FitCase& c = GetParam();
    // The estimates, limits and decimation here must agree with the values set up for the direct
    // call further down: amplitude 8, phase 0.6, every 10th sample, 60 seconds. A change in one
    // place without the other compares two different fits.
    const Result run =
        tavix({c.fullSweep ? "fit2" : "fit", TAVIX_SAMPLE, "--start", "500", "--end", "1000", "--decimate", "10",
               "--amplitude", "8", "--phase", "0.6", c.fitOffset ? "--fit-offset" : "--no-fit-offset", "--accept",
               std::to_string(c.acceptance), "--time-limit", "60"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The accepted sines lie near the least-squares sine; a rejected fit
    // writes the flat line, no sine to lie far from it.
    EXPECT_EQ(run.err.find("far from the least-squares sine"), std::string::npos) << run.err;
    const TextTable t = TextTable::parse(run.out);
    // A fit without --frequency or --period treats the range as one stretch, hence a single row.
    ASSERT_EQ(t.rows, 1u);

    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    // The upper end belongs to the range: 500, 510, ... 1000 makes 51 samples, not 50. They land
    // at indices 0 to 50 of the new vectors, which are the first and last index passed to the
    // routine, and the table's samples cell must read 51. The mask is thinned in the same step so
    // that it stays aligned.
    for (int i = 500; i <= 1000; i += 10) samples.push_back(sample().x[i]), mask.push_back(sample().valid[i]);
    // These three are read as starting estimates and overwritten with the result, so they have to
    // be fresh for each case. An offset of -1000 goes in for the case whose offset is not fitted.
    float amplitude = 8.0f, phase = 0.6f, offset = c.fitOffset ? 0.0f : -1000.0f;
    // The limit takes the same way through decimal text as the argument did, so both sides hold
    // the same float even for a value that six decimals cannot express. For 1e-6 the text is
    // 0.000001, the last digit std::to_string writes; anything below half of that would become 0
    // on both sides.
    float acceptance = std::strtof(std::to_string(c.acceptance).c_str(), nullptr);
    const float timeLimit = 60.0f;
    (c.fullSweep ? FitToSine2CosCycle : FitToSineCycle)(samples.data(), 0, 50, &amplitude, &phase, &offset, mask.data(),
                                                        &acceptance, &timeLimit);
    // A search cut short depends on how fast the machine ran, and two such results need not agree.
    // The bit comparisons below mean something only if this call finished, so the test stops here
    // otherwise.
    ASSERT_NE(acceptance, -1.0f) << "the direct call ran out of time";
    // Equal bits, not nearly equal numbers: this holds only if the tool calls the same routine on
    // the same inputs and writes its cells with enough digits to be read back as the same float.
    EXPECT_FLOAT_BITS(amplitude, t.number("amplitude", 0));
    EXPECT_FLOAT_BITS(phase, t.number("phase", 0));
    EXPECT_FLOAT_BITS(offset, t.number("offset", 0));
    EXPECT_FLOAT_BITS(acceptance, t.number("acceptance", 0));
    EXPECT_EQ(t.columns.at("outcome")[0], c.outcome);
    EXPECT_EQ(t.columns.at("samples")[0], "51");
    // Counted after thinning, among the 51 samples that were passed, not among the 501 of the
    // undecimated range.
    EXPECT_EQ(t.columns.at("valid")[0],
              std::to_string(std::count_if(mask.begin(), mask.end(), [](auto b) { return b >= 1; })));
}

// The last row differs from the first in its acceptance limit alone, so the changed outcome comes
// from the limit and not from the data or the estimates. Between them the rows cover both routines
// and both treatments of the offset.
INSTANTIATE_TEST_SUITE_P(Tool, FitCommand,
                         ::testing::Values(FitCase{"ThreeParameters", false, true, 0.5f, "accepted"},
                                           FitCase{"TwoParameters", false, false, 0.5f, "accepted"},
                                           FitCase{"FullSweep", true, true, 0.5f, "accepted"},
                                           FitCase{"RejectedAtATinyFraction", false, true, 1e-6f,
                                                   "rejected (flat line at the mean)"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A limit of 0 seconds makes the time-out certain on any machine. Running out of time still counts
// as a result: the exit status stays 0 and the table says what happened, with -1 in the acceptance
// cell.
TEST_F(Tool, FitOutOfTimeSaysSo) {
    const Result run = tavix({"fit", TAVIX_SAMPLE, "--start", "0", "--end", "500", "--time-limit", "0"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    EXPECT_EQ(t.columns.at("acceptance")[0], "-1");
    // rfind with position 0 can match only at the very start, so this is a prefix test; the text
    // after the comma is left open. The same idiom serves below wherever a line or cell is checked
    // by its beginning.
    EXPECT_EQ(t.columns.at("outcome")[0].rfind("timed out, ", 0), 0u) << t.columns.at("outcome")[0];
}

// Every valid sample 0: no grid point beats a spread of 0, the stages
// could only repeat, and the routine gives the time-out mark at once: well
// before the limit, that is no time-out.
TEST_F(Tool, FitThatCanOnlyRepeatItselfSaysSo) {
    // Five samples of 0 at 2 ms. With the estimates given on the command line and the offset not
    // fitted, nothing in the data can improve on the start.
    write_file(path("flat.tsv"), "time\tx\tvalid\n0\t0\t1\n2\t0\t1\n4\t0\t1\n6\t0\t1\n8\t0\t1\n");
    // The generous limit of 30 seconds is what separates the two meanings of the mark: the routine
    // returns -1 long before it could have expired, so the outcome must not speak of a time-out.
    const Result run =
        tavix({"fit", "flat.tsv", "--amplitude", "1", "--phase", "0.5", "--no-fit-offset", "--time-limit", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    // The same -1 as in the timed-out fit above; the outcome text is what tells the two apart.
    EXPECT_EQ(t.columns.at("acceptance")[0], "-1");
    EXPECT_EQ(t.columns.at("outcome")[0].rfind("search repeats, ", 0), 0u) << t.columns.at("outcome")[0];
}

// Every whole cycle at a known frequency: one row per cycle, each the fit
// of that cycle alone (the estimates formed from its data), the gain the
// ratio to the target's fit over the same cycle.
TEST_F(Tool, FitByPeriodFitsEveryWholeCycle) {
    // Shared between the run over all cycles and the runs on single cycles. The cells are later
    // compared as text, so both must decimate alike, and the long limit keeps the result
    // independent of the machine's speed.
    const std::vector<std::string> settings{"--decimate", "10", "--time-limit", "60"};
    // The end lies 100 samples past the fifth cycle: 2600 / 500 is 5.2, and the incomplete sixth
    // cycle must give no row.
    std::vector<std::string> args{"fit", TAVIX_SAMPLE, "--frequency", "1Hz", "--target", "target", "--end", "2600"};
    args.insert(args.end(), settings.begin(), settings.end());
    const Result run = tavix(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    ASSERT_EQ(t.rows, 5u);  // 2600 samples hold five cycles of 500
    // A period of 1000 ms is the same request as 1 Hz, so the two tables must agree cell for cell,
    // not just in their number of rows.
    EXPECT_EQ(TextTable::parse(tavix({"fit", TAVIX_SAMPLE, "--period", "1000ms", "--target", "target", "--end", "2600",
                                      "--decimate", "10", "--time-limit", "60"})
                                   .out)
                  .columns,
              t.columns);
    for (std::size_t c = 0; c < t.rows; ++c) {
        // Neighbouring cycles share their boundary sample: the first runs from 0 to 500, the
        // second from 500 to 1000. Both ends are part of the cycle, as they are with --start and
        // --end, so these numbers can be handed unchanged to the runs on single cycles.
        const std::string start = std::to_string(500 * c), end = std::to_string(500 * (c + 1));
        EXPECT_EQ(t.columns.at("cycle")[c], std::to_string(c + 1));
        EXPECT_EQ(t.columns.at("start")[c], start);
        EXPECT_EQ(t.columns.at("end")[c], end);
        // Two separate runs for this cycle, one on the eye and one on the target, keyed by the
        // column fitted. The gain and the lag are then formed here from their results and compared
        // with the study's own cells.
        std::map<std::string, TextTable> single;
        for (const char* column : {"x", "target"}) {
            std::vector<std::string> one{"fit", TAVIX_SAMPLE, "--column", column, "--start", start, "--end", end};
            one.insert(one.end(), settings.begin(), settings.end());
            single.emplace(column, TextTable::parse(tavix(one).out));
        }
        // These cells belong to the eye's fit, so they are compared as text with the run on x; the
        // target enters the row through the gain and the phase lag.
        for (const char* name : {"valid", "amplitude", "phase", "offset", "outcome"})
            EXPECT_EQ(t.columns.at(name)[c], single.at("x").columns.at(name)[0]) << name << ", cycle " << c + 1;
        // The quotient is compared to the bit, so the study has to divide the same two floats that
        // the separate tables show. A gain formed from amplitudes of higher precision could differ
        // in the last place.
        EXPECT_FLOAT_BITS(single.at("x").number("amplitude", 0) / single.at("target").number("amplitude", 0),
                          t.number("gain", c));
        // The phase lag: the target's phase less the eye's, each of a
        // positive amplitude, within (-pi, pi].
        const double pi = std::acos(-1.0);
        // A sine of negative amplitude is the positive one turned by half a cycle: -A sin(w + p)
        // equals A sin(w + p + pi). A fit of amplitude -8 and phase 0.6 therefore counts as 8 and
        // 3.74 here, so that two fits which chose different signs still give the right lag.
        const auto turned = [&](const char* column) {
            const TextTable& f = single.at(column);
            return f.number("phase", 0) + (f.number("amplitude", 0) < 0 ? pi : 0.0);
        };
        // Adding 3 pi before the remainder and taking pi off afterwards brings the difference into
        // one turn. std::fmod keeps the sign of its first argument, so the added multiple must
        // make that positive. For a difference of 3.5 the sum is 12.92, the remainder 0.36 and the
        // lag -2.78, which is 3.5 less one turn.
        double lag = std::fmod(turned("target") - turned("x") + 3 * pi, 2 * pi) - pi;
        // The remainder can come out as exactly 0, which would give -pi; the interval is open at
        // that end, so the value is moved to the other.
        if (lag == -pi) lag = pi;
        EXPECT_NEAR(lag, t.number("phase_lag", c), 1e-6) << "cycle " << c + 1;
    }
}

// The report of a study: one page holding the table `fit --frequency`
// writes for the same recordings (its download is that table, byte for
// byte), a summary counted from it, a thumbnail per recording as
// well-formed SVG, and nothing that would load or run anything.
TEST_F(Tool, ReportIsTheStudyTableOnOnePage) {
    // The same recording under a second name makes a study of two files whose cycles are fitted
    // alike, one copy named by its full path and one within the test's own directory.
    write_file(path("b.tsv"), read_file(TAVIX_SAMPLE));
    // One list of arguments for both commands. The page's table is compared with the output of fit
    // byte for byte, so even the order and the spelling of the file names must be the same.
    const std::vector<std::string> study{TAVIX_SAMPLE, "b.tsv", "--frequency", "1Hz",        "--target",
                                         "target",     "--end", "2600",        "--decimate", "10"};
    std::vector<std::string> report{"report"}, fit{"fit"};
    report.insert(report.end(), study.begin(), study.end());
    fit.insert(fit.end(), study.begin(), study.end());
    const Result run = tavix(report);
    ASSERT_EQ(run.status, 0) << run.err;
    // No --output was given, so this is also a check of the name the report takes by default.
    const std::string page = read_file(path("study.html"));
    const Result table = tavix(fit);
    ASSERT_EQ(table.status, 0) << table.err;

    // The download is carried inside the page as a data URI, percent-encoded, and can be checked
    // without following a link.
    const std::string prefix = "href=\"data:text/tab-separated-values;charset=utf-8,";
    const std::size_t at = page.find(prefix);
    ASSERT_NE(at, std::string::npos);
    std::string download;
    // Undoes the percent-encoding up to the quote that closes the attribute; a quote inside the
    // table would have to be encoded itself, or the text would end early. For %09 the two digits
    // give a tab, i moves past them by 2 and the loop's own step passes on to the next character.
    for (std::size_t i = at + prefix.size(); page[i] != '"'; ++i)
        if (page[i] == '%') {
            download += static_cast<char>(std::stoi(page.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            download += page[i];
        }
    EXPECT_EQ(download, table.out);

    const TextTable t = TextTable::parse(table.out);
    std::vector<double> gains;  // the cells as the table writes them
    for (const std::string& cell : t.columns.at("gain")) gains.push_back(std::strtod(cell.c_str(), nullptr));
    // The two recordings are copies of five cycles each, so the sorted list has ten entries and
    // each gain stands in it twice. The middle pair, entries 4 and 5, are the two copies of the
    // third largest gain, and their mean is that gain.
    std::sort(gains.begin(), gains.end());
    const std::size_t middle = gains.size() / 2;
    const double median = gains.size() % 2 ? gains[middle] : (gains[middle - 1] + gains[middle]) / 2;
    // Reads a summary figure from the value attribute of its data element, the machine-readable
    // form, rather than from the text shown. A missing id comes back as a plain phrase, so the
    // comparison fails with a readable message instead of cutting the page at a position that was
    // not found.
    const auto data = [&](const std::string& id) {
        const std::string opening = "<data id=\"" + id + "\" value=\"";
        const std::size_t d = page.find(opening);
        if (d == std::string::npos) return std::string("(no such value)");
        const std::size_t from = d + opening.size();
        return page.substr(from, page.find('"', from) - from);
    };
    EXPECT_EQ(data("recordings"), "2");
    EXPECT_EQ(data("cycles"), std::to_string(t.rows));
    EXPECT_EQ(data("accepted"), std::to_string(t.rows));  // every cycle of the sample is accepted
    // Compared as doubles without a tolerance: the page must write the median with enough digits
    // to be read back exactly, and must form it from the rounded cells of the table, not from the
    // fits' own numbers.
    EXPECT_EQ(std::strtod(data("gain-median").c_str(), nullptr), median);

    std::size_t thumbnails = 0;
    // The search resumes one character after the last hit, so each thumbnail is counted once and
    // the loop ends when no further opening tag is found.
    for (std::size_t s = page.find("<svg class=\"thumbnail\""); s != std::string::npos;
         s = page.find("<svg class=\"thumbnail\"", s + 1), ++thumbnails) {
        std::vector<XmlElement> elements;
        // The 6 is the length of the closing tag, which has to be part of the piece for it to be a
        // complete document. An empty string from check_xml means that it found nothing wrong.
        EXPECT_EQ(check_xml(page.substr(s, page.find("</svg>", s) + 6 - s), elements), "");
        // A thumbnail that holds a frame but no curve would still be well-formed. A path of class
        // position whose data is longer than 100 characters shows that the recording was really
        // drawn.
        EXPECT_TRUE(std::any_of(elements.begin(), elements.end(), [](const XmlElement& e) {
            return e.name == "path" && e.attributes.count("class") && e.attributes.at("class") == "position" &&
                   e.attributes.at("d").size() > 100;
        }));
    }
    EXPECT_EQ(thumbnails, 2u);
    // One inline script, which the policy allows by its hash alone; nothing fetched.
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-"),
              std::string::npos);
    const std::size_t script = page.find("<script>");
    EXPECT_NE(script, std::string::npos);
    // Searched without the closing bracket, so that a second script element with attributes is
    // found as well as a bare one.
    EXPECT_EQ(page.find("<script", script + 1), std::string::npos);
    for (const char* loads : {" src=", "<link", "url(http", "@import"})
        EXPECT_EQ(page.find(loads), std::string::npos) << loads;
}

// A page drawn from a study table made elsewhere (the Python binding writes
// one) is the page of the fits themselves: the same summary and table, the
// recordings named as the table names them, each drawn from the file its
// name is paired with.
TEST_F(Tool, ReportFromAStudyTableIsThePageOfItsFits) {
    write_file(path("a.tsv"), read_file(TAVIX_SAMPLE));
    write_file(path("b.tsv"), read_file(TAVIX_SAMPLE));
    // Given to both commands that fit. The page drawn from the finished table below leaves out
    // --decimate, which belongs to the fitting and no longer applies there.
    const std::vector<std::string> fits{"--frequency", "1Hz", "--target", "target", "--decimate", "10"};
    std::vector<std::string> fit{"fit", "a.tsv", "b.tsv", "--output", "study.tsv"}, fitted{"report", "a.tsv", "b.tsv"};
    fit.insert(fit.end(), fits.begin(), fits.end());
    fitted.insert(fitted.end(), fits.begin(), fits.end());
    ASSERT_EQ(tavix(fit).status, 0);
    ASSERT_EQ(tavix(fitted).status, 0);
    // Read before the second report runs. That one writes to drawn.html, so the two pages can be
    // compared side by side.
    const std::string direct = read_file(path("study.html"));
    std::string table = read_file(path("study.tsv"));
    // The pattern takes in the line break before the name and the tab after it, so only a whole
    // first cell of a data row matches, and both characters are put back with the new name. The
    // inner loop ends because the replacement no longer holds the pattern it looks for.
    for (const auto& [file, name] : {std::pair<std::string, std::string>{"\na.tsv\t", "\nleft eye\t"},
                                     std::pair<std::string, std::string>{"\nb.tsv\t", "\nright eye\t"}})
        for (std::size_t at; (at = table.find(file)) != std::string::npos;) table.replace(at, file.size(), name);
    write_file(path("named.tsv"), table);
    // The list names the recordings in the opposite order to the table, so the order of the
    // sections further down can only come from the table.
    write_file(path("list.tsv"), "file\tpath\nright eye\tb.tsv\nleft eye\ta.tsv\n");
    const Result run = tavix({"report", "--table", "named.tsv", "--recordings", "list.tsv", "--output", "drawn.html",
                              "--frequency", "1Hz", "--target", "target"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string drawn = read_file(path("drawn.html"));
    // Cuts out one section of a page, from its opening tag to just before the next closing one. A
    // section that does not exist gives an empty string rather than an exception.
    const auto section = [](const std::string& page, const std::string& id) {
        const std::size_t from = page.find("<section id=\"" + id + "\">");
        return from == std::string::npos ? std::string() : page.substr(from, page.find("</section>", from) - from);
    };
    // Needed before the comparison that follows: two missing sections would both be empty and pass
    // as equal.
    EXPECT_NE(section(direct, "summary"), "");
    EXPECT_EQ(section(drawn, "summary"), section(direct, "summary"));
    EXPECT_NE(drawn.find("<h3>left eye</h3>"), std::string::npos);
    EXPECT_NE(drawn.find("<h3>right eye</h3>"), std::string::npos);
    EXPECT_LT(drawn.find("<h3>left eye</h3>"), drawn.find("<h3>right eye</h3>"));  // the table's order
    // The same table with one of its recordings missing from the list. The message names the
    // recording by its name in the table, and nothing about the order of the list is objected to.
    write_file(path("list.tsv"), "file\tpath\nleft eye\ta.tsv\n");
    EXPECT_EQ(tavix({"report", "--table", "named.tsv", "--recordings", "list.tsv", "--output", "drawn.html"}).err,
              "tavix report: named.tsv holds the rows of right eye, not given: give each recording of the table (in "
              "any order)\n");
}

// ------------------------------------------------ filters and velocity

// The routine takes milliseconds from the range's first stamp (exact for a
// clock of whole milliseconds); its quotients per millisecond times 1000 are
// the velocities per second.
std::vector<float> routine_velocity(const std::vector<float>& column, int first, int n, std::int32_t window) {
    // Filled with NaN beforehand, so entries the routine leaves alone stay recognisable and can
    // never match a number written by the tool.
    std::vector<float> time, velocity(static_cast<std::size_t>(n), NAN);
    for (int i = 0; i < n; ++i) time.push_back(sample().time[first + i] - sample().time[first]);
    // Every pointer starts at the same first sample, and the stamps were shifted to begin at 0 to
    // match. The window counts quotients, not samples.
    CalcVelocity_Lib(velocity.data(), column.data() + first, time.data(), n, sample().valid.data() + first, window);
    // A float times 1000 is exact in double, so the conversion to float is the single rounding,
    // and the bits can be compared with the tool's cells.
    for (float& v : velocity) v = static_cast<float>(double{v} * 1000.0);
    return velocity;
}

TEST_F(Tool, VelocityMatchesTheRoutine) {
    // The range of 600 to 800 includes both ends, which is where the 201 rows come from.
    const Result run = tavix({"velocity", TAVIX_SAMPLE, "--start", "600", "--end", "800", "--window", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    const int n = 201;
    ASSERT_EQ(t.rows, static_cast<std::size_t>(n));
    const std::vector<float> velocity = routine_velocity(sample().x, 600, n, 4);
    const auto got = t.numbers("x_velocity");
    int reported = 0;
    for (int i = 0; i < n; ++i) {
        const std::string& cell = t.columns.at("x_velocity")[i];
        // Written only where the routine averaged a whole window of
        // quotients of valid samples: quotients i - 2 .. i + 1, samples
        // i - 3 .. i + 1, the first and last 4 rows of the range averaged by
        // none.
        bool whole = i >= 4 && i <= n - 5;
        // Row 10 of the table is sample 610, and its window draws on samples 607 to 611: one
        // invalid sample among these five is enough to empty the cell. The test on whole in the
        // loop's condition stops at the first one found, and skips the loop altogether for rows
        // too near the ends.
        for (int j = i - 3; whole && j <= i + 1; ++j) whole = sample().valid[600 + j] != 0;
        // Checked in both directions: a value where none is due is as wrong as an empty cell where
        // there should be a number.
        EXPECT_EQ(cell.empty(), !whole) << "row " << i;
        if (!cell.empty()) {
            EXPECT_FLOAT_BITS(velocity[i], got[i]) << "row " << i;
        }
        // Invalid samples keep their row and are marked, so the rows of the table stay aligned
        // with the samples of the range.
        EXPECT_EQ(t.columns.at("valid")[i], sample().valid[600 + i] ? "1" : "0") << "row " << i;
        reported += !cell.empty();
    }
    // Guards against a test that passes without comparing anything. If the chosen stretch were
    // mostly invalid, empty cells would satisfy the checks above; at least 101 of the 201 rows
    // must hold a velocity.
    EXPECT_GT(reported, n / 2);
}

// The speed is sqrt(vx^2 + vy^2) of the routine's two velocities.
TEST_F(Tool, VelocitySpeedCombinesBothVelocities) {
    // No --window is given here, so the tool's default applies, and the direct calls below have to
    // name the same number, 5.
    const Result run = tavix({"velocity", TAVIX_SAMPLE, "--start", "600", "--end", "800", "--speed"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    const int n = 201;
    const std::vector<float> vx = routine_velocity(sample().x, 600, n, 5);
    const std::vector<float> vy = routine_velocity(sample().y, 600, n, 5);
    for (int i = 1; i < n; ++i) {
        // Both columns share one mask and one window, so a row without a vertical velocity has no
        // horizontal one to combine either. Such rows are passed over because the routine's buffer
        // may hold NaN there.
        if (t.columns.at("y_velocity")[i].empty()) continue;
        EXPECT_FLOAT_BITS(vy[i], t.number("y_velocity", i)) << "row " << i;
        // Squares and sum are formed in double and rounded to float once, at the end. Squaring in
        // float would round three times and could differ in the last bit from what the tool
        // writes.
        EXPECT_FLOAT_BITS(static_cast<float>(std::sqrt(double{vx[i]} * vx[i] + double{vy[i]} * vy[i])),
                          t.number("speed", i))
            << "row " << i;
    }
}

// A ramp of 10 deg/s with its times in seconds and in milliseconds: the unit
// is found from the median interval and said on standard error; --time-unit
// overrides it.
TEST_F(Tool, TheTimeUnitComesFromTheMedianInterval) {
    std::string seconds = "time\tx\tvalid\n", milliseconds = seconds;
    // Each step is 0.02 degrees in 2 ms, which makes 10 degrees per second whichever unit the
    // stamps are written in: 0.002 per step in the first file, 2 in the second.
    for (int i = 0; i < 20; ++i) {
        seconds += std::to_string(0.002 * i) + "\t" + std::to_string(0.02 * i) + "\t1\n";
        milliseconds += std::to_string(2 * i) + "\t" + std::to_string(0.02 * i) + "\t1\n";
    }
    write_file(path("s.tsv"), seconds);
    write_file(path("ms.tsv"), milliseconds);
    for (const auto& [file, unit] : {std::pair<const char*, const char*>{"s.tsv", "s"}, {"ms.tsv", "ms"}}) {
        const Result run = tavix({"velocity", file, "--window", "0"});
        ASSERT_EQ(run.status, 0) << run.err;
        // The whole of standard error is compared. The interval is given in milliseconds for both
        // files, so the reader sees the same 2 ms although the stamps differ by a factor of 1000.
        EXPECT_EQ(run.err, std::string("tavix velocity: ") + file + ": time in " + unit + ", median interval 2 ms\n");
        EXPECT_NEAR(TextTable::parse(run.out).number("x_velocity", 10), 10.0f, 1e-3f) << file;
    }
    // Read as milliseconds, the steps of 0.002 are a thousand times shorter than they really are,
    // so the velocity comes out at 10000 instead of 10. That the unit was not guessed is also why
    // nothing is said on standard error.
    const Result forced = tavix({"velocity", "s.tsv", "--window", "0", "--time-unit", "ms"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_NEAR(TextTable::parse(forced.out).number("x_velocity", 10), 10000.0f, 1.0f);
}

// A duplicate time stamp and a step back: each reported with its line, its
// sample invalid, so no velocity is formed from it (not an infinity).
TEST_F(Tool, TimeStampsThatDoNotIncreaseMakeTheirSamplesInvalid) {
    write_file(path("rec.tsv"), "time\tx\tvalid\n0\t0\t1\n2\t1\t1\n2\t2\t1\n4\t3\t1\n3\t4\t1\n6\t5\t1\n8\t6\t1\n");
    const Result run = tavix({"velocity", "rec.tsv", "--window", "0", "--time-unit", "ms"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "tavix velocity: rec.tsv:4: time 2 does not increase (line 3 has 2); the sample is marked invalid\n"
              "tavix velocity: rec.tsv:6: time 3 does not increase (line 5 has 4); the sample is marked invalid\n");
    const TextTable t = TextTable::parse(run.out);
    // The later stamp of each pair loses its validity while the earlier one keeps it, and both
    // samples still have their rows. The stamp 6 after the step back lies above everything before
    // it and is valid again.
    EXPECT_EQ(t.columns.at("valid"), (std::vector<std::string>{"1", "1", "0", "1", "0", "1", "1"}));
    EXPECT_EQ(t.columns.at("x_velocity")[2], "");
    // A difference of positions over the zero interval between the two equal stamps would be
    // infinite; a search of the whole output shows that none slipped into any row.
    EXPECT_EQ(run.out.find("inf"), std::string::npos) << run.out;
}

// The entries the routine leaves unwritten (the last 3 of a 5-weight
// kernel) and those at invalid positions are empty cells.
TEST_F(Tool, FilterMatchesTheRoutineAndLeavesTheUnwrittenEmpty) {
    const Result run = tavix({"filter", TAVIX_SAMPLE, "--start", "650", "--end", "800", "--kernel", "1,2,3,2,1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    const int n = 151;
    const float* source = sample().x.data() + 650;
    // Starts as a copy of the input because the routine does not write every entry. Those it
    // leaves alone would keep the unfiltered positions, which is why the comparison below must not
    // rely on them and asks for empty cells instead.
    std::vector<float> expected(source, source + n);
    const float kernel[] = {1, 2, 3, 2, 1};
    // The mask is moved on by the same 650 samples as the source, so entry 0 of both is the first
    // sample of the range.
    Filter_Lib(source, n, kernel, 5, expected.data(), sample().valid.data() + 650);
    const auto got = t.numbers("x_filtered");
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // With 151 rows the last three, 148 to 150, are beyond what the kernel of five weights
        // fills; invalid samples inside the range are empty too. Every other row must carry the
        // routine's value.
        if (i < n - 3 && sample().valid[650 + i]) {
            EXPECT_FLOAT_BITS(expected[i], got[i]) << "row " << i;
        } else {
            EXPECT_EQ(t.columns.at("x_filtered")[i], "") << "row " << i;
        }
    }
}

TEST_F(Tool, NamedKernelsHaveAUnitSum) {
    // Four equal weights with a sum of 1 are 0.25 each, a number that both decimal text and float
    // hold exactly. The two outputs can therefore be compared as whole texts.
    const Result boxcar = tavix({"filter", TAVIX_SAMPLE, "--end", "40", "--kernel", "boxcar:4"});
    const Result list = tavix({"filter", TAVIX_SAMPLE, "--end", "40", "--kernel", "0.25,0.25,0.25,0.25"});
    ASSERT_EQ(boxcar.status, 0) << boxcar.err;
    EXPECT_EQ(boxcar.out, list.out);
}

class ConvolveBlocks : public Tool, public ::testing::WithParamInterface<int> {};

// Streaming in blocks of any size down to the kernel's length gives the bits
// of one CONVOLVE call over the whole stretch.
TEST_P(ConvolveBlocks, StreamingEqualsOneCall) {
    const int block = GetParam();
    // Samples 10 to 1009 are 1000 samples. The parameter sets how many of them are passed to the
    // routine at a time.
    const Result run = tavix({"convolve", TAVIX_SAMPLE, "--start", "10", "--end", "1009", "--kernel",
                              "0.5,0.3,0.15,0.05", "--block", std::to_string(block)});
    ASSERT_EQ(run.status, 0) << run.err;
    const int n = 1000;
    // The accumulator is longer than the input by the length of the kernel, and the tail has one
    // entry per weight. A tail of zeros stands for the start of a stream, with nothing carried
    // over from an earlier block.
    std::vector<float> block0(sample().x.begin() + 10, sample().x.begin() + 10 + n), accumulator(n + 4, 0.0f),
        tail(4, 0.0f);
    const float kernel[] = {0.5f, 0.3f, 0.15f, 0.05f};
    CONVOLVE(block0.data(), n, kernel, 4, accumulator.data(), tail.data());
    const auto got = TextTable::parse(run.out).numbers("x_convolved");
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    // Even the rows at a block's edge must agree to the bit: there the result depends on the tail
    // handed from one block to the next.
    for (int i = 0; i < n; ++i) EXPECT_FLOAT_BITS(accumulator[i], got[i]) << "row " << i;
}

// The sizes are chosen for where the blocks end: 4 is the kernel's own length, the shortest block
// the tool takes; 7 and 64 do not divide 1000 and leave a last block of 6 and of 40 samples; 1000
// is the whole stretch at once, and 5000 is longer than the stretch.
INSTANTIATE_TEST_SUITE_P(Tool, ConvolveBlocks, ::testing::Values(4, 7, 64, 1000, 5000),
                         [](const auto& row) { return "Block" + std::to_string(row.param); });

// A table of a few mebibytes, which the tool keeps in a temporary file until
// it writes it, comes out whole and in order, to standard output and to a file.
TEST_F(Tool, ALargeTableComesOutWholeAndInOrder) {
    const int n = 120000;
    std::string recording = "time\tx\n";
    for (int i = 0; i < n; ++i) recording += std::to_string(2 * i) + "\t" + std::to_string(i) + "\n";
    write_file(path("long.tsv"), recording);
    // A kernel of the single weight 1 returns its input, so the convolved column repeats x and any
    // lost, doubled or misplaced row shows up as a wrong number.
    const Result run = tavix({"convolve", path("long.tsv").string(), "--kernel", "1", "--block", "1000"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Run without --block, so the comparison below also shows that the size of the blocks leaves
    // no trace in the table.
    const Result toFile =
        tavix({"convolve", path("long.tsv").string(), "--kernel", "1", "--output", path("out.tsv").string()});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    std::string written = read_file(path("out.tsv"));
    // Carriage returns are dropped because a file may have been written with the platform's own
    // line breaks; the comparison is about the rows.
    written.erase(std::remove(written.begin(), written.end(), '\r'), written.end());
    EXPECT_EQ(written, run.out);
    const TextTable t = TextTable::parse(run.out);
    ASSERT_EQ(t.rows, static_cast<std::size_t>(n));
    const auto time = t.numbers("time"), x = t.numbers("x"), convolved = t.numbers("x_convolved");
    for (int i = 0; i < n; ++i) {
        // ASSERT stops at the first wrong row; with EXPECT a single shift would report up to
        // 120000 of them. The largest value here is 239998, well below 2 to the 24th, so float
        // holds all of these whole numbers exactly.
        ASSERT_EQ(time[i], 2.0f * i) << "row " << i;
        ASSERT_EQ(x[i], static_cast<float>(i)) << "row " << i;
        ASSERT_EQ(convolved[i], static_cast<float>(i)) << "row " << i;
    }
}

// ---------------------------------------------------------------- geometry

TEST_F(Tool, TranslateChangesOnlyItsColumns) {
    const Result run = tavix({"translate", TAVIX_SAMPLE, "--dx", "1.5", "--dy", "-0.25"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    const TextTable original = TextTable::parse(read_file(TAVIX_SAMPLE));
    // Columns are compared as text with those of the recording: names, order and the cells of
    // columns that were not moved must come through without being reformatted.
    EXPECT_EQ(t.names, original.names);
    EXPECT_EQ(t.columns.at("target"), original.columns.at("target"));
    EXPECT_EQ(t.columns.at("time"), original.columns.at("time"));
    for (const auto& [name, offset] : {std::pair<const char*, float>{"x", 1.5f}, {"y", -0.25f}}) {
        std::vector<float> expected = name[0] == 'x' ? sample().x : sample().y;
        // The routine works in place, which is why the shared sample was copied on the line above.
        // The sign of the offset is that of --dx and --dy.
        TranslateEye_Lib(expected.data(), sample().size(), &offset);
        const auto got = t.numbers(name);
        for (int i = 0; i < sample().size(); ++i)
            ASSERT_EQ(tavix::testing::hex(expected[i]), tavix::testing::hex(got[i])) << name << " row " << i;
    }
}

struct KeptLinesCase {
    const char* name;
    std::string given, written;  // the recording, and what translate --dx 1 writes of it
    // A stream can be read only once, so the lines between the samples have to be kept from the
    // first reading; a file could simply be opened again.
    bool standardInput;          // read from standard input (held in memory and read again)
};

void PrintTo(const KeptLinesCase& c, std::ostream* os) { *os << c.name; }

class TranslateKeepsLines : public Tool, public ::testing::WithParamInterface<KeptLinesCase> {};

// A recording's comments and blank lines are the user's own: written again
// as read, in their place, with only the moved cells changed.
TEST_P(TranslateKeepsLines, AsRead) {
    const KeptLinesCase& c = GetParam();
    write_file(path("rec.tsv"), c.given);
    // The second argument of tavix() names the file that becomes the tool's standard input, and
    // the - in the argument list tells the tool to read it.
    const Result run = c.standardInput ? tavix({"translate", "-", "--dx", "1"}, "rec.tsv")
                                       : tavix({"translate", "rec.tsv", "--dx", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.written);
}

// In every row each x is raised by 1 and all else is expected as given, down to the two spaces of
// an otherwise blank line and the comma as delimiter. Two things are made uniform: CR LF line
// breaks are written as LF in what is compared, and a last line without a line break receives one.
INSTANTIATE_TEST_SUITE_P(
    Tool, TranslateKeepsLines,
    ::testing::Values(KeptLinesCase{"CommentsAroundTheHeaderAndBetweenSamples",
                                    "# recorded 2026\ntime\tx\ty\tvalid\n\n0\t1\t2\t1\n# note\n1\t2\t3\t1\n",
                                    "# recorded 2026\ntime\tx\ty\tvalid\n\n0\t2\t2\t1\n# note\n1\t3\t3\t1\n", false},
                      KeptLinesCase{"BlankLinesAndATrailingCommentWithoutLineBreak",
                                    "\n  \ntime,x,y\n0,1,2\n\n\n1,2,3\n  # indented, last",
                                    "\n  \ntime,x,y\n0,2,2\n\n\n1,3,3\n  # indented, last\n", false},
                      KeptLinesCase{"TabLedCommentBeforeTheHeader", "\t# exported\ntime\tx\n0\t1\n",
                                    "\t# exported\ntime\tx\n0\t2\n", false},
                      KeptLinesCase{"CrlfLines", "# a\r\ntime\tx\r\n\r\n0\t1\r\n# b\r\n1\t2\r\n",
                                    "# a\ntime\tx\n\n0\t2\n# b\n1\t3\n", false},
                      KeptLinesCase{"FromStandardInput", "# recorded 2026\ntime\tx\n0\t1\n# note\n",
                                    "# recorded 2026\ntime\tx\n0\t2\n# note\n", true}),
    [](const auto& row) { return std::string(row.param.name); });

struct RotateCase {
    const char* name;
    // Appended to a rotation by 30 degrees; empty for the plain one.
    std::vector<std::string> args;
    // Chooses the routine for the direct call, and has to agree with whether args holds --about.
    bool aboutPoint;
};

void PrintTo(const RotateCase& c, std::ostream* os) { *os << c.name; }

class RotateCommand : public Tool, public ::testing::WithParamInterface<RotateCase> {};

TEST_P(RotateCommand, MatchesTheRoutine) {
    std::vector<std::string> args{"rotate", TAVIX_SAMPLE, "--angle", "30"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Result run = tavix(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    const int n = sample().size();
    // The rotation routines take one array with the n horizontal positions first and the n
    // vertical ones after them, so the partner of entry i is entry n + i.
    std::vector<float> positions(sample().x);
    positions.insert(positions.end(), sample().y.begin(), sample().y.end());
    // The point given as --about 2,-1 appears here with both signs turned: adding -2 and 1 to that
    // point gives the origin. A change of the point in the case table needs the same change here.
    const float angle = 30.0f, dx = -2.0f, dy = 1.0f;
    if (GetParam().aboutPoint)
        TranslateRotateEye_Lib(positions.data(), n, &dx, &dy, &angle);
    else
        RotateEye_Lib(positions.data(), n, &angle);
    const auto x = t.numbers("x"), y = t.numbers("y");
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(tavix::testing::hex(positions[i]), tavix::testing::hex(x[i])) << "row " << i;
        ASSERT_EQ(tavix::testing::hex(positions[n + i]), tavix::testing::hex(y[i])) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tool, RotateCommand,
                         ::testing::Values(RotateCase{"AboutTheOrigin", {}, false},
                                           RotateCase{"AboutAPoint", {"--about", "2,-1"}, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ------------------------------------------------------------ correlations

TEST_F(Tool, CorrOfTwoColumnsAndOfTwoFilesMatchesTheRoutine) {
    const Sample& s = sample();
    // The last two arguments are the first and last sample, both included, as with --start and
    // --end, and the mask is that of the whole recording, not shifted.
    const float expected = CorrCoefficient_Lib(s.x.data(), s.target.data(), s.valid.data(), 100, 2000);
    const Result columns = tavix({"corr", TAVIX_SAMPLE, "--b", "target", "--start", "100", "--end", "2000"});
    ASSERT_EQ(columns.status, 0) << columns.err;
    EXPECT_FLOAT_BITS(expected, TextTable::parse(columns.out).number("r", 0));

    // A second recording whose x is the first one's target.
    ASSERT_EQ(tavix({"translate", TAVIX_SAMPLE, "--x-column", "target", "--dx", "0", "--output", "b.tsv"}).status, 0);
    // The file was written by translate with a move of 0, so it is the sample recording with its
    // numbers intact; only the header is edited here.
    std::string renamed = read_file(path("b.tsv"));
    // Only the first line is replaced, and the cells below keep their places. The second column
    // loses the name x and the fifth, the target, receives it, so a reader that looks for x finds
    // the target's samples. This relies on the column order of the sample recording.
    renamed.replace(0, renamed.find('\n'), "time\tpos\ty\tvalid\tx");
    write_file(path("b.tsv"), renamed);
    const Result files = tavix({"corr", TAVIX_SAMPLE, "b.tsv", "--start", "100", "--end", "2000"});
    ASSERT_EQ(files.status, 0) << files.err;
    EXPECT_FLOAT_BITS(expected, TextTable::parse(files.out).number("r", 0));
}

TEST_F(Tool, XcorrPrintsTheLagCurveAndItsPeak) {
    const Sample& s = sample();
    const Result run =
        tavix({"xcorr", TAVIX_SAMPLE, "--a", "target", "--b", "x", "--start", "0", "--end", "1999", "--max-lag", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A largest lag of 30 gives 60 entries, lags -30 to 29: the window is not symmetrical, and
    // entry j holds lag j - 30.
    std::vector<float> curve(60);
    // The routine returns the lag of the peak, not its index in the curve. Target comes first and
    // x second, in the order of --a and --b, since exchanging them would turn the sign of the lag.
    const int peak = CrossCorrelate(s.target.data(), 2000, s.x.data(), 2000, 30, 0, 1.0f, curve.data());
    const TextTable t = TextTable::parse(run.out);
    ASSERT_EQ(t.rows, 60u);
    const auto got = t.numbers("correlation");
    for (int j = 0; j < 60; ++j) {
        EXPECT_EQ(t.columns.at("lag")[j], std::to_string(j - 30));
        EXPECT_FLOAT_BITS(curve[j], got[j]) << "lag " << j - 30;
        // A single row carries the mark, the one whose lag the routine returned.
        EXPECT_EQ(t.columns.at("peak")[j], j - 30 == peak ? "1" : "0");
    }
    ASSERT_EQ(t.comments.size(), 2u);
    // The sample recording has a stamp every 2 ms, so the lag in milliseconds is twice the lag in
    // samples.
    EXPECT_EQ(t.comments[0].rfind(
                  "# peak lag " + std::to_string(peak) + " samples (" + std::to_string(2 * peak) + ".000 ms)", 0),
              0u)
        << t.comments[0];
    // Pearson's r of each lag over its overlapping pairs, formed here in
    // long double, and its peak in the second comment.
    int best = 0;
    long double bestR = -2;
    for (int j = -30; j < 30; ++j) {
        long double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        // The bounds keep both k and k + j within the 2000 samples. At lag -30 k runs from 30 to
        // 1999, which is 1970 pairs; at lag 29 it runs from 0 to 1970, which is 1971. Each lag's
        // means and variances are taken over these pairs alone.
        for (int k = std::max(0, -j); k < std::min(2000, 2000 - j); ++k) {
            const long double a = s.target[k], b = s.x[k + j];
            n += 1, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        }
        const long double r = (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
        EXPECT_NEAR(std::strtod(t.columns.at("pearson_r")[j + 30].c_str(), nullptr), r, 1e-9) << "lag " << j;
        // A strict comparison keeps the first, most negative lag if two were equal. The start of
        // -2 lies below any correlation, so the first lag is taken whatever its value.
        if (r > bestR) best = j, bestR = r;
    }
    EXPECT_EQ(
        t.comments[1].rfind(
            "# Pearson's r over each lag's overlapping pairs peaks at lag " + std::to_string(best) + " samples", 0),
        0u)
        << t.comments[1];
}

TEST_F(Tool, SumBytesOfTheValidColumn) {
    // Times, not sample numbers: at 2 ms per sample 1000 to 3000 ms are samples 500 to 1500. Both
    // ends count, so the direct call sums 1001 bytes, and the start and end cells show the samples
    // the times were turned into.
    const Result run = tavix({"sum-bytes", TAVIX_SAMPLE, "--from", "1000", "--to", "3000"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    EXPECT_EQ(t.columns.at("start")[0], "500");
    EXPECT_EQ(t.columns.at("end")[0], "1500");
    EXPECT_EQ(t.columns.at("sum")[0], std::to_string(SumByteArry(sample().valid.data() + 500, 1001)));
}

// A stretch of the library's notices: on Linux they reach standard error,
// each naming the recording and, in a study, the cycle it is about.
TEST_F(Tool, LibraryNoticesReachStandardErrorNamingFileAndCycle) {
    if (!notices_reach_stderr()) GTEST_SKIP() << "the library shows its notices in a message box here";
    // The x column does not vary while y does: enough to leave a correlation without variance and
    // a fit without a range to work on.
    write_file(path("flat.tsv"), "time\tx\ty\tvalid\n0\t1\t1\t1\n2\t1\t2\t1\n4\t1\t3\t1\n6\t1\t4\t1\n");
    const Result corr = tavix({"corr", "flat.tsv"});
    // The two commands differ in what the notice means for the exit status: a correlation that
    // could not be formed ends with 3, while the fit below still delivers a row and ends with 0.
    EXPECT_EQ(corr.status, 3);
    EXPECT_EQ(corr.err.rfind("tavix corr: flat.tsv: Error: Correlation Error: no variance\n", 0), 0u) << corr.err;
    const Result fit = tavix({"fit", "flat.tsv", "--amplitude", "0.01", "--phase", "0"});
    EXPECT_EQ(fit.status, 0);
    EXPECT_EQ(fit.err.rfind("tavix fit: flat.tsv: Notice: FitToSineCycle: range is too small\n", 0), 0u) << fit.err;
    // A study names the command the user ran, whichever runs its fits.
    for (const std::string command : {"fit", "report"}) {
        // A period of 4 ms is two intervals of this recording, so its four samples hold one whole
        // cycle, samples 0 to 2. The notice therefore has to name cycle 1.
        const Result study = tavix({command, "flat.tsv", "--period", "4ms"});
        EXPECT_EQ(study.status, 0);
        // Searched for anywhere in the text, since a study may say other things on standard error
        // before it.
        EXPECT_NE(
            study.err.find("tavix " + command + ": flat.tsv: cycle 1: Notice: FitToSineCycle: range is too small\n"),
            std::string::npos)
            << study.err;
    }
}

// A fit still running after --give-up-after is not let run on: abandoned
// alone where the library can stop it, else the run ends with nothing
// written (no temporary left, the earlier output as it was).  Either way
// the status and standard error say so.
TEST_F(Tool, FitRunningPastGiveUpAfterIsStopped) {
    // 100,000 samples of noise, whose fit runs some ten times the give-up
    // time on this project's machines (a clean sine of as many samples now
    // ends within it).
    std::string slow = "time\tx\tvalid\n";
    // The seed is fixed, and the engine's sequence is laid down by the standard. What the
    // distribution makes of it may differ between standard libraries, which does no harm: the test
    // needs a slow fit, not particular numbers.
    std::mt19937 noise(20270104);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int i = 0; i < 100000; ++i) slow += std::to_string(2 * i) + "\t" + std::to_string(gauss(noise)) + "\t1\n";
    write_file(path("slow.tsv"), slow);
    write_file(path("out.tsv"), "earlier output\n");
    // Taken after both files were written, so the later comparison sees any file added or removed.
    // It compares names; what out.tsv holds is checked separately in the two branches.
    const auto before = listing();
    const Result run =
        tavix({"fit", "slow.tsv", "--time-unit", "ms", "--give-up-after", "0.02", "--output", "out.tsv"});
    // Status 3 in both branches: a result that could not be formed, as opposed to bad input, which
    // ends with 2.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listing(), before);
    // Where the one fit can be abandoned the run goes on, and the table replaces the earlier
    // output with a row that gives the reason. Where it cannot, the earlier output must still be
    // there word for word.
    if (fits_are_abandoned_alone()) {
        EXPECT_NE(read_file(path("out.tsv")).find("abandoned (a pass would have run longer than 0.02 s)"),
                  std::string::npos);
    } else {
        EXPECT_EQ(read_file(path("out.tsv")), "earlier output\n");
        EXPECT_EQ(run.err,
                  "tavix fit: slow.tsv: the fit ran longer than 0.02 s (--give-up-after) and cannot be "
                  "stopped alone here: the run ends, nothing written\n");
    }
}

// --------------------------------------------------------------- bad input

struct BadCase {
    const char* name;
    const char* recording;  // written to rec.tsv; nullptr: none
    // Without --output, which the test adds itself to every case.
    std::vector<std::string> args;
    const char* message;  // the whole line on standard error
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public Tool, public ::testing::WithParamInterface<BadCase> {};

const char* kSmall = "time\tx\ty\tvalid\n0\t1.5\t0\t1\n2\t2.5\t0\t1\n4\t3.5\t0\t0\n6\t4.5\t0\t0\n8\t5.5\t0\t1\n";

// Each gives its one-line message and status 2, leaves an existing output
// file as it was, and leaves no other file (the plot, a temporary) behind.
TEST_P(BadInput, FailsCleanly) {
    const BadCase& c = GetParam();
    if (c.recording) write_file(path("rec.tsv"), c.recording);
    // Stands in for the result of an earlier run, which a run that fails must not have opened for
    // writing.
    write_file(path("out.tsv"), "earlier output\n");
    // The inputs and the earlier output are already in place, so anything that appears later is
    // the failed run's own doing.
    const auto before = listing();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", "out.tsv"});
    const Result run = tavix(args);
    EXPECT_EQ(run.status, 2);
    // Equality of the whole text: exactly one message, with nothing before or after it.
    EXPECT_EQ(run.err, std::string(c.message) + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(path("out.tsv")), "earlier output\n");
    EXPECT_EQ(listing(), before);
}

// Some cases sit right at a limit. A period of 10 ms is five intervals of 2 ms, and a cycle of
// five needs samples 0 to 5, one more than kSmall has. A decimation of 4294967297 is 2 to the 32nd
// plus 1 and would become an acceptable 1 if cut to 32 bits, so it must be refused before it is
// narrowed. Cases with --plot p.svg also show that no plot is left behind when the input fails.
INSTANTIATE_TEST_SUITE_P(
    Tool, BadInput,
    ::testing::Values(
        BadCase{"ReportWithoutFrequency",
                kSmall,
                {"report", "rec.tsv"},
                "tavix report: tavix report fits every cycle: give --frequency F (1Hz) or --period P, one of them"},
        BadCase{
            "MissingColumn",
            "time\tx\tvalid\n0\t1\t1\n",
            {"fit", "rec.tsv", "--column", "y", "--plot", "p.svg"},
            "tavix fit: rec.tsv:1: no column \"y\" in the header (columns: time, x, valid); choose one with --column"},
        BadCase{"UnknownTimeUnit",
                kSmall,
                {"velocity", "rec.tsv", "--time-unit", "min"},
                "tavix velocity: --time-unit must be s, ms or us, not \"min\""},
        // 0.3 ms apart a million milliseconds from the first stamp: floats
        // hold them only to 1/16 ms.
        BadCase{"StampsFloatsCannotHold",
                "time\tx\tvalid\n0\t0\t1\n1000000\t1\t1\n1000000.3\t3\t1\n1000000.6\t6\t1\n1000000.9\t10\t1\n",
                {"velocity", "rec.tsv"},
                "tavix velocity: rec.tsv:3: time 1000000 ms: the routine's float stamps cannot hold the sampling "
                "interval to 1e-4 of it, even counted from the first stamp of samples 0 to 4 (this interval is off "
                "by 0.02 of it): they lie too far from the first for their interval; choose a shorter stretch with "
                "--start and --end"},
        BadCase{"MissingValidColumn",
                "# a comment first\ntime,x\n0,1\n",
                {"fit", "rec.tsv"},
                "tavix fit: rec.tsv:2: no column \"valid\" in the header (columns: time, x); choose one with "
                "--valid-column (or --valid-column none)"},
        BadCase{"NotANumber",
                "time\tx\ty\tvalid\n0\t1.5\t0\t1\n2\t1,5\t0\t1\n",
                {"velocity", "rec.tsv", "--plot", "p.svg"},
                "tavix velocity: rec.tsv:3: column 2 (\"x\"): \"1,5\" is not a number (the numbers before it have a "
                "decimal point; --decimal-comma reads 1,5)"},
        BadCase{"NotANumberInTheTimeColumn",
                "time,x,y,valid\n0,1,0,1\n2 ms,1,0,1\n",
                {"velocity", "rec.tsv"},
                "tavix velocity: rec.tsv:3: column 1 (\"time\"): \"2 ms\" is not a number"},
        BadCase{"NotAByte",
                "time\tx\ty\tvalid\n0\t1\t0\t1\n2\t1\t0\t256\n",
                {"sum-bytes", "rec.tsv"},
                "tavix sum-bytes: rec.tsv:3: column 4 (\"valid\"): \"256\" is not a byte value (-128 to 255); use "
                "--valid-value to name the valid one"},
        BadCase{"TooManyCells",
                "time\tx\ty\tvalid\n0\t1\t0\t1\t9\n",
                {"corr", "rec.tsv"},
                "tavix corr: rec.tsv:2: 5 cells, but the header (line 1) names 4 columns"},
        BadCase{"StartOutside",
                kSmall,
                {"fit", "rec.tsv", "--start", "5", "--plot", "p.svg"},
                "tavix fit: rec.tsv: --start 5 lies outside the recording (samples 0 to 4, lines 2 to 6)"},
        BadCase{"EndOutside",
                kSmall,
                {"filter", "rec.tsv", "--kernel", "1", "--end", "-1"},
                "tavix filter: rec.tsv: --end -1 lies outside the recording (samples 0 to 4, lines 2 to 6)"},
        BadCase{"FromOutside",
                kSmall,
                {"xcorr", "rec.tsv", "--from", "9", "--plot", "p.svg"},
                "tavix xcorr: rec.tsv: --from 9 ms (in the recording's time unit) lies outside the recording (times 0 "
                "to 8 ms, lines 2 to 6)"},
        BadCase{"EmptyRange",
                kSmall,
                {"fit2", "rec.tsv", "--start", "2", "--end", "1"},
                "tavix fit2: rec.tsv: empty range: --start 2 lies after --end 1"},
        BadCase{"EmptyTimeRange",
                kSmall,
                {"sum-bytes", "rec.tsv", "--from", "4.5", "--to", "5.5"},
                "tavix sum-bytes: rec.tsv: empty range: no sample has a time from 4.5 to 5.5 ms"},
        BadCase{"HeaderOnly",
                "time\tx\ty\tvalid\n",
                {"fit", "rec.tsv"},
                "tavix fit: rec.tsv:1: no samples after the header"},
        BadCase{"NoFile", nullptr, {"fit", "rec.tsv"}, "tavix fit: rec.tsv: cannot open the recording"},
        BadCase{"UnknownOption",
                kSmall,
                {"fit", "rec.tsv", "--strat", "1"},
                "tavix fit: unknown option --strat (see tavix help)"},
        BadCase{
            "BlockShorterThanTheKernel",
            kSmall,
            {"convolve", "rec.tsv", "--kernel", "1,1,1", "--block", "2"},
            "tavix convolve: --block 2 is shorter than the kernel (3 weights): the carried tail would lose samples"},
        BadCase{"PlotInAMissingDirectory",
                kSmall,
                {"velocity", "rec.tsv", "--plot", "nowhere/p.svg"},
                "tavix velocity: nowhere/p.svg: cannot write: no directory nowhere"},
        BadCase{"RepeatedOption",
                kSmall,
                {"corr", "rec.tsv", "--a", "x", "--a", "y"},
                "tavix corr: --a is given more than once"},
        BadCase{"CountBeyond32Bits",
                kSmall,
                {"fit", "rec.tsv", "--decimate", "4294967297"},
                "tavix fit: --decimate 4294967297 is out of range: it must be 1 or more (at most 2147483647)"},
        BadCase{
            "CountBeyond64Bits",
            kSmall,
            {"xcorr", "rec.tsv", "--max-lag", "99999999999999999999"},
            "tavix xcorr: --max-lag 99999999999999999999 is out of range: it must be 1 or more (at most 2147483647)"},
        BadCase{"NegativeWindow",
                kSmall,
                {"velocity", "rec.tsv", "--window", "-3"},
                "tavix velocity: --window -3 is out of range: it must be 0 or more (at most 2147483647)"},
        BadCase{"CountThatIsNoWholeNumber",
                kSmall,
                {"convolve", "rec.tsv", "--kernel", "1", "--block", "2.5"},
                "tavix convolve: --block \"2.5\" is not a whole number"},
        BadCase{"TwoSigns",
                kSmall,
                {"translate", "rec.tsv", "--dx", "+-5"},
                "tavix translate: --dx \"+-5\" is not a number"},
        BadCase{"CountWithTwoSigns",
                kSmall,
                {"fit", "rec.tsv", "--decimate", "+-3"},
                "tavix fit: --decimate \"+-3\" is not a whole number"},
        BadCase{"NonFiniteEstimate",
                kSmall,
                {"fit", "rec.tsv", "--amplitude", "nan"},
                "tavix fit: --amplitude \"nan\" is not a finite number"},
        BadCase{"NegativeTimeLimit",
                kSmall,
                {"fit", "rec.tsv", "--time-limit", "-1"},
                "tavix fit: --time-limit must be 0 or more seconds"},
        BadCase{"KernelSummingToZero",
                kSmall,
                {"filter", "rec.tsv", "--kernel", "1,-1"},
                "tavix filter: --kernel \"1,-1\": the weights sum to 0, and the filter divides by their sum"},
        BadCase{"XcorrOfANaNSample",
                "time\tx\ty\tvalid\n0\t1\t5\t1\n2\tNaN\t3\t1\n4\t3\t4\t1\n6\t4\t1\t1\n8\t5\t2\t1\n",
                {"xcorr", "rec.tsv", "--max-lag", "2"},
                "tavix xcorr: rec.tsv:3: column 2 (\"x\"): sample 1 is not finite (an empty, NaN or infinite cell): "
                "CrossCorrelate takes every sample (it has no mask) and one such makes every lag's correlation NaN; "
                "give --mask-nan to count such samples as the mean of the others"},
        BadCase{"PeriodOfNoTime",
                kSmall,
                {"fit", "rec.tsv", "--period", "0s"},
                "tavix fit: --period \"0s\" is not a time above 0 (1s, 1000ms)"},
        BadCase{"PeriodLongerThanTheRange",
                kSmall,
                {"fit", "rec.tsv", "--period", "10"},
                "tavix fit: rec.tsv: samples 0 to 4 hold no whole cycle of 5 samples (a period of 10 ms in the "
                "recording's time unit, ms, at its sampling interval of 2 ms)"},
        BadCase{"PeriodWithEstimates",
                kSmall,
                {"fit", "rec.tsv", "--frequency", "100Hz", "--amplitude", "2"},
                "tavix fit: --period and --frequency form the estimates of each cycle from its data; drop --amplitude "
                "and --phase"},
        BadCase{"PlotOfSeveralRecordings",
                kSmall,
                {"velocity", "rec.tsv", "rec.tsv", "--plot", "p.svg"},
                "tavix velocity: --plot draws one recording, and 2 are given: plot them one at a time"},
        BadCase{"FrequencyInMegahertz",
                kSmall,
                {"fit", "rec.tsv", "--frequency", "1MHz"},
                "tavix fit: --frequency \"1MHz\" is not a frequency above 0 (1Hz, 0.5hz, 500mHz)"},
        BadCase{"TimeInHours",
                kSmall,
                {"sum-bytes", "rec.tsv", "--from", "1h"},
                "tavix sum-bytes: --from \"1h\" is not a time (0.1s, 100ms, or a number in the recording's time unit)"},
        BadCase{"PlotThatIsNoSvg",
                kSmall,
                {"fit", "rec.tsv", "--plot", "p.png"},
                "tavix fit: --plot needs a file name ending in .svg, not \"p.png\""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Tool, SuccessWritesTheOutputAndThePlotAndNothingElse) {
    // With --output nothing goes to standard output. The listing below is exact, so a temporary
    // file that had not been renamed or removed would fail the test.
    const Result run = tavix({"xcorr", TAVIX_SAMPLE, "--b", "target", "--output", "lags.tsv", "--plot", "lags.svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listing(), (std::vector<std::string>{"lags.svg", "lags.tsv"}));
    // No --max-lag was given: 200 rows are the lags -100 to 99, which is a default of 100.
    EXPECT_EQ(TextTable::parse(read_file(path("lags.tsv"))).rows, 200u);
}

// ------------------------------------------------------------------- plots

struct PlotCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> classes;  // elements the plot must hold, by class
    std::vector<std::string> texts;    // texts it must show (axis titles with units, legend)
};

void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

class Plots : public Tool, public ::testing::WithParamInterface<PlotCase> {};

TEST_P(Plots, AreWellFormedSvgWithAxesAndLegend) {
    // The parameter is const and shared, so the arguments are copied before --plot is added.
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--plot", "plot.svg"});
    const Result run = tavix(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<XmlElement> elements;
    const std::string svg = read_file(path("plot.svg"));
    // Fills elements in the order of the document, which is why the root can be looked up as the
    // first one below.
    ASSERT_EQ(check_xml(svg, elements), "");
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements[0].name, "svg");
    EXPECT_EQ(elements[0].attributes["xmlns"], "http://www.w3.org/2000/svg");
    std::map<std::string, int> classes;
    std::string texts;
    for (const XmlElement& e : elements) {
        // Counted by the whole attribute, without splitting it at spaces: axis-title x-axis is a
        // class of its own here, and a case has to list it in exactly that form.
        if (e.attributes.count("class")) ++classes[e.attributes.at("class")];
        // Joined with line breaks, so a text a case looks for must lie within a single text
        // element and cannot be pieced together from the end of one and the start of the next.
        if (e.name == "text") texts += e.text + "\n";
        if (e.name == "path") {
            // Path data has to begin with a move; a viewer draws nothing of a path that starts
            // otherwise, though it is still well-formed XML.
            EXPECT_EQ(e.attributes.at("d").rfind("M", 0), 0u);
        }
    }
    // Looking up a class that was not seen creates a count of 0, which then fails the test with
    // the name of the class.
    for (const std::string& c : GetParam().classes) EXPECT_GT(classes[c], 0) << "no element of class " << c;
    for (const std::string& t : GetParam().texts)
        EXPECT_NE(texts.find(t), std::string::npos) << "no text " << t << " in\n" << texts;
}

// The case without a time column expects the horizontal axis to fall back to sample numbers, and
// together with --unit cm it shows that the axis title takes its unit from the option. Expected
// texts are fragments, so the fitted numbers in a legend are not pinned down here.
INSTANTIATE_TEST_SUITE_P(
    Tool, Plots,
    ::testing::Values(PlotCase{"Fit",
                               {"fit", TAVIX_SAMPLE, "--start", "500", "--end", "1000", "--decimate", "10",
                                "--amplitude", "8", "--phase", "0.6"},
                               {"sample", "fit", "invalid", "legend", "axis-title x-axis", "axis-title y-axis"},
                               {"time (ms)", "x (deg)", "samples", "fitted sine: amplitude", "invalid samples"}},
                      PlotCase{"Fit2WithoutTimeColumn",
                               {"fit2", TAVIX_SAMPLE, "--time-column", "none", "--end", "500", "--decimate", "10",
                                "--amplitude", "8", "--phase", "0.6", "--unit", "cm"},
                               {"sample", "fit"},
                               {"sample", "x (cm)", "FitToSine2CosCycle"}},
                      PlotCase{"Velocity",
                               {"velocity", TAVIX_SAMPLE, "--window", "6"},
                               {"raw", "processed", "invalid"},
                               {"x velocity (deg/s)", "time (ms)", "moving average over 6 samples"}},
                      PlotCase{"Speed",
                               {"velocity", TAVIX_SAMPLE, "--speed"},
                               {"raw", "processed", "invalid"},
                               {"speed (deg/s)", "CalcVelocity_Lib on x and y"}},
                      PlotCase{"VelocityAtItsWindowsCentre",
                               {"velocity", TAVIX_SAMPLE, "--centre"},
                               {"raw", "processed", "invalid"},
                               {"x velocity (deg/s)", "time (ms)", "moving average over 5 samples"}},
                      PlotCase{"Filter",
                               {"filter", TAVIX_SAMPLE, "--kernel", "gaussian:7"},
                               {"raw", "processed", "invalid"},
                               {"x (deg)", "raw x", "filtered, 7 weights"}},
                      PlotCase{"Xcorr",
                               {"xcorr", TAVIX_SAMPLE, "--a", "target", "--b", "x"},
                               {"lag-curve", "peak"},
                               {"lag (ms), positive: x follows target", "correlation (normalised)", "peak: lag"}}),
    [](const auto& row) { return std::string(row.param.name); });

// --------------------------------------------------------------- no result

struct NoResultCase {
    // The part of the test's name that tells the cases apart.
    const char* name;
    const char* recording;  // written to rec.tsv
    const char* second;     // written to other.tsv; nullptr: none
    std::vector<std::string> args;
    const char* message;  // a line on standard error
    // Looked up in the first row. The cases with nullptr do have a value to show but come with a
    // warning, and it is the warning alone that raises the exit status.
    const char* column;   // a cell of the table that is left empty; nullptr: none
};

void PrintTo(const NoResultCase& c, std::ostream* os) { *os << c.name; }

class NoResult : public Tool, public ::testing::WithParamInterface<NoResultCase> {};

// Positions that vary but not one valid sample, so a result is prevented by the mask and not by
// the data.
const char* kNoValid = "time\tx\ty\tvalid\n0\t1\t5\t0\n2\t2\t3\t0\n4\t3\t4\t0\n6\t4\t1\t0\n8\t5\t2\t0\n";
// The reverse: all samples valid, with an x that stays at 1 while y varies.
const char* kConstantColumn = "time\tx\ty\tvalid\n0\t1\t5\t1\n2\t1\t3\t1\n4\t1\t4\t1\n6\t1\t1\t1\n8\t1\t2\t1\n";

// What the routine could not compute is said in words, the table shows an
// empty cell, and the exit status is 3.
TEST_P(NoResult, IsSaidAndExitsWithStatusThree) {
    const NoResultCase& c = GetParam();
    write_file(path("rec.tsv"), c.recording);
    // A second recording exists only for the case that compares two of them.
    if (c.second) write_file(path("other.tsv"), c.second);
    const Result run = tavix(c.args);
    EXPECT_EQ(run.status, 3) << run.err;
    // Other lines may precede or follow, but the message must run to the end of its line: the line
    // break is part of what is looked for.
    EXPECT_NE(run.err.find(std::string(c.message) + "\n"), std::string::npos) << run.err;
    const TextTable t = TextTable::parse(run.out);
    // The table is written although the result is missing. Without this check the lookup of the
    // cell below could reach into an empty column.
    ASSERT_GE(t.rows, 1u) << run.out;
    if (c.column) {
        EXPECT_EQ(t.columns.at(c.column)[0], "") << run.out;
    }
}

// The fit's range is the two invalid samples of kSmall. In the case of the peak at the edge, x has
// its pulse in sample 6 and y in sample 3, so the two meet at lag 3 - 6 = -3, the first lag of a
// window from -3 to 2.
INSTANTIATE_TEST_SUITE_P(
    Tool, NoResult,
    ::testing::Values(
        NoResultCase{"FitWithoutAValidSample",
                     kSmall,
                     nullptr,
                     {"fit", "rec.tsv", "--start", "2", "--end", "3"},
                     "tavix fit: rec.tsv: no fit: no valid sample of \"x\" in samples 2 to 3 (lines 4 to 5)",
                     "amplitude"},
        NoResultCase{"CorrWithoutAValidPair",
                     kNoValid,
                     nullptr,
                     {"corr", "rec.tsv"},
                     "tavix corr: rec.tsv: no correlation: no valid pair of samples in samples 0 to 4 (r left empty)",
                     "r"},
        NoResultCase{
            "VelocityWithoutAValidSample",
            kNoValid,
            nullptr,
            {"velocity", "rec.tsv"},
            "tavix velocity: rec.tsv: no velocity: no whole window of 5 quotients of valid samples of \"x\" in "
            "samples 0 to 4",
            "x_velocity"},
        NoResultCase{"XcorrOfAColumnThatDoesNotVary",
                     kConstantColumn,
                     nullptr,
                     {"xcorr", "rec.tsv", "--max-lag", "2"},
                     "tavix xcorr: rec.tsv: no lag curve: every lag's correlation is NaN (\"x\" or \"y\" does not "
                     "vary over samples 0 to 4); no peak",
                     "correlation"},
        NoResultCase{"XcorrPeakAtTheEdge",
                     "x\ty\n0\t0\n0\t0\n0\t0\n0\t1\n0\t0\n0\t0\n1\t0\n0\t0\n0\t0\n0\t0\n",
                     nullptr,
                     {"xcorr", "rec.tsv", "--max-lag", "3"},
                     "tavix xcorr: rec.tsv: the peak lies at the edge of the lag window (lag -3 of -3 to 2): the true "
                     "peak may lie beyond it; widen --max-lag or check the recordings",
                     nullptr},
        NoResultCase{"RecordingsOfDifferentLengths",
                     kSmall,
                     "time\tx\ty\tvalid\n0\t2\t0\t1\n2\t1\t0\t1\n4\t3\t0\t1\n6\t5\t0\t1\n",
                     {"corr", "rec.tsv", "other.tsv"},
                     "tavix corr: rec.tsv holds 5 samples and other.tsv 4: both were cut to the first 4 (give --end or "
                     "--to to choose)",
                     nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// Several recordings, by path or by pattern: one table whose first column
// names the file, each file's rows those of a run on it alone.
TEST_F(Tool, SeveralRecordingsMakeOneTable) {
    // The three recordings differ by a shift of 0, 1 and 2 degrees, so their fits have different
    // offsets, and a row filed under the wrong name would not match the run on that file alone.
    for (const char* name : {"a.tsv", "b.tsv", "c.tsv"}) {
        ASSERT_EQ(tavix({"translate", TAVIX_SAMPLE, "--dx",
                         name[0] == 'a'   ? "0"
                         : name[0] == 'b' ? "1"
                                          : "2",
                         "--output", name})
                      .status,
                  0);
    }
    const Result byPath = tavix({"fit", "a.tsv", "b.tsv", "c.tsv", "--end", "500", "--decimate", "10"});
    // The question mark stands for one character, so this matches a.tsv, b.tsv and c.tsv. The tool
    // expands the pattern itself, and the outputs agree only if the names come out in the same
    // order as given by path.
    const Result byPattern = tavix({"fit", "?.tsv", "--end", "500", "--decimate", "10"});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    EXPECT_EQ(byPath.out, byPattern.out);
    const TextTable t = TextTable::parse(byPath.out);
    EXPECT_EQ(t.names.front(), "file");
    EXPECT_EQ(t.columns.at("file"), (std::vector<std::string>{"a.tsv", "b.tsv", "c.tsv"}));
    for (std::size_t f = 0; f < 3; ++f) {
        const std::string name = t.columns.at("file")[f];
        const TextTable one = TextTable::parse(tavix({"fit", name, "--end", "500", "--decimate", "10"}).out);
        // Runs over the columns of the single table, which has no file column of its own; all the
        // others must agree as text.
        for (const std::string& column : one.names)
            EXPECT_EQ(t.columns.at(column)[f], one.columns.at(column)[0]) << name;
    }
    // A pattern that matches nothing is bad input, not an empty study.
    const Result none = tavix({"fit", "z*.tsv"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "tavix fit: z*.tsv: no recording matches\n");
}

// A temporary of tavix's own output left by kill -9 is half a table: a
// pattern passes over it, and over nothing else.
TEST_F(Tool, PatternLeavesOutOwnTemporaries) {
    ASSERT_EQ(tavix({"translate", TAVIX_SAMPLE, "--dx", "0", "--output", "a.tsv"}).status, 0);
    const std::string recording = read_file(path("a.tsv"));
    // Half of the text, cut without regard to the ends of lines, under a name made of the output's
    // name and a temporary suffix.
    write_file(path("a.tsv.tmp-0123abcd"), recording.substr(0, recording.size() / 2));
    // A user's file whose name also contains .tmp- but is not such a temporary. It must still be
    // studied, so leaving out every name with that fragment would be too much.
    write_file(path("a.tmp-notes.tsv"), recording);
    const Result run = tavix({"fit", "a*", "--end", "500", "--decimate", "10"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Names come in the order of their characters: after the common a.t the m sorts before the s.
    EXPECT_EQ(TextTable::parse(run.out).columns.at("file"), (std::vector<std::string>{"a.tmp-notes.tsv", "a.tsv"}));
}

// A recording of a 1 Hz pursuit at 100 Hz as a tracker's software might
// write it: `delimiter` between cells, `mark` as the decimal mark, the
// target column or not.
std::string pursuit(char delimiter, char mark, bool target) {
    constexpr double kPi = 3.14159265358979323846;
    std::string text = std::string("time") + delimiter + "x" + delimiter + "valid" +
                       (target ? std::string(1, delimiter) + "target" : "") + "\n";
    // 251 samples at 10 ms cover 2.5 seconds, so at 1 Hz there are two whole cycles, and the last
    // half second belongs to none.
    for (int i = 0; i <= 250; ++i) {
        char row[128];
        const double t = i / 100.0;
        // Always written with the target and with a point as decimal mark; the lines below take
        // away or change what was not asked for. Every 40th sample from the 7th on (7, 47, ...
        // 247) is marked invalid, and a small ripple keeps the curve from being a perfect sine.
        std::snprintf(row, sizeof row, "%d%c%.4f%c%d%c%.4f\n", 10 * i, delimiter,
                      4.0 * std::sin(2 * kPi * t + 0.3) + 0.01 * std::cos(37.0 * i), delimiter, i % 40 == 7 ? 0 : 1,
                      delimiter, 5.0 * std::sin(2 * kPi * t + 0.25));
        std::string line = row;
        // Erasing from the last delimiter removes the target cell and the line break with it, so
        // the line break is put back.
        if (!target) line.erase(line.rfind(delimiter)), line += "\n";
        // The one place where a point occurs in a row is inside its decimal numbers; stamps and
        // validity are whole numbers, so replacing every point is enough.
        if (mark == ',')
            for (char& c : line)
                if (c == '.') c = ',';
        text += line;
    }
    return text;
}

// A study over a pattern that mixes formats: each file read by its own
// delimiter and decimal mark; every one that cannot be read named at once
// (nothing written), or skipped with --skip-bad (the table of the others,
// exit 2); a file without the target column keeps its rows, gain empty.
TEST_F(Tool, AStudyOverMixedRecordingsNamesEveryBadOne) {
    write_file(path("rec-a.tsv"), pursuit('\t', '.', true));
    write_file(path("rec-b.csv"), pursuit(';', ',', true));
    write_file(path("rec-c.csv"), pursuit(',', '.', false));
    write_file(path("rec-d.tsv"), "time\tx\tvalid\ttarget\n0\t1\t1\t1\n10\tabc\t1\t1\n");
    // The bar is not one of the delimiters the tool recognises, so the header reads as a single
    // column and x cannot be found in it.
    write_file(path("rec-e.tsv"), "time|x|valid|target\n0|1|1|1\n");
    // The legacy fits of these 100-sample cycles lie a little over 2% from
    // the least-squares sines: --keep-far keeps their gains.
    const std::vector<std::string> study{"fit", "rec-*", "--frequency", "1Hz", "--target", "target", "--keep-far"};
    // Without --skip-bad two unreadable files out of five stop the whole study. Standard output
    // stays empty, so a script cannot take a partial table for the full one.
    const Result strict = tavix(study);
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(strict.out, "");
    for (const char* said :
         {"tavix fit: rec-d.tsv:3: column 2 (\"x\"): \"abc\" is not a number\n",
          "tavix fit: rec-e.tsv:1: no column \"x\" in the header (columns: time|x|valid|target); the header reads as "
          "one column: give its delimiter with --delimiter\n",
          "tavix fit: 2 of 5 recordings cannot be read (each said above); nothing written (--skip-bad writes the "
          "table of the others)\n"})
        EXPECT_NE(strict.err.find(said), std::string::npos) << said << " not in\n" << strict.err;

    std::vector<std::string> skipping = study;
    skipping.push_back("--skip-bad");
    const Result run = tavix(skipping);
    // The status is still 2 although a table was written: the user asked for five recordings and
    // received three.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("tavix fit: rec-c.csv: no column \"target\" (--target): its gain cells are empty\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("tavix fit: skipped 2 of 5 recordings (each said above); the table holds the others\n"),
              std::string::npos)
        << run.err;
    const TextTable t = TextTable::parse(run.out);  // tab: the recordings' delimiters differ
    // Three readable recordings with two cycles each, in the order of their names: rows 0 and 1
    // are the first file, 2 and 3 the second, 4 and 5 the third.
    ASSERT_EQ(t.rows, 6u);
    EXPECT_EQ(t.columns.at("file"),
              (std::vector<std::string>{"rec-a.tsv", "rec-a.tsv", "rec-b.csv", "rec-b.csv", "rec-c.csv", "rec-c.csv"}));
    for (std::size_t row = 0; row < 2; ++row) {
        for (const std::string& name : t.names)
            if (name != "file") {
                // The first two files hold the same numbers in different notations, tabs with
                // decimal points and semicolons with decimal commas, so all cells but the file
                // name must be the same.
                EXPECT_EQ(t.columns.at(name)[row], t.columns.at(name)[row + 2]) << name;
            }
        // The third file has the same eye positions but no target: its fit is unchanged, and just
        // the gain is missing.
        EXPECT_EQ(t.columns.at("amplitude")[row], t.columns.at("amplitude")[row + 4]);
        EXPECT_NE(t.columns.at("gain")[row], "");
        EXPECT_EQ(t.columns.at("gain")[row + 4], "");
    }
}

// The table keeps the recordings' delimiter when they share one, and "-"
// reads the recording from standard input.
TEST_F(Tool, TheTableKeepsTheSharedDelimiterAndStandardInputIsARecording) {
    write_file(path("a.csv"), pursuit(',', '.', true));
    write_file(path("b.csv"), pursuit(',', '.', true));
    const Result both = tavix({"fit", "a.csv", "b.csv", "--frequency", "1Hz"});
    ASSERT_EQ(both.status, 0) << both.err;
    // Both recordings use commas, so the table does too. The beginning of the header also fixes
    // the order of its first columns.
    EXPECT_EQ(both.out.rfind("file,cycle,start,end,valid,missing,amplitude,phase,offset,", 0), 0u) << both.out;
    const Result file = tavix({"velocity", "a.csv"});
    const Result piped = tavix({"velocity", "-"}, "a.csv");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The same bytes by either way give the same table. The name appears in the messages alone,
    // where the stream is called standard input.
    EXPECT_EQ(piped.out, file.out);
    EXPECT_EQ(piped.err, "tavix velocity: standard input: time in ms, median interval 10 ms\n");
    // Standard input can be read through once, so a second mention could find nothing left in it;
    // it is refused before reading.
    EXPECT_EQ(tavix({"velocity", "-", "-"}, "a.csv").err,
              "tavix velocity: - (standard input) is named more than once: it holds one recording\n");
}

// A tracker's text export of two trials at 100 Hz, each two cycles of a 1 Hz
// pursuit in pixels, and the same samples as one TSV per trial and eye: in
// the first trial a blink of the left eye (its samples keep their values in
// the export, but are invalid) and a lost sample ("." in the export, empty
// cells in the TSV).
struct TrackerFixture {
    // The export as one text, with both trials and, if asked for, both eyes in it.
    std::string exported;
    std::map<std::string, std::string> tsv;  // by "TRIAL-EYE"
    // The number of samples the valid column loses in that trial: 6 in the blink and 1 lost. The
    // test of sum-bytes subtracts them from 201.
    int blinked = 0, lost = 0;               // samples of the first trial's left eye
};

// Writes the export and the TSV files in one pass from the same formatted cells, so the two forms
// cannot drift apart through rounding. Without the second eye the right-eye entries keep their
// header and get no samples.
TrackerFixture tracker_fixture(bool binocular) {
    constexpr double kPi = 3.14159265358979323846;
    TrackerFixture f;
    const char* eyes = binocular ? "LEFT\tRIGHT" : "LEFT";
    f.exported = "** CONVERTED FROM test.edf\n** SOURCE: a tracker\n**\n\nMSG\t900 DISPLAY_COORDS 0 0 1279 1023\n";
    const char* trials[] = {"T1", "T2"};
    for (int trial = 0; trial < 2; ++trial) {
        // The trials begin at 1000 and 4000 ms and last 2000 ms, which leaves a gap in the clock
        // between them that must not be taken for part of a cycle.
        const int begin = 1000 + 3000 * trial;
        f.exported += "MSG\t" + std::to_string(begin - 1) + " TRIALID " + trials[trial] + "\n";
        f.exported += "START\t" + std::to_string(begin) + " \t" + eyes + "\tSAMPLES\tEVENTS\nPRESCALER\t1\n";
        f.exported += std::string("SAMPLES\tGAZE\t") + eyes + "\tRATE\t100.00\tTRACKING\tCR\tFILTER\t2\n";
        for (const char* eye : {"left", "right"})
            f.tsv[std::string(trials[trial]) + "-" + eye] = "time\tx\ty\tvalid\n";
        for (int i = 0; i <= 200; ++i) {
            const int t = begin + 10 * i;
            // Blink and lost sample belong to the first trial: samples 60 to 65, six of them, and
            // sample 130. The second trial is left whole.
            const bool blink = trial == 0 && i >= 60 && i < 66, lost = trial == 0 && i == 130;
            // The start of the blink is written ahead of its first sample and its end ahead of the
            // first sample after it. The times in the end line, 1600 and 1650, are the stamps of
            // samples 60 and 65.
            if (trial == 0 && i == 60) f.exported += "SBLINK L " + std::to_string(t) + "\n";
            if (trial == 0 && i == 66) f.exported += "EBLINK L 1600\t1650\t60\n";
            f.blinked += blink;
            f.lost += lost;
            std::string line = std::to_string(t);
            for (int e = 0; e < (binocular ? 2 : 1); ++e) {
                // Trials are shifted by 0.2 and eyes by 0.1 radians, so all four combinations have
                // fits of their own and a mix-up of trial or eye changes the result.
                const double phase = 2 * kPi * i / 100.0 + 0.2 * trial + 0.1 * e;
                char cells[96];
                std::snprintf(cells, sizeof cells, "%.1f\t%.1f", 640 + 200 * std::sin(phase) + 3 * std::cos(7.0 * i),
                              512 + 80 * std::cos(phase));
                const bool gone = lost && e == 0;
                // A lost sample has points in place of its positions and a pupil of 0; during the
                // blink the export goes on giving numbers, and it is the blink lines that say they
                // do not count.
                line += gone ? "\t   .\t   .\t    0.0" : std::string("\t") + cells + "\t 812.0";
                const bool invalid = gone || (blink && e == 0);
                // Written for the same sample with the invalid cells left empty and the mark 0. In
                // the export this validity has to be worked out from the points and the blink
                // lines, here it is given outright.
                f.tsv[std::string(trials[trial]) + (e == 0 ? "-left" : "-right")] +=
                    std::to_string(t) + "\t" + (invalid ? "\t" : std::string(cells)) + "\t" + (invalid ? "0" : "1") +
                    "\n";
            }
            f.exported += line + (binocular ? "\t....." : "\t...") + "\n";
            // Messages and event lines between samples, in the middle of a trial: the reader has
            // to pass over them without losing the samples around them.
            if (trial == 0 && i == 100) f.exported += "MSG\t" + std::to_string(t) + " target moves\nSFIX L   2000\n";
        }
        f.exported += "END\t" + std::to_string(begin + 2001) + " \tSAMPLES\tEVENTS\tRES\t 47.75\t 45.92\n";
    }
    return f;
}

// Each trial of the export gives the cycles of its samples written as TSV;
// the blink's samples are invalid, as a lost one is; a trial is chosen by
// its name or its number, an eye of a binocular export by --eye.
TEST_F(Tool, ATrackerExportReadsAsItsSamplesWrittenAsTsv) {
    for (const bool binocular : {false, true}) {
        const TrackerFixture f = tracker_fixture(binocular);
        write_file(path("rec.asc"), f.exported);
        const std::vector<std::string> fit{"fit", "--frequency", "1Hz", "--decimate", "10", "--time-limit", "60"};
        const std::vector<std::string> eyes = binocular ? std::vector<std::string>{"left", "right"}
                                                        : std::vector<std::string>{"left"};
        for (const std::string& eye : eyes) {
            std::vector<std::string> study = fit;
            study.push_back("rec.asc");
            // A recording of one eye needs no choice; with two, the tool refuses to pick one by
            // itself.
            if (binocular) study.insert(study.end(), {"--eye", eye});
            const Result run = tavix(study);
            ASSERT_EQ(run.status, 0) << run.err;
            const TextTable t = TextTable::parse(run.out);
            // Two trials of two cycles, so the row of cycle c in a trial is 2 * trial + c.
            ASSERT_EQ(t.rows, 4u) << run.out;
            for (std::size_t trial = 0; trial < 2; ++trial) {
                const std::string name = trial == 0 ? "T1" : "T2";
                // Written over for each trial, so the run on it sees one trial and one eye and
                // nothing else.
                write_file(path("trial.tsv"), f.tsv.at(name + "-" + eye));
                std::vector<std::string> alone = fit;
                alone.push_back("trial.tsv");
                const TextTable one = TextTable::parse(tavix(alone).out);
                ASSERT_EQ(one.rows, 2u);
                for (std::size_t c = 0; c < 2; ++c) {
                    EXPECT_EQ(t.columns.at("trial")[2 * trial + c], name);
                    for (const char* column : {"cycle", "valid", "amplitude", "phase", "offset", "outcome"})
                        EXPECT_EQ(t.columns.at(column)[2 * trial + c], one.columns.at(column)[c])
                            << column << ", trial " << name << ", eye " << eye;
                }
            }
            std::vector<std::string> second = study;
            second.insert(second.end(), {"--trial", "2"});
            const TextTable byNumber = TextTable::parse(tavix(second).out);
            // Replaces the number just given by the trial's name, leaving the other arguments as
            // they are; both must select the same rows.
            second.back() = "T2";
            EXPECT_EQ(TextTable::parse(tavix(second).out).columns, byNumber.columns);
            // Comparing the two selections with each other would not notice that both chose the
            // first trial. These are rows 2 and 3 of the full table, the second trial's cycles.
            EXPECT_EQ(byNumber.columns.at("amplitude"),
                      (std::vector<std::string>{t.columns.at("amplitude")[2], t.columns.at("amplitude")[3]}));
        }
        std::vector<std::string> sum{"sum-bytes", "rec.asc", "--trial", "T1"};
        if (binocular) sum.insert(sum.end(), {"--eye", "left"});
        const Result valid = tavix(sum);
        ASSERT_EQ(valid.status, 0) << valid.err;
        // The valid bytes are 0 or 1, so their sum is the number of valid samples: 201 less 6 and
        // 1 is 194. In the two-eyed export the left eye is chosen, since the blink and the lost
        // sample are the left eye's.
        EXPECT_EQ(TextTable::parse(valid.out).columns.at("sum")[0], std::to_string(201 - f.blinked - f.lost));
    }
}

TEST_F(Tool, ATrackerExportNamesWhatItLacks) {
    write_file(path("two.asc"), tracker_fixture(true).exported);
    write_file(path("one.asc"), tracker_fixture(false).exported);
    // The message is searched for in part, and it names both possible answers, so the user can
    // repeat the command without looking up the option.
    const Result noEye = tavix({"fit", "two.asc"});
    EXPECT_EQ(noEye.status, 2);
    EXPECT_NE(noEye.err.find("choose the eye with --eye left or --eye right"), std::string::npos) << noEye.err;
    // Naming an eye that was not recorded is an error even though there is just one eye to take.
    EXPECT_EQ(tavix({"fit", "one.asc", "--eye", "right"}).err,
              "tavix fit: one.asc: --eye right: the recording holds the left eye only\n");
    // Trials can be chosen by name or number, so the message lists the names and the range of the
    // numbers.
    EXPECT_EQ(tavix({"fit", "one.asc", "--trial", "T3"}).err,
              "tavix fit: one.asc: no trial \"T3\" (its trials: \"T1\", \"T2\"; or a number 1 to 2)\n");
}

// One study over every format the reader takes, one file of each and a
// broken one: with --skip-bad the table of the others, one row per trial
// and cycle of the exports, and the broken file named (exit 2).
// The page labels positions in the unit of the recording: a tracker's
// export in pixels, unless --unit says otherwise.
TEST_F(Tool, AReportLabelsAnExportsPositionsInPixels) {
    write_file(path("rec.asc"), tracker_fixture(false).exported);
    // The null unit is the run without the option. The angle brackets make the label a whole text
    // of the page, so it is not found inside a longer one. The second run writes over the page of
    // the first.
    for (const auto& [unit, label] : {std::pair<const char*, const char*>{nullptr, ">x (px)<"}, {"mm", ">x (mm)<"}}) {
        std::vector<std::string> args{"report", "rec.asc", "--frequency", "1Hz", "--decimate", "10"};
        if (unit) args.insert(args.end(), {"--unit", unit});
        const Result run = tavix(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(read_file(path("study.html")).find(label), std::string::npos) << label;
    }
}

TEST_F(Tool, AStudyOverEveryFormatSkipsTheBrokenOne) {
    write_file(path("rec-a.tsv"), pursuit('\t', '.', true));
    write_file(path("rec-b.csv"), pursuit(';', ',', true));
    write_file(path("rec-c.csv"), pursuit('\t', '.', true));  // tabs under a .csv name
    write_file(path("rec-d.asc"), tracker_fixture(false).exported);
    write_file(path("rec-e.asc"), tracker_fixture(true).exported);
    write_file(path("rec-f.tsv"), "time\tx\tvalid\n0\t1\t1\n10\t1\t1\n20\t1.5.2\t1\n");
    // microsecond stamps of a tracker's clock, nan and empty gaps, both eyes
    std::string micro = "time\tx_left\tx_right\ty_right\tvalid\n";  // --eye left: x is x_left
    // Taken without the target, so after splitting cell 0 is the stamp, cell 1 the position and
    // cell 2 the validity.
    const std::string a = pursuit('\t', '.', false);
    std::istringstream lines(a.substr(a.find('\n') + 1));
    int i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        const auto cells = split(line, '\t');
        // The stamps are 10000 microseconds apart on a clock that starts at 1.7e15, far beyond the
        // whole numbers a float can hold, so differences have to be formed before anything is
        // narrowed. The gaps, nan in x_right and empty cells in y_right, lie in columns the left
        // eye does not use and must not cost a sample.
        micro += std::to_string(1700000000000000LL + 10000LL * i) + "\t" + cells[1] + "\t" +
                 (i % 50 == 3 ? "nan" : cells[1]) + "\t" + (i % 70 == 5 ? "" : "0.5") + "\t" + cells[2] + "\n";
    }
    write_file(path("rec-g.tsv"), micro);
    // One --eye for files that need it and files that do not: recordings with a plain x column are
    // read as they are.
    const Result run = tavix({"fit", "rec-*", "--frequency", "1Hz", "--eye", "left", "--decimate", "10", "--time-limit",
                              "60", "--skip-bad"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("tavix fit: rec-f.tsv:4: column 2 (\"x\"): \"1.5.2\" is not a number\n"), std::string::npos)
        << run.err;
    const TextTable t = TextTable::parse(run.out);
    // Four plain recordings with two cycles each and two exports with four each give 8 + 8 rows.
    ASSERT_EQ(t.rows, 16u) << run.out;
    std::map<std::string, std::vector<std::size_t>> rows;
    for (std::size_t r = 0; r < t.rows; ++r) rows[t.columns.at("file")[r]].push_back(r);
    // Seven files were matched; the broken one has no row at all, not even for the samples before
    // its bad cell.
    EXPECT_EQ(rows.size(), 6u);
    EXPECT_NE(run.err.find("rec-g.tsv: time in us, median interval 10 ms"), std::string::npos) << run.err;
    for (const char* file : {"rec-a.tsv", "rec-b.csv", "rec-c.csv", "rec-g.tsv"}) {
        ASSERT_EQ(rows[file].size(), 2u) << file;
        // A trial column exists because some of the recordings have trials; those that have none
        // leave it empty.
        EXPECT_EQ(t.columns.at("trial")[rows[file][0]], "");
        // Same positions and same mask in four formats, so the amplitude of the second cycle must
        // come out as the same text each time, also from stamps in microseconds.
        EXPECT_EQ(t.columns.at("amplitude")[rows[file][1]], t.columns.at("amplitude")[rows["rec-a.tsv"][1]]) << file;
    }
    ASSERT_EQ(rows["rec-d.asc"].size(), 4u);
    ASSERT_EQ(rows["rec-e.asc"].size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(t.columns.at("trial")[rows["rec-e.asc"][k]], k < 2 ? "T1" : "T2");
        // The monocular export's eye is the binocular one's left eye.
        EXPECT_EQ(t.columns.at("amplitude")[rows["rec-d.asc"][k]], t.columns.at("amplitude")[rows["rec-e.asc"][k]]);
    }
}

struct DegreeCase {
    const char* name;
    std::vector<std::string> options;
    double x, y;  // pixels
    double xDeg, yDeg;
};

void PrintTo(const DegreeCase& c, std::ostream* os) { *os << c.name; }

class Degrees : public Tool, public ::testing::WithParamInterface<DegreeCase> {};

// A 40 x 32 cm screen of 1280 x 1024 pixels seen from 57 cm: the angle of
// an offset d (cm) from the centre along an axis is atan(d / 57), computed
// here in double; or the offset over a number of pixels per degree.
TEST_P(Degrees, FollowTheClosedForm) {
    const DegreeCase& c = GetParam();
    char row[96];
    // The same position twice, 10 ms apart, so the recording has an interval to work with. The
    // cells have one decimal, so a case's pixels must not need more.
    std::snprintf(row, sizeof row, "time\tx\ty\n0\t%.1f\t%.1f\n10\t%.1f\t%.1f\n", c.x, c.y, c.x, c.y);
    write_file(path("px.tsv"), row);
    // The positions are looked at, not the velocities; --speed makes the table carry both x and y.
    std::vector<std::string> args{"velocity", "px.tsv", "--speed", "--valid-column", "none", "--window", "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result run = tavix(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    // The tolerance leaves room for the tool's float positions against the double computed in the
    // case table.
    EXPECT_NEAR(t.number("x", 0), c.xDeg, 1e-5);
    EXPECT_NEAR(t.number("y", 0), c.yDeg, 1e-5);
}

const double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
const std::vector<std::string> kScreen{"--screen-px", "1280,1024", "--screen-cm", "40,32", "--distance-cm", "57"};

// From the centre at 640,512 the left edge is 640 pixels or 20 cm away, and atan(20 / 57) is about
// 19.3 degrees. Vertical angles keep the direction of the pixels, so the lower edge is positive.
// With 32 pixels per degree no arctangent is taken: -640 / 32 is -20 and 512 / 32 is 16.
INSTANTIATE_TEST_SUITE_P(
    Tool, Degrees,
    ::testing::Values(DegreeCase{"Centre", kScreen, 640, 512, 0, 0},
                      DegreeCase{"LeftEdge", kScreen, 0, 512, -std::atan(20.0 / 57) * kDegreesPerRadian, 0},
                      DegreeCase{"BottomEdge", kScreen, 640, 1024, 0, std::atan(16.0 / 57) * kDegreesPerRadian},
                      DegreeCase{"Corner", kScreen, 1280, 0, std::atan(20.0 / 57) * kDegreesPerRadian,
                                 -std::atan(16.0 / 57) * kDegreesPerRadian},
                      DegreeCase{"Between", kScreen, 960, 256, std::atan(10.0 / 57) * kDegreesPerRadian,
                                 -std::atan(8.0 / 57) * kDegreesPerRadian},
                      DegreeCase{"PixelsPerDegree", {"--screen-px", "1280,1024", "--px-per-deg", "32"}, 0, 1024, -20,
                                 16}),
    [](const auto& row) { return std::string(row.param.name); });

struct MovedInDegreesCase {
    const char* name;
    // In the order they are written. A first letter x marks a horizontal column and any other a
    // vertical one, which decides both the pixels made up for it and the centre it is measured
    // from.
    std::vector<std::string> columns;  // besides time and pupil
    std::vector<std::string> args;     // the command and its options
    std::string movedX, movedY;        // the columns the command moves (empty: none)
    // At most one kind of move is set in a case; an angle of 0 means that dx and dy apply.
    double dx, dy, angle;              // the move: a translation, or a rotation about the origin
};

void PrintTo(const MovedInDegreesCase& c, std::ostream* os) { *os << c.name; }

class MovedInDegrees : public Tool, public ::testing::WithParamInterface<MovedInDegreesCase> {};

// translate and rotate with degrees asked for write every position column
// in degrees, the moved ones moved, each against the arctangent on the
// kScreen geometry (computed here in double); other columns as read.
TEST_P(MovedInDegrees, WritesEveryPositionColumnInDegrees) {
    const MovedInDegreesCase& c = GetParam();
    // Different for every column and row, so a value that lands in the wrong column is noticed.
    // Column 2, if horizontal, has 100 + 300 + 15 = 415 pixels in row 1.
    const auto pixels = [&](std::size_t column, int row) {
        return c.columns[column][0] == 'x' ? 100.0 + 300 * row + 7.5 * column : 900.0 - 250 * row + 5.5 * column;
    };
    const auto degrees = [&](const std::string& column, int row) {
        const std::size_t k = std::find(c.columns.begin(), c.columns.end(), column) - c.columns.begin();
        const bool x = column[0] == 'x';
        // Distance from the centre in pixels times the size of a pixel, 40 / 1280 or 32 / 1024 cm,
        // both 0.03125. The 415 pixels of the example are -225 from the centre, or -7.03 cm, which
        // at 57 cm is about -7.03 degrees.
        const double cm = (pixels(k, row) - (x ? 640.0 : 512.0)) * (x ? 40.0 / 1280 : 32.0 / 1024);
        return std::atan(cm / 57) * kDegreesPerRadian;
    };
    std::string text = "time";
    for (const std::string& name : c.columns) text += "\t" + name;
    text += "\tpupil\n";
    for (int row = 0; row < 4; ++row) {
        text += std::to_string(10 * row);
        for (std::size_t k = 0; k < c.columns.size(); ++k) text += "\t" + std::to_string(pixels(k, row));
        text += "\t812." + std::to_string(row) + "\n";
    }
    write_file(path("px.tsv"), text);
    std::vector<std::string> args = c.args;
    args.push_back("px.tsv");
    args.insert(args.end(), kScreen.begin(), kScreen.end());
    const Result run = tavix(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    ASSERT_EQ(t.rows, 4u) << run.out;
    const double cosine = std::cos(c.angle / kDegreesPerRadian), sine = std::sin(c.angle / kDegreesPerRadian);
    for (int row = 0; row < 4; ++row) {
        // Compared as text: a column that holds no position is neither converted nor reformatted.
        EXPECT_EQ(t.columns.at("pupil")[row], "812." + std::to_string(row));
        for (const std::string& name : c.columns) {
            double expected = degrees(name, row);
            // A rotated coordinate needs both positions before the turn, so they are computed
            // afresh here. The turn is applied to degrees, after the arctangent; turning the
            // pixels first would give other numbers, since the conversion is not linear.
            if (c.angle != 0 && (name == c.movedX || name == c.movedY)) {
                const double x = degrees(c.movedX, row), y = degrees(c.movedY, row);
                expected = name == c.movedX ? cosine * x - sine * y : sine * x + cosine * y;
            } else if (name == c.movedX) {
                // The shift is added after the conversion, so --dx 5 means 5 degrees and not 5
                // pixels.
                expected += c.dx;
            } else if (name == c.movedY) {
                expected += c.dy;
            }
            EXPECT_NEAR(t.number(name, row), expected, 1e-4) << name << " row " << row;
        }
    }
}

// Every case but one has position columns that are not moved, and these must still be converted,
// or one table would mix pixels and degrees. The move by 0 shows that the conversion does not
// depend on there being a move.
INSTANTIATE_TEST_SUITE_P(
    Tool, MovedInDegrees,
    ::testing::Values(
        MovedInDegreesCase{"TranslateX", {"x", "y", "x_left", "y_left"}, {"translate", "--dx", "5"}, "x", "", 5, 0, 0},
        MovedInDegreesCase{"TranslateNothing", {"x", "y"}, {"translate", "--dx", "0", "--dy", "0"}, "x", "y", 0, 0, 0},
        MovedInDegreesCase{"TranslateTheEyeNamed",
                           {"x_left", "y_left", "x_right", "y_right"},
                           {"translate", "--eye", "left", "--dy", "-2"},
                           "",
                           "y_left",
                           0,
                           -2,
                           0},
        MovedInDegreesCase{"RotateOneEye",
                           {"x_left", "y_left", "x_right", "y_right"},
                           {"rotate", "--eye", "right", "--angle", "30"},
                           "x_right",
                           "y_right",
                           0,
                           0,
                           30},
        MovedInDegreesCase{"RotateNamedColumns",
                           {"x", "y", "xa", "ya"},
                           {"rotate", "--x-column", "xa", "--y-column", "ya", "--angle", "-45"},
                           "xa",
                           "ya",
                           0,
                           0,
                           -45}),
    [](const auto& row) { return std::string(row.param.name); });

// Without --screen-px, the screen is the one the export's DISPLAY_COORDS names.
TEST_F(Tool, AnExportsScreenIsItsDisplayCoords) {
    // The export names the corners 0 0 and 1279 1023. These are the first and last pixel, so the
    // screen is 1280 by 1024, one more than the difference each way.
    write_file(path("rec.asc"), tracker_fixture(false).exported);
    const std::vector<std::string> args{"velocity", "rec.asc", "--screen-cm", "40,32", "--distance-cm", "57"};
    const Result own = tavix(args);
    std::vector<std::string> given = args;
    given.insert(given.end(), {"--screen-px", "1280,1024"});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out, tavix(given).out);
    // A different screen has to change the output. Without this the equality above would also hold
    // if --screen-px had no effect at all.
    given.back() = "1000,1000";
    EXPECT_NE(own.out, tavix(given).out);
}

struct UnitCase {
    const char* name;
    // Two complete argument lists, the first with units and the second spelling the same request
    // in another way.
    std::vector<std::string> args, same;  // two spellings of one run
};

void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class Units : public Tool, public ::testing::WithParamInterface<UnitCase> {};

// A value option with a unit means what the same value without one means in
// the recording's unit (milliseconds for the sample recording).
TEST_P(Units, MeanTheSameAsTheBareNumber) {
    const Result a = tavix(GetParam().args), b = tavix(GetParam().same);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    // Two runs that printed nothing would compare as equal, so the output must not be empty.
    EXPECT_NE(a.out, "");
}

// The frequency of 500 mHz is one cycle in 2 seconds and stands against --period 2s, so the small
// m is read as a thousandth. One of the times has a space between number and unit, which must be
// accepted inside a single argument.
INSTANTIATE_TEST_SUITE_P(
    Tool, Units,
    ::testing::Values(UnitCase{"HertzInLowerCase",
                               {"fit", TAVIX_SAMPLE, "--end", "1000", "--decimate", "10", "--frequency", "1hz"},
                               {"fit", TAVIX_SAMPLE, "--end", "1000", "--decimate", "10", "--period", "1000"}},
                      UnitCase{"Millihertz",
                               {"fit", TAVIX_SAMPLE, "--end", "2000", "--decimate", "10", "--frequency", "500mHz"},
                               {"fit", TAVIX_SAMPLE, "--end", "2000", "--decimate", "10", "--period", "2s"}},
                      UnitCase{"FromAndToInSeconds",
                               {"sum-bytes", TAVIX_SAMPLE, "--from", "0.1s", "--to", "2.5 s"},
                               {"sum-bytes", TAVIX_SAMPLE, "--from", "100", "--to", "2500"}},
                      UnitCase{"FromAndToInMilliseconds",
                               {"sum-bytes", TAVIX_SAMPLE, "--from", "100ms", "--to", "2500ms"},
                               {"sum-bytes", TAVIX_SAMPLE, "--from", "100", "--to", "2500"}}),
    [](const auto& row) { return std::string(row.param.name); });

// ------------------------------------------------------ help and options

// The help of a command comes from its option table: every option, with its
// default, whichever way it is asked for.
TEST_F(Tool, HelpOfACommandListsItsOptionsWithDefaults) {
    const Result viaHelp = tavix({"help", "velocity"});
    const Result viaFlag = tavix({"velocity", "--help"});
    ASSERT_EQ(viaHelp.status, 0) << viaHelp.err;
    // The two ways of asking are compared as whole texts, so the checks that follow need to look
    // at one of them only.
    EXPECT_EQ(viaHelp.out, viaFlag.out);
    EXPECT_NE(viaHelp.out.find("usage: tavix velocity"), std::string::npos) << viaHelp.out;
    EXPECT_NE(viaHelp.out.find("--window W"), std::string::npos) << viaHelp.out;
    EXPECT_NE(viaHelp.out.find("(default 5; 0 to 2147483647)"), std::string::npos) << viaHelp.out;
    EXPECT_NE(tavix({"help", "fit"}).out.find("seconds per fit (default 1)"), std::string::npos);
    // The usage line names what a command reads: a study reads one manifest.
    EXPECT_NE(tavix({"help", "study"}).out.find("usage: tavix study [options] MANIFEST\n"), std::string::npos);
    const Result all = tavix({"help"});
    // The space after the first name keeps fit2 from standing in for it: without it the search
    // would succeed even if fit itself were not listed.
    for (const char* c : {"fit ", "fit2", "velocity", "filter", "convolve", "translate", "rotate", "corr", "xcorr",
                          "sum-bytes", "demo", "exit status: 0 result, 2 bad input"})
        EXPECT_NE(all.out.find(c), std::string::npos) << c;
    const Result unknown = tavix({"help", "fti"});
    // A misspelt command is bad input even for help, and the message goes to standard error.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "tavix help: unknown command \"fti\" (see tavix help)\n");
}

struct HelpCase {
    const char* name;
    const char* command;
    // Fragments that must and must not occur in the command's help. The second list catches a
    // shared description that was not adapted to the command.
    std::vector<std::string> says, saysNot;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class CommandHelp : public Tool, public ::testing::WithParamInterface<HelpCase> {};

// The options every command shares are described as that command uses them.
TEST_P(CommandHelp, IsTrueOfItsCommand) {
    const Result run = tavix({"help", GetParam().command});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& s : GetParam().says) EXPECT_NE(run.out.find(s), std::string::npos) << s << "\n" << run.out;
    for (const std::string& s : GetParam().saysNot)
        EXPECT_EQ(run.out.find(s), std::string::npos) << s << "\n" << run.out;
}

// Runs of spaces inside the fragments are the layout of the help's columns, so a change of its
// widths has to be followed here. The word plot is excluded for commands that draw nothing, which
// covers the option and any mention of it elsewhere in their help.
INSTANTIATE_TEST_SUITE_P(
    Tool, CommandHelp,
    ::testing::Values(
        HelpCase{
            "ReportWritesAPage",
            "report",
            {"write the page to FILE", "write the page of those that can be read",
             "--delimiter D         between cells: tab, comma, semicolon or whitespace (default: from the header)\n"},
            {"table written", "write the table"}},
        HelpCase{
            "TranslateWritesTheRecordingAndTakesNoMask",
            "translate",
            {"write the recording to FILE", "the recording written uses it",
             "--valid-column NAME   not used by tavix translate", "--time-column NAME    not used by tavix translate"},
            {"table written", "write the table to", "plot"}},
        HelpCase{"SumBytesDrawsNothing", "sum-bytes", {"--x-column NAME       not used by tavix sum-bytes"}, {"plot"}},
        HelpCase{"VelocityDrawsBySampleNumber",
                 "velocity",
                 {"\"none\": plot by sample number", "the table written uses it"},
                 {"not used"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Tool, VersionIsPrinted) {
    const Result run = tavix({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("tavix ", 0), 0u) << run.out;
}

// Geometry and convolution take no mask: a recording without a valid column
// is theirs as it is.
TEST_F(Tool, ColumnsARoutineDoesNotUseAreNotRequired) {
    // Neither a time nor a valid column, just two positions and three samples.
    write_file(path("plain.tsv"), "x\ty\n1\t2\n3\t4\n5\t6\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"translate", "plain.tsv", "--dx", "1"},
                                                 {"rotate", "plain.tsv", "--angle", "90"},
                                                 {"convolve", "plain.tsv", "--kernel", "1,1"},
                                                 {"xcorr", "plain.tsv", "--max-lag", "1"}}) {
        const Result run = tavix(args);
        // The check is that the input was not refused. Status 3 is let through because xcorr with
        // a largest lag of 1 has the lags -1 and 0 alone, so its peak may be reported as lying at
        // the edge of the window.
        EXPECT_NE(run.status, 2) << args[0] << ": " << run.err;
    }
}

// An infinite sample is as invalid as a NaN: the fit leaves it out.
TEST_F(Tool, NonFiniteSamplesAreInvalid) {
    std::string text = "time\tx\tvalid\n";
    // 41 samples of a sine of amplitude 1 over very nearly one cycle (40 * 0.157 is 6.28), all
    // marked valid, with sample 7 infinite. The valid count of 40 below shows that the sample was
    // left out although its mark says otherwise.
    for (int i = 0; i <= 40; ++i)
        text += std::to_string(2 * i) + "\t" + (i == 7 ? std::string("inf") : std::to_string(std::sin(i * 0.157))) +
                "\t1\n";
    write_file(path("inf.tsv"), text);
    const Result run = tavix({"fit", "inf.tsv", "--time-limit", "10"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    EXPECT_EQ(t.columns.at("valid")[0], "40");
    // A single infinite sample in the sums would spoil the fit, and a NaN fails this comparison
    // too.
    EXPECT_GT(t.number("amplitude", 0), 0.5f);
}

// The points of a path's "d" attribute, as x,y pairs.
std::vector<std::pair<double, double>> path_points(const std::string& d) {
    std::vector<std::pair<double, double>> points;
    for (std::size_t at = 0; (at = d.find_first_of("ML", at)) != std::string::npos; ++at) {
        double x = 0, y = 0;
        if (std::sscanf(d.c_str() + at + 1, "%lf,%lf", &x, &y) == 2) points.push_back({x, y});
    }
    return points;
}

// 100,000 samples of a small sine with one spike and one invalid stretch:
// the plot keeps a few points per pixel column, the spike among them, and
// the stretch as one band.
TEST_F(Tool, PlotsAreThinnedAndKeepEverySpike) {
    std::string text = "time\tx\tvalid\n";
    for (int i = 0; i < 100000; ++i) {
        // The spike is one sample in 100000 and fifty times the height of the sine. Taking every
        // nth sample for the plot would almost certainly miss it.
        const double x = i == 54321 ? 50.0 : std::sin(i * 0.001);
        text += std::to_string(2 * i) + "\t" + std::to_string(x) + "\t" + (i >= 20000 && i < 21000 ? "0" : "1") + "\n";
    }
    write_file(path("long.tsv"), text);
    // The kernel of one weight leaves the positions as they are, so the plot shows the recording
    // itself and the spike is not smoothed away.
    const Result run = tavix({"filter", "long.tsv", "--kernel", "1", "--output", "out.tsv", "--plot", "p.svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = read_file(path("p.svg"));
    // A plot with a point for each sample would be far larger than this; the limit on the points
    // themselves follows below.
    EXPECT_LT(svg.size(), 200000u);
    std::vector<XmlElement> elements;
    ASSERT_EQ(check_xml(svg, elements), "");
    int bands = 0;
    for (const XmlElement& e : elements) {
        if (e.attributes.count("class") && e.attributes.at("class") == "invalid") ++bands;
        if (e.name != "path" || e.attributes.at("class") != "raw") continue;
        const auto points = path_points(e.attributes.at("d"));
        // Four points for each of 960 pixel columns, 3840 in all, is room for the shape within a
        // column, such as its lowest and highest sample, while 100000 samples would exceed it many
        // times over.
        EXPECT_LT(points.size(), 4u * 960u);
        // Vertical coordinates grow downwards in SVG, so the highest point of the curve is the
        // smallest number.
        double top = 1e9;
        for (const auto& p : points) top = std::min(top, p.second);
        EXPECT_LT(top, 120.0) << "the spike is gone";  // the plot area starts at 88
    }
    // The 1000 invalid samples are adjacent, so they make one band and not one mark per sample.
    EXPECT_EQ(bands, 1);
}

// A legend too long for one row wraps, and each entry's swatch moves with
// its text.
TEST_F(Tool, LegendSwatchesWrapWithTheirText) {
    // The long unit lengthens the legend's texts until they no longer fit side by side.
    const Result run = tavix({"fit", TAVIX_SAMPLE, "--start", "500", "--end", "1000", "--decimate", "10", "--unit",
                              "degrees of visual angle", "--plot", "p.svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<XmlElement> elements;
    ASSERT_EQ(check_xml(read_file(path("p.svg")), elements), "");
    std::set<double> rows;
    // An entry is three elements in a row: the group, its swatch and its text. The bound of i + 2
    // keeps the lookups inside the list.
    for (std::size_t i = 0; i + 2 < elements.size(); ++i) {
        if (elements[i].attributes["class"] != "legend-entry") continue;
        XmlElement& swatch = elements[i + 1];
        XmlElement& label = elements[i + 2];
        // Swatches come in three shapes that state their place differently: a line by its end, a
        // circle by its centre, and otherwise a box by its upper edge, whose middle lies 6 below.
        // All are brought to the height of the middle, and the text's baseline is expected 4 below
        // that.
        const double swatchY = swatch.name == "line"     ? std::stod(swatch.attributes["y1"])
                               : swatch.name == "circle" ? std::stod(swatch.attributes["cy"])
                                                         : std::stod(swatch.attributes["y"]) + 6;
        EXPECT_DOUBLE_EQ(swatchY + 4, std::stod(label.attributes["y"])) << label.text;
        // The same for the left edge: a line's start, a circle's centre less 10, or a box's own x.
        // The text begins 26 to the right of it, whatever the shape.
        const double swatchX = swatch.name == "line"     ? std::stod(swatch.attributes["x1"])
                               : swatch.name == "circle" ? std::stod(swatch.attributes["cx"]) - 10
                                                         : std::stod(swatch.attributes["x"]);
        EXPECT_DOUBLE_EQ(swatchX + 26, std::stod(label.attributes["x"])) << label.text;
        // Entries in one row of the legend share their height, so the set ends up with one value
        // per row.
        rows.insert(swatchY);
    }
    EXPECT_GE(rows.size(), 2u) << "the legend did not wrap";
}

// --------------------------------------------------------------------- demo

TEST_F(Tool, DemoPrintsOneRowPerCycleAndWritesItsPlot) {
    // The short limit applies to the demo's fits and keeps the test quick, yet every row must
    // still be accepted.
    const Result run = tavix({"demo", "--time-limit", "0.05", "--plot", "demo.svg", "--cycle", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    int rows = 0;
    std::stringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            ++rows;
            EXPECT_NE(line.find("accepted"), std::string::npos) << line;
        }
    EXPECT_EQ(rows, 6);
    EXPECT_NE(run.out.find("plot of cycle 3 written to demo.svg"), std::string::npos);
    std::vector<XmlElement> elements;
    EXPECT_EQ(check_xml(read_file(path("demo.svg")), elements), "");
    // Cycles are counted from 1 and last 500 samples, so the third begins at 2 * 500 = 1000 and
    // ends at 1500.
    EXPECT_NE(read_file(path("demo.svg")).find("samples 1000 to 1500"), std::string::npos);
}

}  // namespace
