// What every fuzz target shares: arrays allocated to exactly the elements a
// routine may touch, with guard bytes on both sides; the caller's
// floating-point state; and the driver that runs each case twice.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define TAVIX_FUZZ_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define TAVIX_FUZZ_ASAN 1
#endif
#if defined(TAVIX_FUZZ_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

#include "frame/fp_control.h"
#include "fuzz_input.h"

namespace tavix::fuzz {

// A broken rule is a crash, so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "==tavix-fuzz== %s\n", what);
    std::abort();
}
inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Equal bit for bit (a NaN equals itself).
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// An array whose elements lo .. hi (inclusive, any signed 32-bit indices) are
// the only ones that exist: base()[i] is valid exactly for lo <= i <= hi, and
// lo > hi names an empty array.  Guard bytes lie directly before element lo
// and after element hi.  Under AddressSanitizer the guards are poisoned, so
// any read or write of them is reported at once; after the call check()
// verifies that they still hold their pattern.
template <class T>
class Guarded {
public:
    static constexpr std::size_t kGuard = 64;

    Guarded(std::int64_t lo, std::int64_t hi, const std::vector<T>& values) : lo_(lo) {
        count_ = hi >= lo ? static_cast<std::size_t>(hi - lo + 1) : 0;
        require(values.size() >= count_, "harness: too few initial values");
        const std::size_t bytes = count_ * sizeof(T);
        raw_ = static_cast<unsigned char*>(std::malloc(kGuard + bytes + kGuard));
        require(raw_ != nullptr, "harness: out of memory");
        for (std::size_t i = 0; i < kGuard; ++i) {
            raw_[i] = pattern(i);
            raw_[kGuard + bytes + i] = pattern(kGuard + i);
        }
        if (count_ > 0) std::memcpy(raw_ + kGuard, values.data(), bytes);
#if defined(TAVIX_FUZZ_ASAN)
        ASAN_POISON_MEMORY_REGION(raw_, kGuard);
        ASAN_POISON_MEMORY_REGION(raw_ + kGuard + bytes, kGuard);
#endif
    }
    Guarded(std::int64_t lo, std::int64_t hi, std::vector<T>&& values) : Guarded(lo, hi, values) {}
    // A single scalar of its own.
    explicit Guarded(T value) : Guarded(0, 0, std::vector<T>{value}) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    ~Guarded() {
        unpoison();
        std::free(raw_);
    }

    // The pointer a caller passes: element i lives at base() + i.  Formed in
    // integer arithmetic, since for lo > 0 it points before the allocation.
    T* base() const {
        return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(raw_ + kGuard) -
                                    static_cast<std::uintptr_t>(lo_) * sizeof(T));
    }
    T* first() const { return reinterpret_cast<T*>(raw_ + kGuard); }
    std::size_t size() const { return count_; }
    T& operator[](std::int64_t i) const { return first()[i - lo_]; }

    void check(const char* name) {
        unpoison();
        const std::size_t bytes = count_ * sizeof(T);
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (raw_[i] != pattern(i) || raw_[kGuard + bytes + i] != pattern(kGuard + i)) {
                std::fprintf(stderr, "==tavix-fuzz== guard bytes of %s changed\n", name);
                std::abort();
            }
        }
    }

    std::vector<T> values() const { return std::vector<T>(first(), first() + count_); }

private:
    static unsigned char pattern(std::size_t i) { return static_cast<unsigned char>(0xA5 ^ (i * 37)); }
    void unpoison() {
#if defined(TAVIX_FUZZ_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(raw_, kGuard + count_ * sizeof(T) + kGuard);
#endif
    }

    std::int64_t lo_;
    std::size_t count_ = 0;
    unsigned char* raw_ = nullptr;
};

// --- Floating-point state ------------------------------------------------------

