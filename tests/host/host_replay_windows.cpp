// Replays the shared vectors against the real Tavix_Lib.dll, as a 32-bit
// Windows host would call it.
//
//   host_replay Tavix_Lib.dll tavix_vectors.txt [--avx512=used|disabled]
//
// Every case is called through GetProcAddress under its decorated name by a
// small assembly thunk that pushes the arguments, calls, and records the
// stack pointer, the x87 control and status words, MXCSR and the x87
// register stack around the call.  Every output must agree bit for bit and
// every notice must come in order.  The notices are observed at the DLL's
// import of MessageBoxA, whose address table entry is patched with a
// recording function before the first call.  With --avx512, the DLL's
// import of IsProcessorFeaturePresent is patched too, to answer the
// question for AVX-512F as asked (a system that saves the ZMM state reports
// it; wine does not), and the DLL may ask it once at most.
//
// Three replays:
//   threads  - four threads at once, each starting with a fit (so the first
//              use of the elapsed-time clock is concurrent), then a quarter
//              of the cases each, on the thread's default floating-point
//              state;
//   plain    - every case on the main thread, in the host's own state;
//   hostile  - every case with the x87 unit at 53-bit precision and every
//              exception unmasked, and MXCSR with flush-to-zero,
//              denormals-are-zero and every exception unmasked, at each of
//              the four stack alignments;
//              after each call the caller's state must be as it set it.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "frame/cpu_features.h"
#include "host/replay_check.h"

using tavix::replay::Case;
using tavix::replay::CaseMemory;
using tavix::replay::Differences;
using tavix::vectors::Notice;

