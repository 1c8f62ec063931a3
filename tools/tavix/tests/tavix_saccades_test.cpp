// tavix saccades on recordings made with known saccades: each found within
// a few samples of its making, its amplitude in the unit asked for.
#include <cmath>

#include "saccade_recordings.h"
#include "support/seed.h"
#include "tool_fixture.h"

namespace tool_test {
namespace {

using Saccades = Tool;

TEST_F(Saccades, EachMadeSaccadeInDegreesFromPixels) {
    tavix::testing::RecordingPlan plan = tavix::testing::fixation_with_saccades();
    plan.rate = 1000;
    plan.pixelsPerDegree = 35;
    plan.noise = 0.01;
    plan.seed = tavix::testing::test_seed(plan.seed);
    const tavix::testing::GeneratedRecording made = tavix::testing::generate(plan);
    tavix::testing::write_recording(made, path("fixation.tsv").string());

    const Result r = tavix({"saccades", "--px-per-deg", "35", "--screen-px", "1920,1080", "fixation.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("fixation.tsv: thresholds "), std::string::npos) << r.err;
    const TextTable t = TextTable::parse(r.out);
    EXPECT_EQ(t.names, (std::vector<std::string>{"file", "trial", "onset", "offset", "onset_time", "offset_time",
                                                 "duration_ms", "amplitude", "peak_velocity", "direction"}));
    ASSERT_EQ(t.rows, made.saccades.size()) << r.out;
    for (std::size_t k = 0; k < t.rows; ++k) {
        const tavix::testing::TrueSaccade& s = made.saccades[k];
        SCOPED_TRACE("the saccade made from sample " + std::to_string(s.onset));
        EXPECT_EQ(t.columns.at("file")[k], "fixation.tsv");
        const long onset = std::stol(t.columns.at("onset")[k]), offset = std::stol(t.columns.at("offset")[k]);
        EXPECT_LE(std::labs(onset - static_cast<long>(s.onset)), 3);
        EXPECT_LE(std::labs(offset - static_cast<long>(s.offset)), 3);
        EXPECT_EQ(t.number("onset_time", k), static_cast<float>(made.time[static_cast<std::size_t>(onset)]));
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