// The caller's control words.  The routines must hand back exactly these,
// with no exception flag of theirs left behind and the x87 stack empty.
struct FpState {
    std::uint16_t x87Control;
    std::uint32_t mxcsr;

    // What this process runs with: 64-bit x87 precision, round to nearest,
    // everything masked.
    static FpState standard() { return {0x037F, 0x1F80}; }

    // A caller's state from one of the fuzzer's inputs: x87 precision 24, 53
    // or 64 bits, any rounding, any exception masks; SSE with any rounding,
    // flush-to-zero and denormals-are-zero on or off, any masks.
    static FpState from(FuzzInput& in) {
        const std::uint8_t a = in.byte(), b = in.byte(), c = in.byte();
        const std::uint16_t precision = (a & 3) == 1 ? 2 : (a & 3);  // 1 is reserved
        const std::uint16_t x87Masks = (a & 4) ? 0x3F : (b & 0x3F);
        const std::uint16_t control =
            static_cast<std::uint16_t>(0x0040 | x87Masks | (precision << 8) | (((a >> 3) & 3) << 10));
        const std::uint32_t sseMasks = (a & 0x20) ? 0x1F80 : (static_cast<std::uint32_t>(c & 0x3F) << 7);
        const std::uint32_t mxcsr = sseMasks | (static_cast<std::uint32_t>((c >> 6) & 3) << 13) |
                                    ((a & 0x40) ? 0x8000u : 0u) | ((a & 0x80) ? 0x0040u : 0u);
        return {control, mxcsr};
    }
};

// Puts `state` in place with no exception flag raised.
inline void load_fp_state(const FpState& state) {
    __asm__ volatile("fnclex" : : : "memory");
    __asm__ volatile("fldcw %0" : : "m"(state.x87Control) : "memory");
    __asm__ volatile("ldmxcsr %0" : : "m"(state.mxcsr) : "memory");
}

// Runs `call` with the caller's state `state` and checks afterwards that the
// control words are unchanged, that no exception flag was left raised and
// that the x87 stack is empty; then puts the process's own state back.
template <class Call>
void call_with_fp_state(const FpState& state, Call&& call) {
    load_fp_state(state);
    call();
    tavix::X87Environment environment;
    std::uint32_t mxcsr;
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr) : : "memory");
    load_fp_state(FpState::standard());
    require(environment.control == state.x87Control, "x87 control word changed by the call");
    require((environment.status & 0x00FF) == 0, "x87 exception flags left raised by the call");
    require(environment.tags == 0xFFFF, "x87 register stack not empty after the call");
    require(mxcsr == state.mxcsr, "MXCSR changed by the call (control or flags)");
}

// --- Running a case ---------------------------------------------------------------

// What a run produced, byte by byte, for comparing two runs.
class Outcome {
public:
    template <class T>
    void add(const std::vector<T>& values) {
        const auto* p = reinterpret_cast<const unsigned char*>(values.data());
        bytes_.insert(bytes_.end(), p, p + values.size() * sizeof(T));
    }
    template <class T>
    void add(const T& value) {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof(T));
    }
    // Set when the run's result depends on the clock (a fit that ran out of
    // time): such runs are not compared.
    bool timed = false;
    bool operator==(const Outcome& other) const { return bytes_ == other.bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Decodes one case, runs it once with the process's standard floating-point
// state and once with a caller's state taken from the input, and requires the
// two runs to agree bit for bit: the routines set the model's state
// themselves, whatever the caller had.
template <class Case, class Decode, class Run>
int run_case(const std::uint8_t* data, std::size_t size, Decode&& decode, Run&& run) {
    FuzzInput in(data, size);
    const FpState caller = FpState::from(in);
    const Case c = decode(in);
    const Outcome standard = run(c, FpState::standard());
    const Outcome other = run(c, caller);
    if (!standard.timed && !other.timed)
        require(standard == other, "results differ under another caller floating-point state");
    return 0;
}

}  // namespace tavix::fuzz