namespace {

// --- the call thunk --------------------------------------------------------------

struct CallFrame {
    void* function;            // 0
    std::uint32_t argc;        // 4
    const std::uint32_t* args;  // 8
    std::uint16_t cwIn, pad0;  // 12
    std::uint32_t mxcsrIn;     // 16
    std::uint32_t eax;         // 20
    std::uint32_t espBefore;   // 24: just before the call, the arguments pushed
    std::uint32_t espAfter;    // 28: just after it returned
    std::uint16_t cwOut;       // 32
    std::uint16_t statusOut;   // 34
    std::uint32_t mxcsrOut;    // 36
    unsigned char st0[12];     // 40: the x87 result, 80 bits, when wantFloat
    std::uint32_t wantFloat;   // 52
    std::uint16_t hostCw, pad1;  // 56
    std::uint32_t hostMxcsr;   // 60
    std::uint32_t environment[7];  // 64: fnstenv right after the call
    std::uint32_t misalign;    // 92: bytes taken off the stack before the arguments
};
static_assert(offsetof(CallFrame, cwIn) == 12 && offsetof(CallFrame, eax) == 20 &&
              offsetof(CallFrame, cwOut) == 32 && offsetof(CallFrame, mxcsrOut) == 36 &&
              offsetof(CallFrame, st0) == 40 && offsetof(CallFrame, wantFloat) == 52 &&
              offsetof(CallFrame, hostCw) == 56 && offsetof(CallFrame, hostMxcsr) == 60 &&
              offsetof(CallFrame, environment) == 64 && offsetof(CallFrame, misalign) == 92);

extern "C" void call_thunk(CallFrame* frame) __asm__("tavix_call_thunk");

// cdecl.  Saves the host's own control words, pushes the arguments right to
// left, loads the caller state of the frame, calls, records, and puts the
// host's state back.  fnstenv masks the x87 exceptions, so the result is
// popped only after it.
__asm__(R"(
    .text
    .globl tavix_call_thunk
tavix_call_thunk:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %ebx
    fnstcw 56(%ebx)
    stmxcsr 60(%ebx)
    subl 92(%ebx), %esp
    movl 4(%ebx), %ecx
    movl 8(%ebx), %esi
1:
    testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:
    fnclex
    fldcw 12(%ebx)
    ldmxcsr 16(%ebx)
    movl %esp, 24(%ebx)
    call *(%ebx)
    movl %esp, 28(%ebx)
    movl %eax, 20(%ebx)
    fnstcw 32(%ebx)
    fnstsw 34(%ebx)
    stmxcsr 36(%ebx)
    fnstenv 64(%ebx)
    cmpl $0, 52(%ebx)
    je 3f
    fstpt 40(%ebx)
3:
    fnclex
    fldcw 56(%ebx)
    ldmxcsr 60(%ebx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

// Registers in use on the x87 stack, from the tag word of fnstenv.
int x87_registers_in_use(const CallFrame& f) {
    const std::uint32_t tags = f.environment[2] & 0xFFFF;
    int used = 0;
    for (int r = 0; r < 8; ++r) used += ((tags >> (2 * r)) & 3) != 3;
    return used;
}

std::uint16_t current_x87_control() {
    std::uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
std::uint32_t current_mxcsr() {
    std::uint32_t m;
    __asm__ volatile("stmxcsr %0" : "=m"(m));
    return m;
}

// The thunk's own check: a callee that removes its arguments and one that
// leaves them must show the difference.
std::int32_t __stdcall removes_its_arguments(std::int32_t a, std::int32_t b, std::int32_t c) { return a + b + c; }
std::int32_t __cdecl leaves_its_arguments(std::int32_t a, std::int32_t b, std::int32_t c) { return a + b + c; }

bool thunk_sees_the_stack() {
    const std::uint32_t args[] = {1, 2, 3};
    CallFrame stdcallFrame{}, cdeclFrame{};
    stdcallFrame.function = reinterpret_cast<void*>(&removes_its_arguments);
    cdeclFrame.function = reinterpret_cast<void*>(&leaves_its_arguments);
    for (CallFrame* f : {&stdcallFrame, &cdeclFrame}) {
        f->argc = 3;
        f->args = args;
        f->cwIn = current_x87_control();
        f->mxcsrIn = current_mxcsr();
        call_thunk(f);
    }
    return stdcallFrame.eax == 6 && cdeclFrame.eax == 6 && stdcallFrame.espAfter - stdcallFrame.espBefore == 12 &&
           cdeclFrame.espAfter == cdeclFrame.espBefore;
}

// --- the notice box, observed at the DLL's import ------------------------------------

struct Observed {
    HWND owner;
    std::string text, caption;
    UINT type;
};

// What one replaying thread keeps, found through a Win32 TLS slot.
struct ThreadRecord {
    std::vector<Observed> notices;  // since the current case began
    const Case* current = nullptr;  // for the report of a trap
};
DWORD recordSlot = TLS_OUT_OF_INDEXES;
ThreadRecord& thread_record() { return *static_cast<ThreadRecord*>(TlsGetValue(recordSlot)); }
volatile LONG noticeCalls = 0;

int WINAPI record_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    InterlockedIncrement(&noticeCalls);
    thread_record().notices.push_back({owner, text ? text : "(null)", caption ? caption : "(null)", type});
    return IDOK;
}

// --- the system's report of AVX-512, set at the DLL's import -----------------------

BOOL avx512Reported = FALSE;
volatile LONG avx512Questions = 0;

BOOL WINAPI report_processor_feature(DWORD feature) {
    if (feature != PF_AVX512F_INSTRUCTIONS_AVAILABLE) return IsProcessorFeaturePresent(feature);
    InterlockedIncrement(&avx512Questions);
    return avx512Reported;
}

// Points the module's import of dll!function at replacement.  False when the
// module does not import it by name.
bool patch_import(HMODULE module, const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        const DWORD names = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; name->u1.AddressOfData; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection))
                return false;
            slot->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
            return true;
        }
    }
    return false;
}

// --- replaying one case -----------------------------------------------------------------

struct CallerState {
    bool own;  // true: the calling thread's state as it is
    std::uint16_t cw;
    std::uint32_t mxcsr;
};

// 53-bit precision, round to nearest, every x87 exception unmasked; MXCSR
// with flush-to-zero and denormals-are-zero, and its exceptions unmasked too.
constexpr CallerState kHostile{false, 0x0240, 0x8040};
constexpr CallerState kOwn{true, 0, 0};

