// What both host replays check after each call of a shared-vector case, and
// their tally.  The platform parts (loading the library, the call and the
// caller's floating-point state around it, observing the notices) are in
// host_replay_linux.cpp and host_replay_windows.cpp.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "exports.h"
#include "vectors/case_call.h"

namespace tavix::replay {

using vectors::Case;
using vectors::CaseMemory;
using vectors::CallResult;

// Collects what differed, "; "-separated; empty when nothing did.
class Differences {
public:
    template <class... Values>
    void add(const char* format, Values... values) {
        char text[200];
        std::snprintf(text, sizeof text, format, values...);
        add_text(text);
    }
    void add_text(const std::string& what) {
        if (!text_.empty()) text_ += "; ";
        text_ += what;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The result, every buffer and the fences around them against the case.
inline void compare_outputs(const Case& c, const CaseMemory& memory, const CallResult& result, Differences& out) {
    if (result.kind != c.resultKind) {
        out.add("result kind %c, expected %c", result.kind, c.resultKind);
    } else if (c.resultKind == 'i' && result.value != c.result) {
        out.add("result %d, expected %d", static_cast<int>(result.value), static_cast<int>(c.result));
    } else if (c.resultKind == 'f' && result.value != c.result) {
        out.add("result 0x%08X, expected 0x%08X", static_cast<unsigned>(result.value), static_cast<unsigned>(c.result));
    }
    for (std::size_t k = 0; k < c.buffers.size(); ++k) {
        const auto& expected = c.buffers[k].after.empty() ? c.buffers[k].before : c.buffers[k].after;
        const std::vector<std::uint32_t> got = memory.contents(k);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (got[i] != expected[i]) {
                out.add("buffer %u element %u: 0x%08X, expected 0x%08X", static_cast<unsigned>(k),
                        static_cast<unsigned>(i), static_cast<unsigned>(got[i]), static_cast<unsigned>(expected[i]));
                break;
            }
        }
        if (!memory.fence_intact(k))
            out.add("buffer %u: written outside its %u elements", static_cast<unsigned>(k),
                    static_cast<unsigned>(expected.size()));
    }
}

// Every case names an export of the table with its number of arguments, and
// every export has cases.
inline bool cases_cover_the_table(const std::vector<Case>& cases) {
    std::map<std::string, int> seen;
    bool ok = true;
    for (const Case& c : cases) {
        const auto caller = vectors::callers().find(c.routine);
        const bool known = caller != vectors::callers().end() &&
                           4 * c.arguments.size() == static_cast<std::size_t>(caller->second.row.argumentBytes);
        if (!known && seen[c.routine] == 0) std::printf("FAILED: %s is no export of that arity\n", c.routine.c_str());
        ok = ok && known;
        ++seen[c.routine];
    }
    for (const exports::Row& row : exports::kRows) {
        if (seen.count(row.name) == 0) {
            std::printf("FAILED: the vectors hold no case of %s\n", row.name);
            ok = false;
        }
    }
    return ok;
}

struct Tally {
    std::map<std::string, int> cases;  // per routine
    int failed = 0;

    void record(const Case& c, const std::string& why, const char* replay) {
        ++cases[c.routine];
        if (why.empty()) return;
        if (++failed <= 20)
            std::printf("FAILED (%s) %s %s: %s\n", replay, c.routine.c_str(), c.name.c_str(), why.c_str());
    }
    void print(const char* replay) const {
        int total = 0;
        std::printf("replay %s:\n", replay);
        for (const auto& [routine, n] : cases) {
            std::printf("  %-24s %5d cases\n", routine.c_str(), n);
            total += n;
        }
        std::printf("  %d cases, %d failed\n", total, failed);
    }
};

// Reads every case of the file; false, having said why, when it cannot.
inline bool read_cases(const char* path, std::vector<Case>& cases) {
    std::ifstream file(path, std::ios::binary);
    vectors::Reader reader(file);
    if (!file || !reader.header()) {
        std::printf("host_replay: cannot read %s: %s\n", path, reader.error().c_str());
        return false;
    }
    for (Case c; reader.next(c);) cases.push_back(std::move(c));
    if (!reader.error().empty()) {
        std::printf("host_replay: %s: %s\n", path, reader.error().c_str());
        return false;
    }
    return true;
}

// Which of the library's code the replay runs: as the system reports
// AVX-512 (the default), or with the system's answer set by the replay
// (`--avx512=used`: reported usable, so that the AVX-512 code runs where
// the processor has it; `--avx512=disabled`: reported unusable, the scalar
// code).  How the answer is set is the platform's: the DLL's import of
// IsProcessorFeaturePresent on Windows; on Linux the C library's mask
// (GLIBC_TUNABLES), which the replay can only see, not set.
enum class Avx512 { AsReported, Used, Disabled };

// The command line of both replays, `host_replay LIBRARY VECTORS
// [--avx512=used|disabled]`, and the cases of VECTORS; false, having said
// why, when any of it is wrong.
inline bool start(int argc, char** argv, std::vector<Case>& cases, Avx512& avx512) {
    avx512 = Avx512::AsReported;
    if (argc == 4 && std::string(argv[3]) == "--avx512=used")
        avx512 = Avx512::Used;
    else if (argc == 4 && std::string(argv[3]) == "--avx512=disabled")
        avx512 = Avx512::Disabled;
    else if (argc != 3) {
        std::fprintf(stderr, "usage: host_replay LIBRARY VECTORS [--avx512=used|disabled]\n");
        return false;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // progress shows even if a case hangs
    return read_cases(argv[2], cases);
}

}  // namespace tavix::replay
