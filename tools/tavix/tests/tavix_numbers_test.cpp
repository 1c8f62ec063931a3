// The numbers tavix prints for generated recordings, each checked against a
// closed form formed here: the least-squares sine of every cycle (normal
// equations in long double), its squared error against the written sine's
// (lsq_ratio), and the empty cells the policy asks for.
#include <gtest/gtest.h>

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

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr double kPiDouble = static_cast<double>(kPi);

// A recording of one sine (or of noise alone), as a tracker would export it.
struct Generated {
    const char* name;
    double firstStamp, interval;  // in the file's time unit
    const char* unit;             // that unit, as tavix should find it
    int samples;
    double frequency;  // Hz
    double amplitude, offset, phase;
    double noise;     // half-width of the uniform noise added
    int gapLongest;   // gaps of 1, 2, ... up to this many samples, 50 samples apart
    bool noiseAlone;  // no sine: every cycle should be rejected

    double seconds_per_stamp() const { return unit[0] == 's' ? 1.0 : unit[0] == 'm' ? 1e-3 : 1e-6; }
    int period() const { return static_cast<int>(std::lround(1.0 / frequency / (interval * seconds_per_stamp()))); }
};

void PrintTo(const Generated& g, std::ostream* os) { *os << g.name; }

struct Samples {
    std::vector<double> stamps;  // as written
    std::vector<float> x;        // as written (floats, so exactly what tavix reads)
    std::vector<bool> valid;
};

Samples generate(const Generated& g) {
    Samples s;
    for (int i = 0; i < g.samples; ++i) {
        const double stamp = g.firstStamp + i * g.interval;
        const double t = i * g.interval * g.seconds_per_stamp();
        const double sine = g.noiseAlone ? 0.0 : g.amplitude * std::sin(g.phase + 2.0 * kPiDouble * g.frequency * t);
        s.stamps.push_back(stamp);
        s.x.push_back(static_cast<float>(g.offset + sine + g.noise * noise_at(i)));
        s.valid.push_back(true);
    }
    // Gaps of 1, 2, ..., gapLongest samples, one every 50 samples from 30 on.
    for (int length = 1, at = 30; length <= g.gapLongest && at + length < g.samples; ++length, at += 50)
        for (int i = at; i < at + length; ++i) s.valid[static_cast<std::size_t>(i)] = false;
    return s;
}

// The recording as a tracker writes it (stamps to 15 digits); `s` keeps the
// stamps as they read back.
std::string text_of(Samples& s) {
    std::string text = "time\tx\tvalid\n";
    char line[96], stamp[32];
    for (std::size_t i = 0; i < s.x.size(); ++i) {
        std::snprintf(stamp, sizeof stamp, "%.15g", s.stamps[i]);
        s.stamps[i] = std::strtod(stamp, nullptr);
        std::snprintf(line, sizeof line, "%s\t%.9g\t%d\n", stamp, static_cast<double>(s.x[i]), s.valid[i] ? 1 : 0);
        text += line;
    }
    return text;
}

// The least-squares sine offset + a sin(p + 2 pi k / n) over the valid
// samples of first..first + n, and the squared error of any such sine.
struct Cycle {
    std::vector<long double> y, angle;
    long double amplitude = 0, phase = 0, offset = 0, mean = 0;

    long double error(long double a, long double p, long double o) const {
        long double e = 0;
        for (std::size_t k = 0; k < y.size(); ++k) {
            const long double d = y[k] - (o + a * std::sin(p + angle[k]));
            e += d * d;
        }
        return e;
    }
    long double best() const { return error(amplitude, phase, offset); }
};

Cycle least_squares(const Samples& s, int first, int n) {
    Cycle c;
    SineLeastSquares lsq;
    for (int k = 0; k <= n; ++k) {
        const auto i = static_cast<std::size_t>(first + k);
        if (!s.valid[i]) continue;
        const long double angle = 2 * kPi * k / n;
        lsq.add(angle, s.x[i]);
        c.y.push_back(s.x[i]);
        c.angle.push_back(angle);
        c.mean += s.x[i];
    }
    c.mean /= c.y.size();
    const SineLeastSquares::Sine best = lsq.solve();
    c.amplitude = best.amplitude;
    c.phase = best.phase;
    c.offset = best.offset;
    return c;
}

class Numbers : public Tool, public ::testing::WithParamInterface<Generated> {};

