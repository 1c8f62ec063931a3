// The host library's C API: reading errors named as tavix names them, the
// eye's gaps holding for the target of a study, the velocity policy and
// the time stamps against differences formed here, and the fits' refusals.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tavix_host.h"

namespace {

namespace fs = std::filesystem;

class CApi : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tavix-host-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    fs::path dir_;
};

tavix_host_read_request every_column(const std::string& path) {
    tavix_host_read_request q{};
    q.path = path.c_str();
    q.column_count = -1;
    return q;
}

TEST_F(CApi, ReadingErrorsNameFileLineAndColumn) {
    struct Case {
        const char* name;
        const char* text;
        const char* said;  // after the path
    };
    const Case cases[] = {
        {"a cell that is not a number", "time\tx\n0\t1\n1\t12.3.4\n",
         ":3: column 2 (\"x\"): \"12.3.4\" is not a number"},
        {"a column named twice", "time\tx\tx\n0\t1\t2\n",
         ":1: column 3 and column 2 are both named \"x\"; name each column once"},
        {"more cells than the header", "time\tx\n0\t1\t2\n", ":2: 3 cells, but the header (line 1) names 2 columns"},
        {"no samples", "# only a comment\ntime\tx\n", ":2: no samples after the header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("rec.tsv", c.text);
        const tavix_host_read_request q = every_column(path);
        tavix_host_recording* r = nullptr;
        EXPECT_EQ(tavix_host_read_recording(&q, &r), TAVIX_HOST_BAD_INPUT);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(tavix_host_message(), path + c.said);
    }
}

const tavix_host_column* column_named(const tavix_host_recording_view& v, const char* name) {
    for (int32_t c = 0; c < v.column_count; ++c)
        if (std::strcmp(v.columns[c].name, name) == 0) return &v.columns[c];
    return nullptr;
}

// Every column of a table of both eyes' columns: the header as it is, x and
// y of the eye asked for beside it, and the valid column as its test.
TEST_F(CApi, EveryColumnOfATableOfBothEyes) {
    const std::string path =
        write("rec.tsv", "time\tx_left\ty_left\tx_right\tval\n0\t1.5\t2\t3\t0\n4\t1.25\t2\t3\t1\n");
    tavix_host_read_request q = every_column(path);
    q.eye = "left";
    q.valid_column = "val";
    q.valid_value = "0";
    tavix_host_recording* r = nullptr;
    ASSERT_EQ(tavix_host_read_recording(&q, &r), TAVIX_HOST_OK) << tavix_host_message();
    const tavix_host_recording_view& v = *tavix_host_recording_view_of(r);
    std::vector<std::string> header(v.header, v.header + v.header_count);
    EXPECT_EQ(header, (std::vector<std::string>{"time", "x_left", "y_left", "x_right", "val"}));
    EXPECT_EQ(v.column_count, 6);
    ASSERT_NE(column_named(v, "x"), nullptr);
    ASSERT_NE(column_named(v, "y"), nullptr);
    EXPECT_EQ(column_named(v, "pupil"), nullptr);  // the header has no pupil_left
    EXPECT_EQ(column_named(v, "x")->values[1], 1.25f);
    const float* val = column_named(v, "val")->values;
    EXPECT_EQ(std::vector<float>(val, val + 2), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(std::vector<std::uint8_t>(v.mask, v.mask + 2), (std::vector<std::uint8_t>{1, 0}));
    tavix_host_recording_free(r);
}

// A tracker's export of both eyes: x of the eye asked for, the trial of
// each sample, the screen of its DISPLAY_COORDS, and a column left in
// pixels beside positions turned into degrees.
TEST_F(CApi, AnExportGivesItsEyeTrialsScreenAndUnits) {
    std::string text = "** a tracker\nMSG\t10 DISPLAY_COORDS 0 0 1279 1023\n";
    for (int trial = 1; trial <= 2; ++trial) {
        text += "MSG\t" + std::to_string(100 * trial) + " TRIALID T" + std::to_string(trial) + "\n";
        text += "START\t" + std::to_string(100 * trial) + "\tLEFT\tRIGHT\tSAMPLES\tEVENTS\n";
        text += "SAMPLES\tGAZE\tLEFT\tRIGHT\tRATE\t100.00\n";
        for (int i = 0; i < 3; ++i)
            text += std::to_string(100 * trial + 10 * i) + "\t" + std::to_string(600 + i) + ".0\t500.0\t800.0\t" +
                    std::to_string(700 + i) + ".0\t510.0\t810.0\t.....\n";
        text += "END\t" + std::to_string(100 * trial + 30) + "\tSAMPLES\n";
    }
    const std::string path = write("rec.asc", text);
    tavix_host_read_request q{};
    q.path = path.c_str();
    q.eye = "right";
    q.px_per_deg = 20;
    const char* const columns[] = {"x", "pupil"};
    q.columns = columns;
    q.column_count = 2;
    tavix_host_recording* r = nullptr;
    ASSERT_EQ(tavix_host_read_recording(&q, &r), TAVIX_HOST_OK) << tavix_host_message();
    const tavix_host_recording_view& v = *tavix_host_recording_view_of(r);
    ASSERT_EQ(v.samples, 6);
    EXPECT_EQ(v.binocular, 1);
    EXPECT_EQ(v.screen[2], 1280.0);
    ASSERT_EQ(v.trial_count, 2);
    EXPECT_STREQ(v.trial_names[1], "T2");
    ASSERT_EQ(v.column_count, 2);
    EXPECT_STREQ(v.columns[0].name, "pupil");
    EXPECT_STREQ(v.columns[0].unit, "px");
    EXPECT_STREQ(v.columns[1].name, "x");
    EXPECT_STREQ(v.columns[1].unit, "deg");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v.trials[i], i / 3);
        // The right eye's x, from the screen's centre at 20 px a degree.
        EXPECT_EQ(v.columns[1].values[i], static_cast<float>((700.0 + i % 3 - 640.0) / 20.0)) << i;
        EXPECT_EQ(v.lines[i], 6 + 7 * (i / 3) + i % 3);
    }
    EXPECT_STREQ(v.time_unit, "ms");
    tavix_host_recording_free(r);
}

