// A targeted search for fit calls whose passes run far beyond their time
// limit (the limit is tested only between passes, so one long pass overruns
// it).  It grows what makes passes long: amplitude estimates far beyond the
// samples' spread (either sign), phase estimates far from +-pi, long
// stretches, sparse validity, outliers; it keeps the longest calls found and
// mutates them further.  Each call runs in a child process, killed at a cap,
// so a pass of hours costs the search only the cap.
//
//   long_pass_search [--seconds N] [--cap S] [--seed K]
//   long_pass_search --replay "CALL"
//
// --replay runs one call as the search describes it (the text after the
// time of a line it printed) and prints its time and pass sizes.
//
// Prints every new longest call as it is found (seconds, or ">= cap"), with
// its pass sizes (grid points per pass), and the worst case at the end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Tavix_Lib.h"
#include "frame/float_scan.h"
#include "frame/fp_control.h"
#include "long_pass_calls.h"
#include "sinefit/sine_fit.h"

using namespace tavix;
using namespace tavix::sinefit;
using namespace tavix::bench;

namespace {

// What a child reports of its call.
struct Report {
    double seconds = 0;
    std::int32_t passes = 0;
    std::int64_t gridPoints[16] = {};
    double passSeconds[16] = {};
};

Report* reporting = nullptr;

bool timed_evaluate(const Stretch& stretch, const Grid& grid, Best& best) {
    const auto length = [](const Range& r) { return tavix::scan_length(r.low, r.high, r.step); };
    const std::int32_t pass = reporting->passes++;
    const auto start = std::chrono::steady_clock::now();
    const bool improved = evaluate_grid(stretch, grid, best);
    if (pass < 16) {
        reporting->gridPoints[pass] =
            length(grid.amplitude) * length(grid.phase) * (grid.fitOffset ? length(grid.offset) : 1);
        reporting->passSeconds[pass] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return improved;
}

// Runs the call in a child, killed after `cap` seconds; a killed call
// reports the cap as its time and no passes.
Report run(const Candidate& c, double cap) {
    int channel[2];
    if (pipe(channel) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The notices of a search are no news.
        tavix_set_notice_sink([](const char*, const char*, void*) {}, nullptr);
        const Recording r = make_recording(c);
        Report report;
        reporting = &report;
        float amplitude = c.amplitude, phase = c.phase, offset = c.fitOffset ? 0.0f : -1000.0f;
        float acceptance = c.acceptance;
        const float limit = 0.01f;
        const FitCall call{r.samples.data(), 0,           c.samples - 1, &amplitude, &phase, &offset,
                           r.mask.data(),    &acceptance, &limit};
        const auto start = std::chrono::steady_clock::now();
        {
            ModelFpScope fp;
            if (c.twoCos)
                fit_sine_2cos_cycle(call, timed_evaluate, SettledPasses::Skip);
            else
                fit_sine_cycle(call, timed_evaluate);
        }
        report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        [[maybe_unused]] const ssize_t written = write(channel[1], &report, sizeof report);
        _exit(0);
    }
    close(channel[1]);
    Report report;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > cap) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            report.seconds = cap;
            close(channel[0]);
            return report;
        }
        usleep(2000);
    }
    if (read(channel[0], &report, sizeof report) != static_cast<ssize_t>(sizeof report)) report.seconds = -1;
    close(channel[0]);
    return report;
}

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    Candidate fresh() {
        Candidate c;
        c.twoCos = chance(60);
        c.fitOffset = chance(50);
        c.samples = pick({17, 100, 500, 1668, 5000, 20001});
        c.shape = static_cast<int>(uniform(0, 4));
        c.validEvery = pick({1, 1, 2, 3, 10});
        c.amplitude = static_cast<float>(sign() * std::pow(10.0, uniform(-2, 4)));
        c.phase = static_cast<float>(sign() * std::pow(10.0, uniform(-1, 3)));
        // Now and then every fit accepted, so that no bound on the whole
        // search leaves the passes unevaluated.
        c.acceptance = pick({0.5f, 0.5f, 0.61946398f, 0.1f, 0.9f, std::numeric_limits<float>::infinity()});
        c.dataSeed = static_cast<unsigned>(random_());
        return c;
    }

    Candidate mutate(Candidate c) {
        switch (static_cast<int>(uniform(0, 9))) {
            case 0: c.amplitude = static_cast<float>(c.amplitude * uniform(1.5, 10)); break;
            case 1: c.amplitude = -c.amplitude; break;
            case 2: c.phase = static_cast<float>(c.phase * uniform(1.5, 10)); break;
            case 3: c.phase = -c.phase; break;
            case 4:
                c.samples = std::min<std::int32_t>(static_cast<std::int32_t>(c.samples * uniform(1.3, 3)), 400000);
                break;
            case 5: c.validEvery = std::max(1, c.validEvery + (chance(50) ? 1 : -1)); break;
            case 6:
                c.shape = static_cast<int>(uniform(0, 4));
                c.outlier *= uniform(1, 100);
                break;
            case 7: c.fitOffset = !c.fitOffset; break;
            default:
                c.acceptance =
                    chance(20) ? std::numeric_limits<float>::infinity() : static_cast<float>(uniform(0.05, 1.0));
                break;
        }
        c.dataSeed = static_cast<unsigned>(random_());
        return c;
    }