// Every whole cycle fitted: the count, lsq_ratio against the least squares
// formed here, the values near the least-squares sine, and a rejected cycle
// without amplitude or phase (its offset the mean).
TEST_P(Numbers, CyclesAgainstTheirLeastSquaresSine) {
    const Generated& g = GetParam();
    Samples s = generate(g);
    write_file(path("rec.tsv"), text_of(s));
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%gHz", g.frequency);
    const Result run = tavix({"fit", "rec.tsv", "--frequency", frequency});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("time in ") + g.unit + ","), std::string::npos) << run.err;
    const TextTable t = TextTable::parse(run.out);
    const int period = g.period();
    ASSERT_EQ(t.rows, static_cast<std::size_t>((g.samples - 1) / period));
    for (std::size_t row = 0; row < t.rows; ++row) {
        SCOPED_TRACE("cycle " + std::to_string(row + 1));
        const Cycle lsq = least_squares(s, static_cast<int>(row) * period, period);
        const std::string outcome = t.columns.at("outcome")[row];
        const bool rejected = outcome.find("rejected") != std::string::npos;
        EXPECT_EQ(rejected, g.noiseAlone) << outcome;
        const long double offset = t.number("offset", row);
        long double written;
        if (rejected) {
            EXPECT_EQ(t.columns.at("amplitude")[row], "");
            EXPECT_EQ(t.columns.at("phase")[row], "");
            EXPECT_NEAR(offset, lsq.mean, 1e-6 * (1 + std::fabs(lsq.mean)));
            written = lsq.error(0, 0, offset);
        } else {
            const long double amplitude = t.number("amplitude", row), phase = t.number("phase", row);
            written = lsq.error(amplitude, phase, offset);
            EXPECT_NEAR(amplitude, lsq.amplitude, 0.02 * lsq.amplitude);
            EXPECT_NEAR(std::remainder(phase - lsq.phase, 2 * kPi), 0.0L, 0.02L);
            EXPECT_NEAR(offset, lsq.offset, 0.02 * lsq.amplitude);
        }
        const long double ratio = written / lsq.best();
        EXPECT_NEAR(t.number("lsq_ratio", row), ratio, 1e-5 * ratio);
    }
}

