// tavix study: a manifest gives each recording its own settings over the
// command line's, its grouping columns reach every row, every row's
// problems are named in one run, and the manifest is an input no output may
// replace.  The numbers of a generated study against its truth are the
// study stage's (scripts/test.d/55-study.sh).
#include <cmath>
#include <string>

#include "test_files.h"
#include "tool_fixture.h"

namespace {

using namespace tool_test;

// Two seconds of a sine of `hertz` at 500 Hz: stamps in `unit` ("ms" or
// "us"), with a valid column or without one.
std::string sine_recording(double hertz, const std::string& unit, bool validColumn) {
    std::string text = std::string("time\tx") + (validColumn ? "\tvalid" : "") + "\n";
    for (int i = 0; i <= 1000; ++i) {
        const long stamp = unit == "us" ? 1000000L + 2000L * i : 500L + 2L * i;
        text += std::to_string(stamp) + "\t" +
                std::to_string(4.0 * std::sin(6.283185307179586 * hertz * i / 500.0) + 0.5) +
                (validColumn ? "\t1" : "") + "\n";
    }
    return text;
}

class Study : public Tool {
protected:
    void SetUp() override {
        Tool::SetUp();
        fs::create_directories(path("recordings"));
        write_file(path("recordings/a.tsv"), sine_recording(2.0, "ms", true));
        write_file(path("recordings/b.tsv"), sine_recording(1.0, "us", false));
    }
};

// Each row reads with its own cells (b has no valid column and microsecond
// stamps); the command line's --frequency holds where a row leaves it
// empty, a row's period stands in for it; the grouping cells lead each row.
TEST_F(Study, RowsTakeTheirOwnSettingsOverTheCommandLines) {
    write_file(path("manifest.tsv"),
               "file\tsubject\tvalid-column\tperiod\n"
               "recordings/a.tsv\ts1\t\t\n"
               "recordings/b.tsv\ts2\tnone\t1000ms\n");
    const Result run = tavix({"study", "manifest.tsv", "--frequency", "2Hz", "--table", "table.tsv", "--summary",
                              "summary.tsv", "--output", "page.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(read_file(path("table.tsv")));
    ASSERT_EQ(t.names[0], "file");
    ASSERT_EQ(t.names[1], "subject");
    ASSERT_EQ(t.names[2], "frequency");
    // a at 2 Hz: four cycles; b at 1 Hz: two.
    ASSERT_EQ(t.rows, 6u);
    for (std::size_t r = 0; r < t.rows; ++r) {
        const bool a = r < 4;
        EXPECT_EQ(t.columns.at("file")[r], a ? "recordings/a.tsv" : "recordings/b.tsv");
        EXPECT_EQ(t.columns.at("subject")[r], a ? "s1" : "s2");
        EXPECT_EQ(t.columns.at("frequency")[r], a ? "2" : "1");
        EXPECT_EQ(t.columns.at("outcome")[r].find("accepted") != std::string::npos, true) << r;
        EXPECT_NEAR(t.number("amplitude", r), 4.0, 0.05) << r;
    }
    const std::string page = read_file(path("page.html"));
    for (const char* shown : {"subject s1, 2 Hz", "--valid-column", "from the median interval"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    const TextTable s = TextTable::parse(read_file(path("summary.tsv")));
    EXPECT_EQ(s.columns.at("by")[0], "all");
    EXPECT_EQ(s.columns.at("cycles")[0], "2");  // every recording at 1 Hz first
}

// Every row's problems in one run, each with its line (a value that cannot
// be read, settings that contradict, no file, one that does not exist);
// nothing is written, and --skip-bad studies the rest and lists the others
// on the page with their reasons.
TEST_F(Study, EveryRowsProblemsAreNamedAtOnce) {
    write_file(path("manifest.tsv"),
               "file\tsubject\tdecimate\tstart\tfrom\n"
               "recordings/a.tsv\ts1\t\t\t\n"
               "recordings/a.tsv\ts2\tx\t\t\n"
               "recordings/b.tsv\ts3\t\t10\t1s\n"
               "\ts4\t\t\t\n"
               "recordings/missing.tsv\ts5\t\t\t\n");
    const auto before = listing();
    Result run = tavix({"study", "manifest.tsv", "--frequency", "1Hz", "--output", "page.html"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(listing(), before);
    for (const char* said :
         {"manifest.tsv:3: decimate \"x\" is not a whole number",
          "manifest.tsv:4: give the range either as start/end or as from/to, not both", "manifest.tsv:5: no file named",
          "recordings/missing.tsv: cannot open the recording", "4 of 5 recordings cannot be read"})
        EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;

    run = tavix({"study", "manifest.tsv", "--frequency", "1Hz", "--valid-column", "none", "--output", "page.html",
                 "--skip-bad"});
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string page = read_file(path("page.html"));
    EXPECT_NE(page.find("Recordings left out"), std::string::npos);
    EXPECT_NE(page.find("decimate &quot;x&quot; is not a whole number"), std::string::npos);
}

// A target in a file of its own, joined by time: each sample takes the
// position stamped last at or before it.  The target, 10 sin(2 pi t) at
// stamps 1, 5, 9, ... ms, reaches the eye's samples (every 2 ms) 1 or 3 ms
// old, 2 ms on average; the eye, 9 sin(2 pi (t - 30 ms)), so reads a lag of
// 28 ms and a gain of 0.9 (the hold's loss of amplitude is below 1e-4).  A
// row's target file lies beside the manifest, as its recording does.
TEST_F(Study, ATargetFileIsJoinedByTimeHeldUntilItsNextStamp) {
    constexpr double kTwoPi = 6.283185307179586;
    std::string eye = "time\tx\tvalid\n", target = "time\tstim\n";
    for (int ms = 0; ms <= 3000; ms += 2)
        eye += std::to_string(ms) + "\t" + std::to_string(9.0 * std::sin(kTwoPi * (ms - 30) / 1000.0)) + "\t1\n";
    for (int ms = -3; ms <= 3001; ms += 4)
        target += std::to_string(ms) + "\t" + std::to_string(10.0 * std::sin(kTwoPi * ms / 1000.0)) + "\n";
    write_file(path("recordings/eye.tsv"), eye);
    write_file(path("recordings/target.tsv"), target);
    write_file(path("recordings/manifest.tsv"), "file\ttarget\ttarget-file\neye.tsv\tstim\ttarget.tsv\n");
    Result run = tavix(
        {"study", "recordings/manifest.tsv", "--frequency", "1Hz", "--table", "table.tsv", "--output", "page.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(read_file(path("table.tsv")));
    ASSERT_EQ(t.rows, 3u);
    for (std::size_t r = 0; r < t.rows; ++r) {
        EXPECT_NEAR(t.number("gain", r), 0.9, 1e-3) << r;
        EXPECT_NEAR(t.number("lag_ms", r), 28.0, 0.2) << r;
    }

    write_file(path("recordings/manifest.tsv"), "file\ttarget-file\neye.tsv\ttarget.tsv\n");
    run = tavix({"study", "recordings/manifest.tsv", "--frequency", "1Hz"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("manifest.tsv:2: target-file names the file of a target: give target its column too"),
              std::string::npos)
        << run.err;
}

// The manifest's header: a file column, grouping columns that cannot be
// taken for the table's own or for a setting.
TEST_F(Study, ManifestHeadersThatMisleadAreRefused) {
    const struct {
        const char* header;
        const char* said;
    } cases[] = {
        {"path\tsubject", "no column \"file\""},
        {"file\tgain", "column \"gain\": the study table has a column of that name"},
        {"file\ttime_unit", "column \"time_unit\": a setting's column is named as its long option: time-unit"},
    };
    for (const auto& c : cases) {
        write_file(path("manifest.tsv"), std::string(c.header) + "\nrecordings/a.tsv\tms\n");
        const Result run = tavix({"study", "manifest.tsv", "--frequency", "1Hz"});
        EXPECT_EQ(run.status, 2) << c.header;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.header << "\n" << run.err;
    }
}

// The manifest is an input: no output may replace it, however named.
TEST_F(Study, NoOutputReplacesTheManifest) {
    const std::string manifest = "file\tsubject\nrecordings/a.tsv\ts1\n";
    write_file(path("manifest.tsv"), manifest);
    for (const char* option : {"--output", "--table", "--summary"}) {
        const Result run =
            tavix({"study", "manifest.tsv", "--frequency", "1Hz", option, "./recordings/../manifest.tsv"});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_NE(run.err.find("manifest"), std::string::npos) << run.err;
        EXPECT_EQ(read_file(path("manifest.tsv")), manifest);
    }
}

}  // namespace