private:
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    bool chance(int percent) { return uniform(0, 100) < percent; }
    double sign() { return chance(50) ? 1.0 : -1.0; }
    template <class T>
    T pick(std::initializer_list<T> values) {
        return values.begin()[static_cast<std::size_t>(uniform(0, static_cast<double>(values.size())))];
    }
    std::mt19937_64 random_;
};

struct Found {
    Candidate candidate;
    Report report;
};

void print(const char* what, const Found& f, double cap) {
    if (f.report.seconds >= cap)
        std::printf("%s >= %.0f s (killed at the cap): %s\n", what, cap, f.candidate.describe().c_str());
    else
        std::printf("%s %.3f s, %d passes: %s\n", what, f.report.seconds, f.report.passes,
                    f.candidate.describe().c_str());
    for (std::int32_t p = 0; p < std::min(f.report.passes, 16); ++p)
        std::printf("    pass %d: %lld grid points, %.3f s\n", p + 1, static_cast<long long>(f.report.gridPoints[p]),
                    f.report.passSeconds[p]);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60, cap = 30;
    std::uint64_t seed = 20261226;
    const char* replay = nullptr;
    if (const char* text = std::getenv("TAVIX_SEARCH_SEED")) seed = std::strtoull(text, nullptr, 0);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--cap"))
            cap = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoull(argv[i + 1], nullptr, 0);
        else if (!std::strcmp(argv[i], "--replay"))
            replay = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--cap S] [--seed K] | --replay CALL\n", argv[0]);
            return 2;
        }
    }
    if (replay) {
        Found f{};
        if (!parse(replay, f.candidate)) {
            std::fprintf(stderr, "%s: not a call as the search prints one: %s\n", argv[0], replay);
            return 2;
        }
        f.report = run(f.candidate, cap);
        print("replayed:", f, cap);
        return 0;
    }
    std::printf("long-pass search: %.0f s, cap %.0f s a call, seed %llu (TAVIX_SEARCH_SEED)\n", seconds, cap,
                static_cast<unsigned long long>(seed));
    Mutator mutator(seed);
    std::vector<Found> kept;  // the longest calls, longest first
    constexpr std::size_t kKept = 12;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::int64_t calls = 0;
    std::mt19937_64 choice(seed ^ 0x9e3779b97f4a7c15ull);
    while (std::chrono::steady_clock::now() < until) {
        // A fresh candidate now and then, otherwise a mutation of a kept one
        // (the longer ones more often).
        Candidate c;
        if (kept.size() < kKept || choice() % 5 == 0) {
            c = mutator.fresh();
        } else {
            const std::size_t at = std::min<std::size_t>(choice() % kept.size(), choice() % kept.size());
            c = mutator.mutate(kept[at].candidate);
        }
        const Found f{c, run(c, cap)};
        ++calls;
        if (f.report.seconds < 0) continue;
        if (kept.empty() || f.report.seconds > kept.front().report.seconds) print("longest so far:", f, cap);
        kept.push_back(f);
        std::sort(kept.begin(), kept.end(),
                  [](const Found& a, const Found& b) { return a.report.seconds > b.report.seconds; });
        if (kept.size() > kKept) kept.pop_back();
    }
    std::printf("%lld calls; the longest kept:\n", static_cast<long long>(calls));
    for (const Found& f : kept) print("  ", f, cap);
    return 0;
}