// The velocity of every sample against the mean of its window's difference
// quotients in double (window 5: quotients i - 3 .. i + 1), reported only
// where the routine averaged a whole window of quotients of valid samples:
// samples i - 4 .. i + 1 valid, and not among the first and last 5 of the
// recording; --centre gives the time of the window's centre, 1.5 intervals
// before the sample, strictly increasing, and none where no velocity is.
TEST_P(Numbers, VelocityAgainstDifferencesInDouble) {
    const Generated& g = GetParam();
    if (g.noiseAlone) GTEST_SKIP() << "noise has no velocity scale to judge against";
    Samples s = generate(g);
    write_file(path("rec.tsv"), text_of(s));
    const Result run = tavix({"velocity", "rec.tsv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Result centred = tavix({"velocity", "rec.tsv", "--centre"});
    ASSERT_EQ(centred.status, 0) << centred.err;
    const TextTable t = TextTable::parse(run.out), c = TextTable::parse(centred.out);
    ASSERT_EQ(t.rows, s.x.size());
    const double perSecond = 1.0 / g.seconds_per_stamp(), scale = g.amplitude * 2 * kPiDouble * g.frequency;
    const int n = g.samples, w = 5;
    int reported = 0;
    double latestCentre = -INFINITY;
    for (int i = 0; i < n; ++i) {
        bool whole = i >= w && i <= n - 1 - w;
        for (int j = i - 4; whole && j <= i + 1; ++j) whole = s.valid[static_cast<std::size_t>(j)];
        const std::string& cell = t.columns.at("x_velocity")[static_cast<std::size_t>(i)];
        const std::string& centreCell = c.columns.at("time")[static_cast<std::size_t>(i)];
        ASSERT_EQ(cell.empty(), !whole) << "sample " << i << ": " << cell;
        ASSERT_EQ(centreCell.empty(), !whole) << "sample " << i;
        EXPECT_EQ(t.columns.at("valid")[static_cast<std::size_t>(i)], s.valid[static_cast<std::size_t>(i)] ? "1" : "0");
        if (!whole) continue;
        ++reported;
        double sum = 0;
        for (int j = i - 3; j <= i + 1; ++j) {
            const auto k = static_cast<std::size_t>(j);
            sum += (double{s.x[k]} - s.x[k - 1]) / (s.stamps[k] - s.stamps[k - 1]) * perSecond;
        }
        // To 1e-4 of the velocity's scale, and what the stamps as doubles
        // leave open (from 1.7e9 s, 1.2e-4 of an interval).
        const double stamp = s.stamps[static_cast<std::size_t>(i)];
        const double open = 4 * (std::nextafter(stamp, 2 * stamp) - stamp) / g.interval;
        EXPECT_NEAR(t.number("x_velocity", static_cast<std::size_t>(i)), sum / 5, (1e-4 + open) * scale)
            << "sample " << i;
        const double centre = std::strtod(centreCell.c_str(), nullptr);
        EXPECT_NEAR(centre, stamp - 1.5 * g.interval, 1e-3 * g.interval) << "sample " << i;
        EXPECT_GT(centre, latestCentre) << "sample " << i;
        latestCentre = centre;
    }
    EXPECT_GT(reported, n / 2);
}

// tavix fit2's first offset range is a quarter of its amplitude range about
// 0: a sine whose offset exceeds about its amplitude is rejected, which
// stderr explains when the least-squares sine passes.
TEST_F(Tool, Fit2SaysWhenItsOffsetSearchFallsShort) {
    const Generated g{"", 0, 2, "ms", 1001, 1, 5, 12, 0.3, 0.05, 0, false};
    Samples s = generate(g);
    write_file(path("rec.tsv"), text_of(s));
    const Result run = tavix({"fit2", "rec.tsv", "--frequency", "1Hz"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TextTable t = TextTable::parse(run.out);
    ASSERT_EQ(t.rows, 2u);
    EXPECT_EQ(t.columns.at("outcome")[0], "rejected (flat line at the mean)");
    EXPECT_NE(run.err.find("tavix fit2: rejected, though the least-squares sine passes the acceptance test: rec.tsv "
                           "cycle 1, rec.tsv cycle 2; fit2's offset search reaches only a quarter of the amplitude "
                           "range"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("try tavix fit\n"), std::string::npos) << run.err;
}

// Far from their means the routine's float sums lose digits: r stays the
// routine's, and stderr gives r in double (formed here as well) and the cure.
TEST_F(Tool, CorrSaysWhenFloatSumsLoseDigits) {
    for (const double offset : {0.0, 1000.0}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        std::string text = "time\ta\tb\tvalid\n";
        std::vector<long double> a, b;
        for (int i = 0; i < 2001; ++i) {
            const float x = static_cast<float>(offset + 5 * std::sin(0.01 * i) + 0.5 * noise_at(i));
            const float y = static_cast<float>(offset + 5 * std::sin(0.01 * i + 0.3) + 0.5 * noise_at(i + 7919));
            char line[96];
            std::snprintf(line, sizeof line, "%d\t%.9g\t%.9g\t1\n", 2 * i, static_cast<double>(x),
                          static_cast<double>(y));
            text += line;
            a.push_back(x);
            b.push_back(y);
        }
        write_file(path("rec.tsv"), text);
        const Result run = tavix({"corr", "rec.tsv", "--a", "a", "--b", "b"});
        ASSERT_EQ(run.status, 0) << run.err;
        long double ma = 0, mb = 0, aa = 0, bb = 0, ab = 0;
        for (std::size_t i = 0; i < a.size(); ++i) ma += a[i] / a.size(), mb += b[i] / b.size();
        for (std::size_t i = 0; i < a.size(); ++i)
            aa += (a[i] - ma) * (a[i] - ma), bb += (b[i] - mb) * (b[i] - mb), ab += (a[i] - ma) * (b[i] - mb);
        char exact[32];
        std::snprintf(exact, sizeof exact, "%.4f", static_cast<double>(ab / std::sqrt(aa * bb)));
        const float r = TextTable::parse(run.out).number("r", 0);
        if (offset == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_NEAR(r, std::strtod(exact, nullptr), 1e-3);
        } else {
            EXPECT_NE(run.err.find("from the routine's float sums lies"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(std::string("from r formed in double, ") + exact + ": "), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("removing the mean first"), std::string::npos) << run.err;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Tool, Numbers, ::testing::Values(
    //        name                    first  interval unit samples  Hz  ampl.  offset phase noise gaps noise alone
    Generated{"Milliseconds",           0,     2,     "ms", 1501,   1,  5,     0.5,   0.3,  0.05, 0,   false},
    Generated{"GapsOf1To20Samples",     0,     2,     "ms", 2501,   1,  5,     0.5,   0.3,  0.05, 20,  false},
    Generated{"OffsetBeyondAmplitude",  0,     2,     "ms", 1501,   1,  5,     12,    0.3,  0.05, 0,   false},
    Generated{"NoiseAlone",             0,     2,     "ms", 1501,   1,  0,     0.5,   0,    1,    0,   true},
    Generated{"MillisecondsFrom2e7",    2e7,   1,     "ms", 3001,   1,  5,     0.5,   0.3,  0.05, 5,   false},
    Generated{"SecondsFrom3600",        3600,  0.001, "s",  3001,   1,  5,     0.5,   0.3,  0.05, 5,   false},
    Generated{"SecondsFrom1_7e9",       1.7e9, 0.002, "s",  1501,   1,  5,     0.5,   0.3,  0.05, 5,   false},
    Generated{"Microseconds",           5e9,   2000,  "us", 1501,   1,  5,     0.5,   0.3,  0.05, 5,   false},
    Generated{"SecondsOverTenMinutes",  0,     0.002, "s",  300001, 1,  5,     0.5,   0.3,  0.05, 5,   false}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

}  // namespace