struct Replayer {
    HMODULE dll;
    std::map<std::string, void*> functions;  // by undecorated name

    // Empty when the case agrees in everything; otherwise what differed.
    std::string replay(const Case& c, const CallerState& state, std::uint32_t misalign) const {
        const auto found = functions.find(c.routine);
        if (found == functions.end()) return "no such export";
        // The call's memory, one heap block per buffer, fenced on either
        // side; the arguments as the words a 32-bit caller pushes.
        CaseMemory memory(c, 64);
        std::vector<std::uint32_t> args;
        for (std::size_t i = 0; i < c.arguments.size(); ++i) args.push_back(memory.word(i));
        CallFrame f{};
        f.function = found->second;
        f.argc = static_cast<std::uint32_t>(args.size());
        f.args = args.data();
        f.cwIn = state.own ? current_x87_control() : state.cw;
        f.mxcsrIn = state.own ? current_mxcsr() : state.mxcsr;
        f.wantFloat = c.resultKind == 'f';
        f.misalign = misalign;
        ThreadRecord& record = thread_record();
        const std::vector<Observed>& observedNotices = record.notices;
        record.notices.clear();
        record.current = &c;
        call_thunk(&f);
        record.current = nullptr;

        Differences out;
        if (f.espAfter - f.espBefore != 4 * f.argc)
            out.add("the call removed %d bytes of arguments, not %u", static_cast<int>(f.espAfter - f.espBefore),
                    4 * f.argc);
        if (f.cwOut != f.cwIn || f.mxcsrOut != f.mxcsrIn)
            out.add("caller state 0x%04X/0x%08X came back 0x%04X/0x%08X", f.cwIn, static_cast<unsigned>(f.mxcsrIn),
                    f.cwOut, static_cast<unsigned>(f.mxcsrOut));
        if ((f.statusOut & 0x3F) != 0) out.add("x87 exception flags 0x%02X left raised", f.statusOut & 0x3F);
        if (x87_registers_in_use(f) != (c.resultKind == 'f' ? 1 : 0))
            out.add("%d x87 registers in use after the call", x87_registers_in_use(f));
        tavix::vectors::CallResult result{c.resultKind == 'i' ? 'i' : 'n', f.eax};
        if (c.resultKind == 'f') {
            long double wide = 0;
            std::memcpy(&wide, f.st0, 10);
            const float narrow = static_cast<float>(wide);
            result = {'f', 0};
            std::memcpy(&result.value, &narrow, sizeof result.value);
            if (wide != static_cast<long double>(narrow) && wide == wide) out.add_text("result not rounded to a float");
        } else if (c.resultKind == 'n') {
            result.value = 0;
        }
        tavix::replay::compare_outputs(c, memory, result, out);
        bool noticesAgree = observedNotices.size() == c.notices.size();
        for (std::size_t i = 0; noticesAgree && i < c.notices.size(); ++i) {
            const Observed& o = observedNotices[i];
            noticesAgree = o.owner == nullptr && o.type == MB_OK && o.text == c.notices[i].text &&
                           o.caption == c.notices[i].caption;
        }
        if (!noticesAgree) {
            std::string seen = "notices differ; observed:";
            for (const Observed& o : observedNotices) {
                char text[64];
                std::snprintf(text, sizeof text, " [owner %p, type 0x%X] ", static_cast<void*>(o.owner), o.type);
                seen += text + o.caption + " | " + o.text + ';';
            }
            if (observedNotices.empty()) seen += " none";
            out.add_text(seen);
        }
        return out.text();
    }
};

using tavix::replay::Tally;

// --- the threads ------------------------------------------------------------------

constexpr int kThreads = 4;

struct ThreadWork {
    const Replayer* replayer;
    const std::vector<Case>* cases;
    HANDLE start;
    int index;
    std::size_t firstFit;  // the case each thread begins with
    Tally tally;
};

