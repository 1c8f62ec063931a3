// Pursuit recordings whose truth is known, the eye following a 0.4 Hz
// target with gain 0.9 and a lag of 30 ms:
//   eye    = 0.5 + 9 sin(2 pi 0.4 (t - 30 ms) + 0.3) degrees, with noise
//   target =      10 sin(2 pi 0.4 t + 0.3)
// each marred as recordings are (a target in pixels, blinks, rows the
// tracker dropped, a flat stretch, two trials in one export), and what
// tavix prints for them checked against closed forms formed here: least
// squares on the valid samples at their stamps, differences in double, the
// arctangent of the screen's geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "closed_forms.h"
#include "test_files.h"
#include "tool_fixture.h"

namespace {

using tool_test::noise_at;
using tool_test::Result;
using tool_test::SineLeastSquares;
using tool_test::TextTable;
using tool_test::Tool;

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrequency = 0.4, kGain = 0.9, kLagSeconds = 0.030, kPhase = 0.3;
constexpr double kPeriodMs = 1000.0 / kFrequency;
// The screen of the recordings in pixels: 1280 x 1024 pixels, 40 x 32 cm, 60
// cm from the eye.
constexpr double kCentreX = 640, kCmPerPixel = 40.0 / 1280, kDistanceCm = 60;

struct Span {
    int first = 0, end = 0;  // samples first .. end - 1 of the regular grid
    bool holds(int i) const { return i >= first && i < end; }
};

struct Pursuit {
    const char* name;
    double firstStamp;  // ms
    int cycles;
    bool pixels;               // positions and target written in pixels
    std::vector<Span> blinks;  // invalid samples, their cells 0
    Span dropped;              // rows missing from the file
    Span flat;                 // the eye held at 2 degrees
    bool twoTrials = false;    // a tracker's export, its second trial on from the grid's middle
};

void PrintTo(const Pursuit& p, std::ostream* os) { *os << p.name; }

constexpr double kIntervalMs = 2.0;  // 500 Hz
constexpr int kPeriodSamples = static_cast<int>(kPeriodMs / kIntervalMs);

double pixels_of(double degrees) { return kCentreX + kDistanceCm * std::tan(degrees * kPi / 180) / kCmPerPixel; }
double degrees_of(double pixels) { return std::atan2((pixels - kCentreX) * kCmPerPixel, kDistanceCm) * 180 / kPi; }

// The rows of a recording as written: stamps in ms, positions as the file
// holds them (floats), in degrees for the closed forms.
struct Rows {
    std::vector<double> stamps;
    std::vector<float> x, target;
    std::vector<double> xDegrees, targetDegrees;
    std::vector<bool> valid;
    std::vector<int> grid;  // each row's place on the regular grid
    int trialStart = -1;    // the row the second trial starts at
};

Rows generate(const Pursuit& p) {
    Rows r;
    const int samples = p.cycles * kPeriodSamples + 1;
    for (int i = 0; i < samples; ++i) {
        if (p.dropped.holds(i)) continue;
        const double seconds = i * kIntervalMs / 1000;
        double eye =
            0.5 + kGain * 10 * std::sin(2 * kPi * kFrequency * (seconds - kLagSeconds) + kPhase) + 0.05 * noise_at(i);
        if (p.flat.holds(i)) eye = 2.0;
        const bool blink = std::any_of(p.blinks.begin(), p.blinks.end(), [&](Span s) { return s.holds(i); });
        const double target = 10 * std::sin(2 * kPi * kFrequency * seconds + kPhase);
        const float x = blink ? 0.0f : static_cast<float>(p.pixels ? pixels_of(eye) : eye);
        const float t = static_cast<float>(p.pixels ? pixels_of(target) : target);
        if (p.twoTrials && i == samples / 2) r.trialStart = static_cast<int>(r.stamps.size());
        r.stamps.push_back(p.firstStamp + i * kIntervalMs);
        r.x.push_back(x);
        r.target.push_back(t);
        r.xDegrees.push_back(p.pixels ? degrees_of(x) : x);
        r.targetDegrees.push_back(p.pixels ? degrees_of(t) : t);
        r.valid.push_back(!blink);
        r.grid.push_back(i);
    }
    return r;
}

std::string tsv_of(const Rows& r) {
    std::string text = "time\tx\tvalid\ttarget\n";
    char line[128];
    for (std::size_t i = 0; i < r.x.size(); ++i) {
        std::snprintf(line, sizeof line, "%.15g\t%.9g\t%d\t%.9g\n", r.stamps[i], static_cast<double>(r.x[i]),
                      r.valid[i] ? 1 : 0, static_cast<double>(r.target[i]));
        text += line;
    }
    return text;
}

// A tracker's export of one eye in two trials, the second starting one
// sampling interval after the first ends (so only the trial's start parts
// them), a blink of the eye lost to the tracker ("." cells).
std::string export_of(const Rows& r) {
    std::string text = "** CONVERTED FROM test.edf\n**\nMSG\t100 DISPLAY_COORDS 0 0 1279 1023\n";
    for (int trial = 0; trial < 2; ++trial) {
        const std::size_t first = trial == 0 ? 0 : static_cast<std::size_t>(r.trialStart);
        const std::size_t end = trial == 0 ? static_cast<std::size_t>(r.trialStart) : r.x.size();
        const long begin = std::lround(r.stamps[first]);
        text += "MSG\t" + std::to_string(begin - 1) + " TRIALID T" + std::to_string(trial + 1) + "\n";
        text += "START\t" + std::to_string(begin) + " \tLEFT\tSAMPLES\tEVENTS\n";
        text += "SAMPLES\tGAZE\tLEFT\tRATE\t500.00\tTRACKING\tCR\tFILTER\t2\n";
        for (std::size_t i = first; i < end; ++i) {
            char line[96];
            if (r.valid[i])
                std::snprintf(line, sizeof line, "%ld\t%.9g\t512.0\t800.0\t...\n", std::lround(r.stamps[i]),
                              static_cast<double>(r.x[i]));
            else
                std::snprintf(line, sizeof line, "%ld\t   .\t   .\t    0.0\t...\n", std::lround(r.stamps[i]));
            text += line;
        }
        text += "END\t" + std::to_string(std::lround(r.stamps[end - 1]) + 1) + " \tSAMPLES\tEVENTS\tRES\t40\t40\n";
    }
    return text;
}

// The least-squares sine offset + amplitude sin(2 pi f (t - t0) + phase)
// over the valid rows of a cycle.
struct Sine {
    double amplitude, phase, offset;
};

Sine least_squares(const std::vector<double>& values, const Rows& r, std::size_t first, std::size_t last,
                   double startMs) {
    SineLeastSquares lsq;
    for (std::size_t i = first; i <= last; ++i)
        if (r.valid[i]) lsq.add(2 * kPi * kFrequency * (r.stamps[i] - startMs) / 1000, values[i]);
    const SineLeastSquares::Sine best = lsq.solve();
    return {static_cast<double>(best.amplitude), static_cast<double>(best.phase), static_cast<double>(best.offset)};
}

// A fit lies off when any of its parameters misses the least-squares sine's
// by more than 1% of the amplitude (the phase counted along the sine); the
// clean cycles here miss by under 0.1%.
bool lies_off(const TextTable& t, std::size_t row, const Sine& best) {
    const double miss =
        std::max({std::fabs(t.number("amplitude", row) - best.amplitude),
                  best.amplitude * std::fabs(std::remainder(t.number("phase", row) - best.phase, 2 * kPi)),
                  std::fabs(t.number("offset", row) - best.offset)});
    return miss > 0.01 * best.amplitude;
}

const std::vector<Pursuit>& studies() {
    static const std::vector<Pursuit> cases{
        {"MillisecondsFrom8e6", 8e6, 4, false, {}, {}, {}},
        {"TargetInPixels", 0, 3, true, {}, {}, {}},
        {"DroppedRows", 0, 4, false, {}, {1500, 1560}, {}},
        {"FlatStretch", 0, 3, false, {}, {}, {1250, 2500}},
        {"Blinks", 0, 4, false, {{300, 420}, {1400, 1480}, {2900, 3010}}, {}, {}},
    };
    return cases;
}

class PursuitStudy : public Tool, public ::testing::WithParamInterface<Pursuit> {};

// Each cycle is the rows stamped within its period (its missing rows
// counted); lsq_* is the least squares on its valid samples at their stamps;
// far marks exactly the fits that lie off; every cycle the table keeps gives
// gain 0.9 and lag 30 ms within the noise, and the others no gain.
TEST_P(PursuitStudy, KeepsTheCyclesThatGiveTheTruth) {
    const Pursuit& p = GetParam();
    const Rows r = generate(p);
    write_file(path("rec.tsv"), tsv_of(r));
    std::vector<std::string> args{"fit", "rec.tsv", "--frequency", "0.4Hz", "--target", "target"};
    if (p.pixels) args.insert(args.end(), {"--screen-px", "1280,1024", "--screen-cm", "40,32", "--distance-cm", "60"});
    const Result run = tavix(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    ASSERT_EQ(t.rows, static_cast<std::size_t>(p.cycles));
    int kept = 0, off = 0;
    for (std::size_t row = 0; row < t.rows; ++row) {
        SCOPED_TRACE("cycle " + std::to_string(row + 1));
        const double startMs = p.firstStamp + static_cast<double>(row) * kPeriodMs;
        const auto within = [&](std::size_t i) { return r.stamps[i] >= startMs && r.stamps[i] <= startMs + kPeriodMs; };
        std::size_t first = 0;
        while (!within(first)) ++first;
        std::size_t last = first;
        while (last + 1 < r.stamps.size() && within(last + 1)) ++last;
        EXPECT_EQ(t.columns.at("start")[row], std::to_string(first));
        EXPECT_EQ(t.columns.at("end")[row], std::to_string(last));
        EXPECT_EQ(t.number("missing", row), kPeriodSamples + 1 - static_cast<int>(last - first + 1));

        const Sine eye = least_squares(r.xDegrees, r, first, last, startMs);
        const Sine target = least_squares(r.targetDegrees, r, first, last, startMs);
        const std::string outcome = t.columns.at("outcome")[row];
        if (p.flat.holds(r.grid[first] + 1)) {
            EXPECT_NE(outcome.find("rejected"), std::string::npos) << outcome;
            EXPECT_EQ(t.columns.at("gain")[row], "");
            continue;
        }
        EXPECT_NEAR(t.number("lsq_amplitude", row), eye.amplitude, 1e-5 * eye.amplitude);
        EXPECT_NEAR(std::remainder(t.number("lsq_phase", row) - eye.phase, 2 * kPi), 0, 1e-5);
        EXPECT_NEAR(t.number("lsq_offset", row), eye.offset, 1e-5 * eye.amplitude);
        // The best sine recovers the truth on every cycle, marred or not.
        EXPECT_NEAR(eye.amplitude / target.amplitude, kGain, 2e-3);
        EXPECT_NEAR((target.phase - eye.phase) / (2 * kPi * kFrequency), kLagSeconds, 1e-3);

        ASSERT_EQ(outcome.find("accepted"), outcome.size() - 8) << outcome;
        const bool isOff = lies_off(t, row, eye);
        off += isOff;
        EXPECT_EQ(t.columns.at("far")[row], isOff ? "1" : "0");
        EXPECT_EQ(t.columns.at("gain")[row].empty(), isOff);
        if (isOff) continue;
        ++kept;
        EXPECT_NEAR(t.number("gain", row), kGain, 5e-3);
        EXPECT_NEAR(t.number("phase_lag", row) / (2 * kPi * kFrequency), kLagSeconds, 2e-3);
    }
    EXPECT_GT(kept, 0);
    // The marred cycles' legacy fits are the ones off: blinks and dropped rows.
    EXPECT_EQ(off > 0, !p.blinks.empty() || p.dropped.end > 0) << off;
    if (off > 0) {
        EXPECT_NE(run.err.find("their gains and phase lags are left out; --keep-far keeps them"), std::string::npos)
            << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Tool, PursuitStudy, ::testing::ValuesIn(studies()),
                         [](const auto& row) { return std::string(row.param.name); });

class PursuitVelocity : public Tool, public ::testing::WithParamInterface<Pursuit> {};

// The velocity of window 5 (the mean of quotients i - 3 .. i + 1) written
// only where the routine averaged a whole window of quotients of valid
// samples within one stretch: a stretch ends at a trial's end and where
// successive stamps lie more than 1.5 intervals apart, and its first and
// last 5 samples are not averaged.  --centre times 1.5 intervals back,
// strictly increasing; the valid column the input's.
TEST_P(PursuitVelocity, NeverSpansATrialsEndOrABreakInTheStamps) {
    const Pursuit& p = GetParam();
    const Rows r = generate(p);
    const std::string file = p.twoTrials ? "rec.asc" : "rec.tsv";
    write_file(path(file), p.twoTrials ? export_of(r) : tsv_of(r));
    const Result run = tavix({"velocity", file}), centred = tavix({"velocity", file, "--centre"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(centred.status, 0) << centred.err;
    const TextTable t = TextTable::parse(run.out), c = TextTable::parse(centred.out);
    const int n = static_cast<int>(r.x.size());
    ASSERT_EQ(t.rows, r.x.size());
    std::vector<int> stretchStart(static_cast<std::size_t>(n), 0), stretchEnd(static_cast<std::size_t>(n), n);
    for (int i = 1; i < n; ++i) {
        const bool starts = i == r.trialStart || r.stamps[i] - r.stamps[i - 1] > 1.5 * kIntervalMs;
        stretchStart[i] = starts ? i : stretchStart[i - 1];
    }
    for (int i = n - 2; i >= 0; --i) stretchEnd[i] = stretchStart[i + 1] == i + 1 ? i + 1 : stretchEnd[i + 1];
    int written = 0, acrossABoundary = 0;
    double latestCentre = -INFINITY;
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const int local = i - stretchStart[at], count = stretchEnd[at] - stretchStart[at];
        bool whole = local >= 5 && local <= count - 6;
        for (int j = i - 4; whole && j <= i + 1; ++j) whole = r.valid[static_cast<std::size_t>(j)];
        acrossABoundary += !whole && i >= 5 && i <= n - 6 && local < 5;
        const std::string& cell = t.columns.at("x_velocity")[at];
        ASSERT_EQ(cell.empty(), !whole) << "sample " << i << ": " << cell;
        ASSERT_EQ(c.columns.at("time")[at].empty(), !whole) << "sample " << i;
        EXPECT_EQ(t.columns.at("valid")[at], r.valid[at] ? "1" : "0") << "sample " << i;
        if (!whole) continue;
        ++written;
        double sum = 0;
        for (int j = i - 3; j <= i + 1; ++j) {
            const auto k = static_cast<std::size_t>(j);
            sum += (double{r.x[k]} - r.x[k - 1]) / (r.stamps[k] - r.stamps[k - 1]) * 1000;
        }
        const double scale = (p.pixels ? 1 / kCmPerPixel : 1.0) * 10 * 2 * kPi * kFrequency;
        EXPECT_NEAR(t.number("x_velocity", at), sum / 5, 1e-4 * scale) << "sample " << i;
        const double centre = std::strtod(c.columns.at("time")[at].c_str(), nullptr);
        EXPECT_NEAR(centre, r.stamps[at] - 1.5 * kIntervalMs, 1e-6) << "sample " << i;
        EXPECT_GT(centre, latestCentre) << "sample " << i;
        latestCentre = centre;
    }
    EXPECT_GT(written, n / 2);
    // The fixture shows the fault: samples whose window would reach across.
    EXPECT_EQ(acrossABoundary > 0, p.twoTrials || p.dropped.end > 0);
}

std::vector<Pursuit> velocity_cases() {
    std::vector<Pursuit> cases = studies();
    // Pixels as the tracker writes them, a blink in the first trial.
    cases.push_back({"TwoTrialsOfATrackerExport", 1000, 2, true, {{400, 460}}, {}, {}, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tool, PursuitVelocity, ::testing::ValuesIn(velocity_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

// The eye lags the target by 30 ms, 15 samples: Pearson's r of each lag over
// its overlapping pairs (formed here in long double) peaks there; the
// routine's own peak lies at a shorter lag, and standard error says the two
// differ.  A NaN sample is refused with its line, or with --mask-nan counted
// as its series' mean.
TEST_F(Tool, XcorrPeaksWherePearsonsRDoes) {
    Rows r = generate(studies()[0]);
    write_file(path("rec.tsv"), tsv_of(r));
    const Result run = tavix({"xcorr", "rec.tsv", "--a", "target", "--b", "x", "--max-lag", "50"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    ASSERT_EQ(t.rows, 100u);
    const int n = static_cast<int>(r.x.size());
    int best = 0;
    long double bestR = -2;
    for (int lag = -50; lag < 50; ++lag) {
        long double count = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (int k = std::max(0, -lag); k < std::min(n, n - lag); ++k) {
            const long double a = r.target[static_cast<std::size_t>(k)], b = r.x[static_cast<std::size_t>(k + lag)];
            count += 1, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        }
        const long double pearson =
            (sab - sa * sb / count) / std::sqrt((saa - sa * sa / count) * (sbb - sb * sb / count));
        EXPECT_NEAR(std::strtod(t.columns.at("pearson_r")[static_cast<std::size_t>(lag + 50)].c_str(), nullptr),
                    static_cast<double>(pearson), 1e-9)
            << "lag " << lag;
        if (pearson > bestR) best = lag, bestR = pearson;
    }
    EXPECT_EQ(best, static_cast<int>(std::lround(kLagSeconds * 1000 / kIntervalMs)));
    const auto peak = std::find(t.columns.at("peak").begin(), t.columns.at("peak").end(), "1");
    ASSERT_NE(peak, t.columns.at("peak").end());
    EXPECT_LT(peak - t.columns.at("peak").begin() - 50, best);
    EXPECT_NE(run.err.find("the routine's peak lag is not that of Pearson's r over each lag's overlapping pairs"),
              std::string::npos)
        << run.err;

    r.x[700] = NAN;
    write_file(path("rec.tsv"), tsv_of(r));
    const Result refused = tavix({"xcorr", "rec.tsv", "--a", "target", "--b", "x", "--max-lag", "50"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind("tavix xcorr: rec.tsv:702: column 2 (\"x\"): sample 700 is not finite", 0), 0u)
        << refused.err;
    const Result masked = tavix({"xcorr", "rec.tsv", "--a", "target", "--b", "x", "--max-lag", "50", "--mask-nan"});
    ASSERT_EQ(masked.status, 0) << masked.err;
    const TextTable m = TextTable::parse(masked.out);
    for (const float v : m.numbers("correlation")) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(
        m.comments.at(1).rfind(
            "# Pearson's r over each lag's overlapping pairs peaks at lag " + std::to_string(best) + " samples", 0),
        0u)
        << m.comments.at(1);
}

// 10 Hz in ms (stamps 100 apart) reads as ms and as us: refused unless the
// unit is given, or taken from an export's RATE, and then the velocity is
// the differences' (not a thousand times them); a short row is refused as a
// long one is, --skip-bad leaving it out; a period too long names the unit
// it was read in.
TEST_F(Tool, TimeUnitsAndRowsAreNeverGuessed) {
    std::string tsv = "time\tx\tvalid\n", exported =
                                              "MSG\t0 TRIALID T1\nSTART\t0 \tLEFT\tSAMPLES\tEVENTS\n"
                                              "SAMPLES\tGAZE\tLEFT\tRATE\t10.00\tTRACKING\tCR\tFILTER\t2\n";
    std::vector<float> x;
    for (int i = 0; i < 40; ++i) {
        x.push_back(static_cast<float>(9 * std::sin(2 * kPi * kFrequency * i * 0.1)));
        char line[96];
        std::snprintf(line, sizeof line, "%d\t%.9g\t1\n", 100 * i, static_cast<double>(x.back()));
        tsv += line;
        std::snprintf(line, sizeof line, "%d\t%.9g\t512.0\t800.0\t...\n", 100 * i, static_cast<double>(x.back()));
        exported += line;
    }
    exported += "END\t4000 \tSAMPLES\tEVENTS\tRES\t40\t40\n";
    write_file(path("ten.tsv"), tsv);
    write_file(path("ten.asc"), exported);
    const Result refused = tavix({"velocity", "ten.tsv", "--window", "0"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "tavix velocity: ten.tsv: the median interval between time stamps, 100, reads as 100 ms (10 Hz) and as "
              "100 us (10 kHz): give the time unit with --time-unit ms or --time-unit us\n");
    for (const auto& args : {std::vector<std::string>{"velocity", "ten.tsv", "--window", "0", "--time-unit", "ms"},
                             std::vector<std::string>{"velocity", "ten.asc", "--window", "0"}}) {
        SCOPED_TRACE(args[1]);
        const Result run = tavix(args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (args[1] == "ten.asc") {
            EXPECT_NE(run.err.find("time in ms, median interval 100 ms (by its RATE)"), std::string::npos) << run.err;
        }
        const TextTable t = TextTable::parse(run.out);
        for (std::size_t i = 1; i < x.size(); ++i)
            EXPECT_NEAR(t.number("x_velocity", i), (double{x[i]} - x[i - 1]) / 0.1, 1e-4 * 9 * 2 * kPi * kFrequency);
    }

    write_file(path("short.tsv"), "time\tx\tvalid\n0\t1\t1\n2\t2\t1\n4\t3\n");
    const Result shortRow = tavix({"velocity", "short.tsv", "ten.tsv", "--time-unit", "ms", "--skip-bad"});
    EXPECT_EQ(shortRow.status, 2);
    EXPECT_NE(shortRow.err.find("tavix velocity: short.tsv:4: 2 cells, but the header (line 1) names 3 columns"),
              std::string::npos)
        << shortRow.err;
    EXPECT_EQ(TextTable::parse(shortRow.out).columns.at("file"), std::vector<std::string>(x.size(), "ten.tsv"));

    std::string seconds = "time\tx\tvalid\n";
    for (int i = 0; i < 2000; ++i)
        seconds += std::to_string(i * 0.002) + "\t" + std::to_string(std::sin(i * 0.01)) + "\t1\n";
    write_file(path("s.tsv"), seconds);
    const Result period = tavix({"fit", "s.tsv", "--period", "2500"});
    EXPECT_EQ(period.status, 2);
    EXPECT_NE(period.err.find("(a period of 2500 s in the recording's time unit, s, at its sampling interval of "
                              "0.002 s)"),
              std::string::npos)
        << period.err;
}

}  // namespace
