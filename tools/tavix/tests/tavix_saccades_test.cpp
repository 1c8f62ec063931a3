// tavix saccades on recordings made with known saccades: each found within
// a few samples of its making, its amplitude in the unit asked for.
#include <cmath>

#include "saccade_recordings.h"
#include "support/seed.h"
#include "test_files.h"
#include "tool_fixture.h"

namespace tool_test {
namespace {

using Saccades = Tool;

// The recording is made in pixels and read back with the same 35 pixels a degree, so each row of
// the table can be held against the saccade it came from: samples against samples, amplitude
// against pixels divided by 35.
TEST_F(Saccades, EachMadeSaccadeInDegreesFromPixels) {
    tavix::testing::RecordingPlan plan = tavix::testing::fixation_with_saccades();
    plan.rate = 1000;
    plan.pixelsPerDegree = 35;
    plan.noise = 0.01;
    plan.seed = tavix::testing::test_seed(plan.seed);
    // One call gives both the file tavix reads and the true saccades the loop compares with; a
    // second generate with another seed would part the two.
    const tavix::testing::GeneratedRecording made = tavix::testing::generate(plan);
    tavix::testing::write_recording(made, path("fixation.tsv").string());

    const Result r = tavix({"saccades", "--px-per-deg", "35", "--screen-px", "1920,1080", "fixation.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("fixation.tsv: thresholds "), std::string::npos) << r.err;
    const TextTable t = TextTable::parse(r.out);
    EXPECT_EQ(t.names, (std::vector<std::string>{"file", "trial", "onset", "offset", "onset_time", "offset_time",
                                                 "duration_ms", "amplitude", "peak_velocity", "direction"}));
    // Ends the test on a wrong count, because the loop uses one index for the rows and for
    // made.saccades and would read past the shorter one.
    ASSERT_EQ(t.rows, made.saccades.size()) << r.out;
    for (std::size_t k = 0; k < t.rows; ++k) {
        const tavix::testing::TrueSaccade& s = made.saccades[k];
        SCOPED_TRACE("the saccade made from sample " + std::to_string(s.onset));
        EXPECT_EQ(t.columns.at("file")[k], "fixation.tsv");
        const long onset = std::stol(t.columns.at("onset")[k]), offset = std::stol(t.columns.at("offset")[k]);
        // Both sides are long before they are subtracted: an unsigned difference would wrap when
        // the found onset lies before the made one. At 1000 Hz the three samples are 3 ms.
        EXPECT_LE(std::labs(onset - static_cast<long>(s.onset)), 3);
        EXPECT_LE(std::labs(offset - static_cast<long>(s.offset)), 3);
        // The time is looked up at the onset that was found, not at the one made, so the two must
        // agree exactly even when the onset is off by up to three samples.
        EXPECT_EQ(t.number("onset_time", k), static_cast<float>(made.time[static_cast<std::size_t>(onset)]));
        // The margin is a tenth of the amplitude plus 0.05 degrees: 70 pixels make 2 degrees,
        // found anywhere from 1.75 to 2.25.
        EXPECT_NEAR(t.number("amplitude", k), s.amplitude / 35, 0.1 * s.amplitude / 35 + 0.05);
        // Degrees keep the direction of pixels (y down).
        EXPECT_NEAR(t.number("direction", k), s.direction, 5);
    }
}

TEST_F(Saccades, PursuitWithoutSaccadesGivesNoRowAndSettingsAreChecked) {
    tavix::testing::write_recording(tavix::testing::generate(tavix::testing::pursuit_without_saccades()),
                                    path("pursuit.tsv").string());
    const Result r = tavix({"saccades", "pursuit.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A recording without saccades is a result and no error: status 0 and a table without rows.
    EXPECT_EQ(TextTable::parse(r.out).rows, 0u) << r.out;
    const struct {
        std::vector<std::string> args;
        const char* said;
    } refused[] = {
        {{"--lambda", "0"}, "--lambda must be above 0 (median-based spreads), not 0"},
        {{"--min-gap", "-1"}, "--min-gap must be a whole number of samples from 0 to 2147483647, not -1"},
        {{"--method", "fast"}, "--method must be median or velocity, not \"fast\""},
    };
    for (const auto& c : refused) {
        // The settings go between the command and the recording, as in saccades --lambda 0
        // pursuit.tsv; each must end with status 2 and name the value it refused.
        std::vector<std::string> args = {"saccades"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("pursuit.tsv");
        const Result bad = tavix(args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find(c.said), std::string::npos) << bad.err;
    }
}

}  // namespace
}  // namespace tool_test

namespace tool_test {
namespace {

// --desaccade with and without its margin: a number after it is the
// margin, anything else a recording; the cells count the samples taken.
TEST_F(Saccades, DesaccadeTakesAMarginOnlyWhenOneIsGiven) {
    tavix::testing::write_recording(tavix::testing::generate(tavix::testing::catch_up_pursuit()),
                                    path("pursuit.tsv").string());
    // Runs fit with the given arguments after the common ones and returns its table. The checks
    // are EXPECT, as an ASSERT needs a function that returns void.
    const auto taken = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {"fit", "--frequency", "0.4", "--target", "target"};
        all.insert(all.end(), args.begin(), args.end());
        const Result r = tavix(all);
        EXPECT_EQ(r.status, 0) << r.err;
        const TextTable t = TextTable::parse(r.out);
        EXPECT_EQ(t.rows, 10u) << r.out;
        return t;
    };
    const TextTable byDefault = taken({"--desaccade", "pursuit.tsv"});
    const TextTable wider = taken({"--desaccade", "30", "pursuit.tsv"});
    // The margin may follow as the next argument or after an equals sign; both spellings must
    // count the same samples in every cycle.
    EXPECT_EQ(wider.columns.at("saccade_samples"),
              taken({"--desaccade=30", "pursuit.tsv"}).columns.at("saccade_samples"));
    for (std::size_t k = 0; k < 10; ++k) {
        // Four saccades a cycle, each 10 samples wider (2 x 10 ms at 500 Hz).
        EXPECT_EQ(std::stoi(wider.columns.at("saccade_samples")[k]),
                  std::stoi(byDefault.columns.at("saccade_samples")[k]) + 4 * 10);
        EXPECT_NEAR(byDefault.number("velocity_gain", k), 0.7, 0.01);
    }
    EXPECT_EQ(
        TextTable::parse(tavix({"fit", "--frequency", "0.4", "pursuit.tsv"}).out).columns.count("saccade_samples"), 0u);
    const Result refused = tavix({"fit", "--frequency", "0.4", "--desaccade=-5", "pursuit.tsv"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--desaccade must be at least 0 (ms), not -5"), std::string::npos) << refused.err;

    // The velocity's valid column stays the sample's as read; its saccade
    // column marks what desaccading took.
    const TextTable v = TextTable::parse(tavix({"velocity", "--desaccade", "pursuit.tsv"}).out);
    // Adding a comparison adds 0 or 1. The marks of velocity must come to the same total as fit's
    // counts per cycle, and formedInOne must stay 0: no velocity is formed in a sample that was
    // taken.
    int saccades = 0, formedInOne = 0;
    for (std::size_t k = 0; k < v.rows; ++k) {
        saccades += v.columns.at("saccade")[k] == "1";
        formedInOne += v.columns.at("saccade")[k] == "1" && !v.columns.at("x_velocity")[k].empty();
    }
    int counted = 0;  // no saccade lies on a cycle's boundary, which two cycles share
    for (const std::string& cell : byDefault.columns.at("saccade_samples")) counted += std::stoi(cell);
    EXPECT_EQ(saccades, counted);
    EXPECT_EQ(formedInOne, 0);
}

}  // namespace
}  // namespace tool_test

namespace tool_test {
namespace {

// A manifest's recordings, each with its own settings (one in pixels,
// one with a fixed threshold), their grouping cells after the file.
TEST_F(Saccades, OfAManifestsRecordingsEachWithItsSettings) {
    // One plan makes both files, its seed untouched, so they hold the same saccades; only the unit
    // differs, as pixelsPerDegree is set between the two writes.
    tavix::testing::RecordingPlan plan = tavix::testing::fixation_with_saccades();
    tavix::testing::write_recording(tavix::testing::generate(plan), path("degrees.tsv").string());
    plan.pixelsPerDegree = 35;
    tavix::testing::write_recording(tavix::testing::generate(plan), path("pixels.tsv").string());
    // An empty cell gives no setting for that recording: degrees.tsv names no screen, and
    // pixels.tsv neither method nor threshold.
    write_file(path("manifest.tsv"),
               "file\tsubject\tpx-per-deg\tscreen-px\tmethod\tthreshold\n"
               "degrees.tsv\ts1\t\t\tvelocity\t20\n"
               "pixels.tsv\ts2\t35\t1920,1080\t\t\n");
    const Result r = tavix({"saccades", "--manifest", "manifest.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("degrees.tsv: thresholds 20 (x) and 20 (y) deg/s"), std::string::npos) << r.err;
    const TextTable t = TextTable::parse(r.out);
    ASSERT_EQ(t.names.at(1), "subject");
    std::map<std::string, std::vector<float>> amplitudes;
    for (std::size_t k = 0; k < t.rows; ++k) {
        EXPECT_EQ(t.columns.at("subject")[k], t.columns.at("file")[k] == "degrees.tsv" ? "s1" : "s2");
        amplitudes[t.columns.at("file")[k]].push_back(t.number("amplitude", k));
    }
    // The same saccades, in degrees both, within the noise.
    ASSERT_EQ(amplitudes["degrees.tsv"].size(), amplitudes["pixels.tsv"].size());
    for (std::size_t k = 0; k < amplitudes["pixels.tsv"].size(); ++k)
        EXPECT_NEAR(amplitudes["pixels.tsv"][k], amplitudes["degrees.tsv"][k], 0.15);
    // A manifest and a recording on the command line exclude each other, even when the manifest
    // names that recording.
    EXPECT_EQ(tavix({"saccades", "--manifest", "manifest.tsv", "degrees.tsv"}).status, 2);
}

}  // namespace
}  // namespace tool_test