// The eye's gaps hold for the target's fits too, from a file as from
// arrays: its gain is the eye's amplitude over that of the target fitted on
// the eye's samples, not on all of its own.
TEST_F(CApi, AStudyFitsTheTargetOnTheEyesSamples) {
    constexpr double kPi = 3.14159265358979323846;
    std::string text = "time\tx\ttarget\n";
    std::vector<double> time;
    std::vector<float> x, target;
    std::vector<std::uint8_t> eyesSamples;
    for (int i = 0; i <= 400; ++i) {
        time.push_back(1e9 + 5000.0 * i);  // microseconds, 200 Hz
        const double s = i / 200.0;
        target.push_back(static_cast<float>(10.0 * std::sin(2 * kPi * s) + 0.3 * std::sin(7.3 * i)));
        const bool gap = i % 200 >= 40 && i % 200 < 90;
        x.push_back(gap ? NAN : static_cast<float>(9.0 * std::sin(2 * kPi * s - 0.3) + 0.2 * std::cos(5.1 * i)));
        eyesSamples.push_back(gap ? 0 : 1);
        char cell[32] = "", line[128];
        if (!gap) std::snprintf(cell, sizeof cell, "%.9g", static_cast<double>(x.back()));
        std::snprintf(line, sizeof line, "%.0f\t%s\t%.9g\n", time.back(), cell, static_cast<double>(target.back()));
        text += line;
    }
    const std::string path = write("rec.tsv", text);
    tavix_host_read_request q{};
    q.path = path.c_str();
    tavix_host_study_request s = tavix_host_study_defaults();
    EXPECT_EQ(s.acceptance, 0.5f);
    s.frequency_hz = 1.0;
    s.time_limit = 60.0f;
    s.keep_far = 1;  // the legacy fits of these gapped cycles lie far from the least-squares sines
    tavix_host_study* file = nullptr;
    ASSERT_EQ(tavix_host_study_file(&q, "x", "target", &s, &file), TAVIX_HOST_OK) << tavix_host_message();
    const tavix_host_study_view& rows = *tavix_host_study_view_of(file);
    ASSERT_EQ(rows.cycle_count, 2);
    EXPECT_EQ(rows.period, 200);
    EXPECT_STREQ(rows.time_unit, "us");
    EXPECT_EQ(rows.column_names[rows.column_count - 1], std::string("phase_lag"));

    const std::int32_t starts[] = {0, 200}, ends[] = {200, 400};
    std::vector<tavix_host_fit> eye(2), onEyes(2), onAll(2);
    std::int32_t at = 0;
    ASSERT_EQ(tavix_host_fit_series(x.data(), nullptr, 2, starts, ends, nullptr, nullptr, 0, 1, 0.5f, 60.0f, nullptr,
                                    eye.data(), &at),
              TAVIX_HOST_OK);
    ASSERT_EQ(tavix_host_fit_series(target.data(), eyesSamples.data(), 2, starts, ends, nullptr, nullptr, 0, 1, 0.5f,
                                    60.0f, nullptr, onEyes.data(), &at),
              TAVIX_HOST_OK);
    ASSERT_EQ(tavix_host_fit_series(target.data(), nullptr, 2, starts, ends, nullptr, nullptr, 0, 1, 0.5f, 60.0f,
                                    nullptr, onAll.data(), &at),
              TAVIX_HOST_OK);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c + 1);
        const tavix_host_cycle& k = rows.cycles[c];
        EXPECT_EQ(k.valid, 151);  // 201 samples, 50 missing from the eye
        EXPECT_EQ(k.outcome, eye[c].outcome);
        EXPECT_EQ(k.target_outcome, onEyes[c].outcome);
        ASSERT_FALSE(std::isnan(k.gain));  // both fits accepted
        EXPECT_EQ(k.gain, static_cast<float>(static_cast<double>(eye[c].amplitude) / onEyes[c].amplitude));
        EXPECT_NE(onEyes[c].amplitude, onAll[c].amplitude);
    }
    tavix_host_study* arrays = nullptr;
    ASSERT_EQ(tavix_host_study_series(time.data(), x.data(), target.data(), nullptr, 401, nullptr, &s, &arrays),
              TAVIX_HOST_OK)
        << tavix_host_message();
    const tavix_host_study_view& again = *tavix_host_study_view_of(arrays);
    ASSERT_EQ(again.cycle_count, 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(&again.cycles[c], &rows.cycles[c], sizeof(tavix_host_cycle)), 0) << "cycle " << c + 1;
    // A stamp that does not increase makes its sample invalid, and the study names it.
    time[7] = time[6];
    tavix_host_study* stepBack = nullptr;
    ASSERT_EQ(tavix_host_study_series(time.data(), x.data(), target.data(), nullptr, 401, nullptr, &s, &stepBack),
              TAVIX_HOST_OK);
    const tavix_host_study_view& back = *tavix_host_study_view_of(stepBack);
    EXPECT_EQ(std::vector<std::int32_t>(back.out_of_order, back.out_of_order + back.out_of_order_count),
              std::vector<std::int32_t>{7});
    EXPECT_EQ(back.cycles[0].valid, 150);
    tavix_host_study_free(file);
    tavix_host_study_free(arrays);
    tavix_host_study_free(stepBack);
}

