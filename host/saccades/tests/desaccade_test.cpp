/*
 * Tests the marking of saccades and the use of the marks on a recording of 40 samples, 1 ms apart,
 * valid and of one trial unless a case changes it. Positions stay 0 throughout, since the saccades
 * are given by hand and not detected. Each table case changes a fresh fixture, marks it and
 * compares the indices of the marked samples with a list.
 */
#include <gtest/gtest.h>

#include <functional>

#include "host/saccades/desaccade.h"

namespace tavix::host {
namespace {

struct Fixture {
    // `y = x` copies the 40 zeros, which works because x is declared, and so initialised, before
    // y.
    std::vector<double> x = std::vector<double>(40, 0.0), y = x, time;
    std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(40, 1);
    std::vector<std::int32_t> trial = std::vector<std::int32_t>(40, 1);
    double secondsPerStamp = 1e-3;
    Fixture() {
        for (int i = 0; i < 40; ++i) time.push_back(i);  // 1 ms a sample
    }
    GazeSamples samples() const { return {x, y, time, secondsPerStamp, mask, trial}; }
};

Saccade from_to(std::size_t onset, std::size_t offset) {
    Saccade s;
    s.onset = onset;
    s.offset = offset;
    return s;
}

struct Case {
    const char* name;
    std::vector<Saccade> saccades;
    double marginMs;
    std::function<void(Fixture&)> make;
    std::vector<std::size_t> marked;
};

// Both ends are included: from(0, 39, from(7, 32)) is 0 to 6 and 33 to 39.
std::vector<std::size_t> from(std::size_t first, std::size_t last, std::vector<std::size_t> without = {}) {
    std::vector<std::size_t> n;
    for (std::size_t i = first; i <= last; ++i)
        if (std::find(without.begin(), without.end(), i) == without.end()) n.push_back(i);
    return n;
}

TEST(Desaccade, MarksEachSaccadeWidenedByTheMarginInTime) {
    const auto none = [](Fixture&) {};
    // For the saccade at 10 to 14 ms a margin of 2.5 reaches from 7.5 to 16.5 ms, so samples 8 to
    // 16 are marked. Margins that meet, 7 to 17 and 17 to 25, give one unbroken run.
    const Case cases[] = {
        {"3 ms either side", {from_to(10, 14)}, 3, none, from(7, 17)},
        {"no margin", {from_to(10, 14)}, 0, none, from(10, 14)},
        {"a margin between stamps", {from_to(10, 14)}, 2.5, none, from(8, 16)},
        {"stamps in microseconds",
         {from_to(10, 14)},
         3,
         [](Fixture& f) {
             // Samples are now 1000 stamps apart, so 3 ms has to count as 3000 stamps to give the
             // same marks as the first case.
             for (double& t : f.time) t = 5e9 + 1000 * t;
             f.secondsPerStamp = 1e-6;
         },
         from(7, 17)},
        {"samples invalid already are not counted, and passed over",
         {from_to(10, 14)},
         3,
         [](Fixture& f) { f.mask[8] = f.mask[12] = 0; },
         from(7, 17, {8, 12})},
        {"a trial boundary ends the margin",
         {from_to(10, 14)},
         3,
         [](Fixture& f) { std::fill(f.trial.begin() + 16, f.trial.end(), 2); },
         from(7, 15)},
        {"margins that meet", {from_to(10, 14), from_to(20, 22)}, 3, none, from(7, 25)},
        {"at the ends of the recording", {from_to(0, 1), from_to(38, 39)}, 5, none, from(0, 39, from(7, 32))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.make(f);
        const std::vector<std::uint8_t> marks = saccade_marks(f.samples(), c.saccades, c.marginMs);
        std::vector<std::size_t> marked;
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i]) marked.push_back(i);
        EXPECT_EQ(marked, c.marked);
    }
}

TEST(Desaccade, TakesMarkedSamplesOutAndCountsThemPerRange) {
    Fixture f;
    f.mask[8] = 0;
    const std::vector<Saccade> saccades = {from_to(10, 14)};
    const std::vector<std::uint8_t> marks = saccade_marks(f.samples(), saccades, 3);
    EXPECT_EQ(count_marked(marks, 0, 12), 5u);  // 7, 9, 10, 11, 12
    // Both ends count: samples 12 to 17, with 12 counted in the range above as well.
    EXPECT_EQ(count_marked(marks, 12, 39), 6u);
    EXPECT_EQ(count_marked(marks, 18, 39), 0u);
    std::vector<std::uint8_t> mask(40, 1);
    take_out(mask, marks);
    // Sample 8 was invalid already and so is not marked; take_out leaves its byte in this fresh
    // mask at 1.
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(mask[i], marks[i] ? 0 : 1) << i;
    EXPECT_THROW(saccade_marks(f.samples(), saccades, -1), std::invalid_argument);
    EXPECT_THROW(saccade_marks(f.samples(), std::vector<Saccade>{from_to(30, 40)}, 3), std::invalid_argument);
}

}  // namespace
}  // namespace tavix::host
