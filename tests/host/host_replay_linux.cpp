// Replays the shared vectors against the built ELF library, as a host
// program loads and calls it.
//
//   host_replay libTavix_Lib.so tavix_vectors.txt [--avx512=disabled]
//
// First the export table: every routine of export_table.h resolves under its
// plain name and not under its decorated one, and every Linux extension
// resolves.  Then every case is called through the routine's type from the
// table on fenced copies of its buffers, twice: on the host's own
// floating-point state, and on a hostile one (x87 at 53-bit precision with
// every exception unmasked, MXCSR with flush-to-zero, denormals-are-zero and
// every exception unmasked).  Every output must agree bit for bit, nothing
// outside the named elements may change, the caller's control words must
// come back as it set them with no exception flag raised and the x87 stack
// empty, and the notices (one line each on standard error) must be the
// case's, in order.  With --avx512=disabled the C library must report
// AVX-512 unusable (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,...), so that
// the library runs its scalar code.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/c_library_avx512_linux.h"
#include "frame/fp_control.h"
#include "host/replay_check.h"
#include "support/fp_state.h"

using tavix::replay::Case;
using tavix::replay::CaseMemory;
using tavix::replay::Differences;

namespace {

struct CallerState {
    bool own;  // true: the thread's state as it is
    std::uint16_t x87Control;
    std::uint32_t mxcsr;
};
constexpr CallerState kOwn{true, 0, 0};
// 53-bit precision, round to nearest, every x87 exception unmasked; MXCSR
// with flush-to-zero and denormals-are-zero, and its exceptions unmasked too.
constexpr CallerState kHostile{false, 0x0240, 0x8040};

// What the caller's state was around one call.
struct Observed {
    std::uint16_t x87ControlIn;
    std::uint32_t mxcsrIn;
    tavix::testing::StateAfter after;
};

const Case* currentCase = nullptr;  // for the report of a trap

void report_trap(int) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, "FAILED: floating-point exception trapped in %s %s\n",
                                currentCase ? currentCase->routine.c_str() : "the host",
                                currentCase ? currentCase->name.c_str() : "");
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text, n > 0 ? static_cast<std::size_t>(n) : 0);
    _exit(3);
}

// The library's notices go to standard error; during a call it is a memory
// file, read back afterwards.
class NoticeCapture {
public:
    NoticeCapture() : file_(memfd_create("tavix-notices", 0)), saved_(dup(STDERR_FILENO)) {}
    bool ready() const { return file_ >= 0 && saved_ >= 0; }
    void begin() {
        [[maybe_unused]] const int truncated = ftruncate(file_, 0);
        lseek(file_, 0, SEEK_SET);
        dup2(file_, STDERR_FILENO);
    }
    std::string end() {
        dup2(saved_, STDERR_FILENO);
        std::string text;
        char chunk[512];
        lseek(file_, 0, SEEK_SET);
        for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

private:
    int file_, saved_;
};

struct Replayer {
    void* library;
    NoticeCapture& notices;

    std::string replay(const Case& c, const CallerState& state) const {
        const tavix::vectors::Caller& caller = tavix::vectors::callers().at(c.routine);
        void* address = dlsym(library, c.routine.c_str());
        CaseMemory memory(c, 64);
        Observed seen{};
        const tavix::vectors::CallWrapper wrap = [&](const std::function<void()>& call) {
            seen.x87ControlIn = state.own ? tavix::testing::x87_control() : state.x87Control;
            seen.mxcsrIn = state.own ? tavix::testing::mxcsr() : state.mxcsr;
            seen.after = tavix::testing::run_under_fp_state(seen.x87ControlIn, seen.mxcsrIn, call);
        };
        currentCase = &c;
        notices.begin();
        const tavix::vectors::CallResult result = caller.call(address, memory, wrap);
        const std::string noticeText = notices.end();
        currentCase = nullptr;

        Differences out;
        const tavix::X87Environment& x87 = seen.after.x87;
        if (x87.control != seen.x87ControlIn || seen.after.mxcsr != seen.mxcsrIn)
            out.add("caller state 0x%04X/0x%08X came back 0x%04X/0x%08X", seen.x87ControlIn,
                    static_cast<unsigned>(seen.mxcsrIn), x87.control, static_cast<unsigned>(seen.after.mxcsr));
        if ((x87.status & 0x3F) != 0) out.add("x87 exception flags 0x%02X left raised", x87.status & 0x3F);
        if (x87.tags != 0xFFFF) out.add("x87 registers in use after the call (tags 0x%04X)", x87.tags);
        tavix::replay::compare_outputs(c, memory, result, out);
        std::string expectedNotices;
        for (const auto& n : c.notices) expectedNotices += n.caption + ": " + n.text + "\n";
        if (noticeText != expectedNotices) out.add_text("notices differ; observed: " + noticeText);
        return out.text();
    }
};

// Every export under its plain name and not under its decorated one; every
// Linux extension under its plain name.
int check_export_names(void* library) {
    int failed = 0;
    for (const tavix::exports::Row& row : tavix::exports::kRows) {
        const std::string decorated = std::string(row.name) + "@" + std::to_string(row.argumentBytes);
        if (!dlsym(library, row.name)) std::printf("FAILED: %s does not resolve\n", row.name), ++failed;
        if (dlsym(library, decorated.c_str())) std::printf("FAILED: %s resolves\n", decorated.c_str()), ++failed;
    }
    for (const char* name : tavix::exports::kLinuxExtensions)
        if (name && !dlsym(library, name)) std::printf("FAILED: %s does not resolve\n", name), ++failed;
    return failed;
}

// The replay asked for can be had: the library asks the C library, whose
// answer only the environment the replay was started in can change.
bool system_reports(tavix::replay::Avx512 wanted) {
    const bool usable = tavix::platform::c_library_reports_avx512();
    std::printf("AVX-512 %s by the system\n", usable ? "reported usable" : "not reported usable");
    if (wanted == tavix::replay::Avx512::Disabled && usable) {
        std::printf(
            "FAILED: --avx512=disabled, but the system reports AVX-512 usable "
            "(GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F masks it)\n");
        return false;
    }
    if (wanted == tavix::replay::Avx512::Used) {
        std::printf("FAILED: --avx512=used cannot be set here: the library runs what the system reports\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Case> cases;
    tavix::replay::Avx512 avx512;
    if (!tavix::replay::start(argc, argv, cases, avx512)) return 2;
    if (!system_reports(avx512)) return 1;
    signal(SIGFPE, report_trap);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("host_replay: cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    int failed = check_export_names(library);
    if (!tavix::replay::cases_cover_the_table(cases)) ++failed;
    if (failed) return 1;
    NoticeCapture notices;
    if (!notices.ready()) {
        std::printf("host_replay: cannot capture standard error\n");
        return 1;
    }
    const Replayer replayer{library, notices};

    tavix::replay::Tally plain, hostile;
    for (const Case& c : cases) plain.record(c, replayer.replay(c, kOwn), "plain");
    plain.print("plain, on the host's own floating-point state");
    for (const Case& c : cases) hostile.record(c, replayer.replay(c, kHostile), "hostile");
    hostile.print("hostile: x87 53-bit and unmasked, MXCSR FTZ+DAZ and unmasked");

    failed += plain.failed + hostile.failed;
    std::printf("host_replay: %zu cases x 2 replays, %d failed\n", cases.size(), failed);
    return failed == 0 ? 0 : 1;
}