// Unwindowed velocities are the differences in double of the positions
// over their stamps, per second; none rests on a stamp that does not
// increase, on a missing position, or on sample 0.
TEST_F(CApi, VelocityIsWrittenOnlyWhereItRestsOnMeasuredSamples) {
    const std::vector<double> time{0, 2, 4, 4, 8, 10, 12, 14};  // ms; the fourth does not increase
    const std::vector<float> x{0.0f, 0.1f, 0.3f, 0.6f, 1.0f, NAN, 1.5f, 1.8f};
    std::vector<float> v(8);
    std::vector<double> centres(8);
    ASSERT_EQ(tavix_host_velocity(x.data(), time.data(), nullptr, 8, 0, nullptr, v.data(), centres.data()),
              TAVIX_HOST_OK);
    const bool written[] = {false, true, true, false, false, false, false, true};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(!std::isnan(v[i]), written[i]);
        if (written[i]) {
            EXPECT_NEAR(v[i], (static_cast<double>(x[i]) - x[i - 1]) / (time[i] - time[i - 1]) * 1000.0, 1e-4);
        }
        if (written[i]) {
            EXPECT_EQ(centres[i], (time[i] + time[i - 1]) / 2);
        } else {
            EXPECT_TRUE(std::isnan(centres[i]));
        }
    }
    tavix_host_stamps stamps{};
    std::vector<std::uint8_t> usable(8);
    ASSERT_EQ(tavix_host_time_stamps(time.data(), 8, nullptr, &stamps, usable.data()), TAVIX_HOST_OK);
    EXPECT_STREQ(stamps.unit, "ms");
    EXPECT_EQ(stamps.median_interval, 2.0);
    EXPECT_EQ(stamps.out_of_order, 1);
    EXPECT_EQ(usable, (std::vector<std::uint8_t>{1, 1, 1, 0, 1, 1, 1, 1}));
}