DWORD WINAPI thread_main(LPVOID parameter) {
    auto& w = *static_cast<ThreadWork*>(parameter);
    ThreadRecord record;
    TlsSetValue(recordSlot, &record);
    WaitForSingleObject(w.start, INFINITE);
    const Case& first = (*w.cases)[w.firstFit];
    w.tally.record(first, w.replayer->replay(first, kOwn, 0), "threads");
    for (std::size_t i = w.index; i < w.cases->size(); i += kThreads)
        if (i != w.firstFit) w.tally.record((*w.cases)[i], w.replayer->replay((*w.cases)[i], kOwn, 0), "threads");
    return 0;
}

LONG WINAPI report_trap(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    if ((code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_FLT_UNDERFLOW) ||
        code == STATUS_FLOAT_MULTIPLE_FAULTS || code == STATUS_FLOAT_MULTIPLE_TRAPS) {
        const auto* record = static_cast<const ThreadRecord*>(TlsGetValue(recordSlot));
        const Case* current = record ? record->current : nullptr;
        std::printf("FAILED: floating-point exception 0x%08lX trapped in %s %s\n", static_cast<unsigned long>(code),
                    current ? current->routine.c_str() : "the host", current ? current->name.c_str() : "");
        std::fflush(stdout);
        ExitProcess(3);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Loads the DLL with its MessageBoxA (and, unless the platform's answer is
// kept, its IsProcessorFeaturePresent) patched; false once it has said why not.
bool load_dll(const char* path, tavix::replay::Avx512 avx512, Replayer& replayer) {
    replayer.dll = LoadLibraryA(path);
    if (!replayer.dll) {
        std::printf("host_replay: cannot load %s\n", path);
        return false;
    }
    if (!patch_import(replayer.dll, "USER32.dll", "MessageBoxA", reinterpret_cast<void*>(&record_message_box))) {
        std::printf("FAILED: the DLL imports no USER32.dll!MessageBoxA by name\n");
        return false;
    }
    if (avx512 == tavix::replay::Avx512::AsReported) return true;
    avx512Reported = avx512 == tavix::replay::Avx512::Used;
    if (!patch_import(replayer.dll, "KERNEL32.dll", "IsProcessorFeaturePresent",
                      reinterpret_cast<void*>(&report_processor_feature))) {
        std::printf("FAILED: the DLL imports no KERNEL32.dll!IsProcessorFeaturePresent by name\n");
        return false;
    }
    std::printf("AVX-512 reported %s: the DLL's followed sums run in %s code\n", avx512Reported ? "usable" : "unusable",
                avx512Reported && tavix::processor_offers_avx512() ? "AVX-512" : "scalar");
    return true;
}

// Every export under its decorated name and not under its plain one: the
// failures found.
int resolve_exports(Replayer& replayer) {
    int failed = 0;
    for (const tavix::exports::Row& row : tavix::exports::kRows) {
        const std::string decorated = std::string(row.name) + "@" + std::to_string(row.argumentBytes);
        void* address = reinterpret_cast<void*>(GetProcAddress(replayer.dll, decorated.c_str()));
        if (!address) std::printf("FAILED: %s does not resolve\n", decorated.c_str()), ++failed;
        if (GetProcAddress(replayer.dll, row.name)) std::printf("FAILED: %s resolves\n", row.name), ++failed;
        replayer.functions[row.name] = address;
    }
    return failed;
}

// The cases on kThreads threads at once, run first so that their fits are
// the first use of the clock.  Each thread begins with a fit of its own
// quarter: FitToSineCycle on two of them, FitToSine2CosCycle on the other
// two.  The failures found (1 where a quarter has no such fit).
int replay_on_threads(const Replayer& replayer, const std::vector<Case>& cases) {
    std::size_t firstFit[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        const std::string routine = t % 2 == 0 ? "FitToSineCycle" : "FitToSine2CosCycle";
        firstFit[t] = cases.size();
        for (std::size_t i = t; i < cases.size() && firstFit[t] == cases.size(); i += kThreads)
            if (cases[i].routine == routine) firstFit[t] = i;
        if (firstFit[t] == cases.size()) {
            std::printf("FAILED: no %s case for thread %d\n", routine.c_str(), t);
            return 1;
        }
    }
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<ThreadWork> work(kThreads);
    std::vector<HANDLE> threads;
    for (int t = 0; t < kThreads; ++t) {
        work[t] = ThreadWork{&replayer, &cases, start, t, firstFit[t], {}};
        threads.push_back(CreateThread(nullptr, 0, thread_main, &work[t], 0, nullptr));
    }
    SetEvent(start);
    WaitForMultipleObjects(kThreads, threads.data(), TRUE, INFINITE);
    Tally threaded;
    for (int t = 0; t < kThreads; ++t) {
        CloseHandle(threads[t]);
        for (const auto& [routine, n] : work[t].tally.cases) threaded.cases[routine] += n;
        threaded.failed += work[t].tally.failed;
    }
    CloseHandle(start);
    threaded.print("on four threads at once, each starting with a fit");
    return threaded.failed;
}

// The cases one after another on the host's own state, each notice through
// the patched MessageBoxA as the vectors list it: the failures found.
int replay_plain(const Replayer& replayer, const std::vector<Case>& cases) {
    const LONG noticesBefore = noticeCalls;
    Tally plain;
    std::map<std::string, int> noticeTexts;
    int expectedNotices = 0;
    for (const Case& c : cases) {
        plain.record(c, replayer.replay(c, kOwn, 0), "plain");
        for (const Notice& n : c.notices) ++noticeTexts[n.caption + " | " + n.text];
        expectedNotices += static_cast<int>(c.notices.size());
    }
    const LONG plainNotices = noticeCalls - noticesBefore;
    plain.print("plain, on the host's own floating-point state");
    std::printf("  MessageBoxA through the patched import: %ld calls, %d expected, all with no owner and MB_OK:\n",
                static_cast<long>(plainNotices), expectedNotices);
    for (const auto& [text, n] : noticeTexts) std::printf("    %4d x %s\n", n, text.c_str());
    if (plainNotices != expectedNotices || expectedNotices == 0) {
        std::printf("FAILED: notice calls do not match the vectors\n");
        return plain.failed + 1;
    }
    return plain.failed;
}

// The cases on a hostile floating-point state and every stack alignment.
int replay_hostile(const Replayer& replayer, const std::vector<Case>& cases) {
    Tally hostile;
    for (std::size_t i = 0; i < cases.size(); ++i)
        hostile.record(cases[i], replayer.replay(cases[i], kHostile, 4 * (i % 4)), "hostile");
    hostile.print("hostile: x87 53-bit and unmasked, MXCSR FTZ+DAZ and unmasked, every stack alignment");
    return hostile.failed;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Case> cases;
    tavix::replay::Avx512 avx512;
    if (!tavix::replay::start(argc, argv, cases, avx512)) return 2;
    AddVectoredExceptionHandler(1, report_trap);
    recordSlot = TlsAlloc();
    ThreadRecord mainRecord;
    TlsSetValue(recordSlot, &mainRecord);
    if (!thunk_sees_the_stack()) {
        std::printf("FAILED: the call thunk does not measure the arguments a callee removes\n");
        return 1;
    }
    Replayer replayer{nullptr, {}};
    if (!load_dll(argv[1], avx512, replayer)) return 1;
    int failed = resolve_exports(replayer);
    if (!tavix::replay::cases_cover_the_table(cases)) ++failed;
    if (failed) return 1;

    failed += replay_on_threads(replayer, cases);
    failed += replay_plain(replayer, cases);
    failed += replay_hostile(replayer, cases);
    if (avx512 != tavix::replay::Avx512::AsReported) {
        // Asked on the first pass that follows its sums over many samples, if any.
        std::printf("  IsProcessorFeaturePresent(AVX-512F) through the patched import: %ld calls\n",
                    static_cast<long>(avx512Questions));
        if (avx512Questions > 1) std::printf("FAILED: asked more than once\n"), ++failed;
    }
    std::printf("host_replay: %zu cases x 3 replays, %d failed\n", cases.size(), failed);
    return failed == 0 ? 0 : 1;
}