// With three weights the routine copies position 0, smooths 1 to 5 and
// leaves 6 and 7 alone.  Positions 3 to 5, whose windows hold the NaN, are
// held: each weight fed 8, the newest sample of position 2's window.
TEST_F(CApi, FilterHoldsWindowsOfANonFiniteSampleAndSaysWhatItWrote) {
    const std::vector<float> source{1, 4, 2, 8, NAN, 7, 3, 6};
    const float kernel[] = {1, 1, 1};
    std::vector<float> out(8, -9.0f);
    std::int32_t written = 0;
    ASSERT_EQ(tavix_host_filter(source.data(), nullptr, 8, kernel, 3, out.data(), &written), TAVIX_HOST_OK);
    EXPECT_EQ(written, 6);
    EXPECT_EQ(out, (std::vector<float>{1, 7 / 3.0f, 14 / 3.0f, 8, 8, 8, -9, -9}));
    EXPECT_EQ(tavix_host_filter(source.data(), nullptr, 8, kernel, 9, out.data(), &written), TAVIX_HOST_BAD_INPUT);
    EXPECT_STREQ(tavix_host_message(), "a kernel of 9 weights over 8 samples: it takes 1 to the count of samples");
}

TEST_F(CApi, TimeUnitsFollowTheMedianInterval) {
    // From 100 up to 500 an interval reads as ms (2 to 10 Hz) and as us (2
    // to 10 kHz): arrays have no rate to tell, so the unit must be given.
    const struct {
        double step;
        const char* unit;  // null: refused
    } cases[] = {{0.002, "s"}, {0.1, "ms"}, {99.0, "ms"}, {100.0, nullptr}, {499.0, nullptr}, {500.0, "us"}};
    for (const auto& c : cases) {
        const std::vector<double> time{0, c.step, 2 * c.step, 3 * c.step};
        tavix_host_stamps stamps{};
        ASSERT_EQ(tavix_host_time_stamps(time.data(), 4, nullptr, &stamps, nullptr),
                  c.unit ? TAVIX_HOST_OK : TAVIX_HOST_BAD_INPUT)
            << c.step;
        if (c.unit) {
            EXPECT_STREQ(stamps.unit, c.unit) << c.step;
        } else {
            EXPECT_NE(std::string(tavix_host_message()).find("give the time unit"), std::string::npos);
        }
    }
    const double two[] = {0, 1};
    tavix_host_stamps stamps{};
    EXPECT_EQ(tavix_host_time_stamps(two, 2, "h", &stamps, nullptr), TAVIX_HOST_BAD_INPUT);
    EXPECT_STREQ(tavix_host_message(), "the time unit must be s, ms or us, not \"h\"");
}

// Estimates that come out non-finite refuse the series before any fit; a
// cancel flag already set fits nothing.
TEST_F(CApi, FitSeriesRefusesBeforeFitting) {
    std::vector<float> samples(33);
    for (int i = 0; i < 33; ++i) samples[i] = static_cast<float>(std::sin(0.5 + i * 3.14159265358979 / 8));
    for (int i = 16; i <= 32; ++i) samples[i] = 3.4e38f;  // their float sum overflows
    const std::int32_t starts[] = {0, 16}, ends[] = {16, 32};
    std::vector<tavix_host_fit> fits(2);
    std::int32_t at = -1;
    EXPECT_EQ(tavix_host_fit_series(samples.data(), nullptr, 2, starts, ends, nullptr, nullptr, 0, 1, 0.5f, 1.0f,
                                    nullptr, fits.data(), &at),
              TAVIX_HOST_NOT_FINITE);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(fits[0].amplitude, 0.0f);  // not fitted
    const volatile int cancel = 1;
    EXPECT_EQ(tavix_host_fit_series(samples.data(), nullptr, 1, starts, ends, nullptr, nullptr, 0, 1, 0.5f, 1.0f,
                                    &cancel, fits.data(), &at),
              TAVIX_HOST_CANCELLED);
    EXPECT_EQ(at, 0);
}

// Series far from their means: the routine's float sums lose digits that r
// formed in double keeps.
TEST_F(CApi, TheCorrelationCheckSaysWhenFloatSumsLoseDigits) {
    std::vector<float> a, b;
    const std::vector<std::uint8_t> mask(200, 1);
    for (int i = 0; i < 200; ++i) {
        a.push_back(static_cast<float>(1e4 + std::sin(0.1 * i)));
        b.push_back(static_cast<float>(1e4 + std::sin(0.1 * i + 0.2)));
    }
    std::int32_t valid = 0, varies = 0;
    double inDouble = 0;
    const std::int32_t far =
        tavix_host_correlation_check(a.data(), b.data(), mask.data(), 0, 199, 0.5f, &valid, &varies, &inDouble);
    EXPECT_EQ(far, 1);
    EXPECT_EQ(valid, 200);
    EXPECT_EQ(varies, 3);
    EXPECT_NEAR(inDouble, std::cos(0.2), 1e-2);
    EXPECT_EQ(tavix_host_correlation_check(a.data(), b.data(), mask.data(), 0, 199, static_cast<float>(inDouble),
                                           &valid, &varies, &inDouble),
              0);
}

// The caller's rounding mode changes no bit of what the host forms (float
// stamps from doubles, r in double) and is given back to it.
TEST_F(CApi, TheCallersRoundingModeChangesNoBitAndIsKept) {
    std::vector<double> time;
    std::vector<float> a, b;
    for (int i = 0; i < 500; ++i) {
        time.push_back(5e9 + 2000.0 * i + 0.3);
        a.push_back(static_cast<float>(1e4 + std::sin(0.1 * i)));
        b.push_back(static_cast<float>(1e4 + std::sin(0.1 * i + 0.2)));
    }
    const std::vector<std::uint8_t> mask(500, 1);
    const auto formed = [&] {
        std::vector<float> stamps(time.size());
        double perSecond = 0, error = 0, inDouble = 0;
        std::int32_t worst = 0, valid = 0, varies = 0;
        EXPECT_EQ(tavix_host_float_stamps(time.data(), 500, "us", stamps.data(), &perSecond, &error, &worst),
                  TAVIX_HOST_OK);
        tavix_host_correlation_check(a.data(), b.data(), mask.data(), 0, 499, 0.5f, &valid, &varies, &inDouble);
        std::vector<double> all(stamps.begin(), stamps.end());
        all.insert(all.end(), {perSecond, error, inDouble});
        return all;
    };
    const std::vector<double> nearest = formed();
    for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::vector<double> other = formed();
        EXPECT_EQ(std::fegetround(), mode);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(std::memcmp(other.data(), nearest.data(), nearest.size() * sizeof(double)), 0) << mode;
    }
}

}  // namespace
