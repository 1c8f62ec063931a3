// Calling an export on the memory and arguments of a shared-vector case, the
// routine's type taken from the export table: the generator records what a
// call does, the Linux host replays it against the built library.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "exports.h"
#include "vectors/vector_format.h"

namespace tavix::vectors {

// The call's memory: every buffer as the routine sees it, each with `fence`
// elements of a known pattern on either side that the call must leave alone
// (0 for none, so that a write past a buffer is out of bounds and the
// sanitizers catch it).
class CaseMemory {
public:
    static constexpr std::uint32_t kFenceWord = 0x7FA5A5A5;  // a NaN no routine makes
    static constexpr std::uint8_t kFenceByte = 0xA5;

    CaseMemory(const Case& c, std::size_t fence) : c_(c), fence_(fence) {
        for (const Buffer& b : c.buffers) {
            if (b.bytes) {
                bytes_.emplace_back(b.before.size() + 2 * fence, kFenceByte);
                for (std::size_t i = 0; i < b.before.size(); ++i)
                    bytes_.back()[fence + i] = static_cast<std::uint8_t>(b.before[i]);
                floats_.emplace_back();
            } else {
                // Copied as bytes, so that no signalling NaN passes through
                // a floating-point register on the way.
                std::vector<std::uint32_t> words(b.before.size() + 2 * fence, kFenceWord);
                std::copy(b.before.begin(), b.before.end(), words.begin() + static_cast<std::ptrdiff_t>(fence));
                floats_.emplace_back(words.size());
                std::memcpy(floats_.back().data(), words.data(), words.size() * sizeof(float));
                bytes_.emplace_back();
            }
        }
    }

    // Argument `index` of the case as the parameter type the routine takes.
    template <class Parameter>
    Parameter argument(std::size_t index) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<Parameter>>;
        if constexpr (std::is_same_v<Parameter, std::int32_t>) {
            return static_cast<std::int32_t>(at(index, Argument::Integer).value);
        } else if constexpr (std::is_same_v<Parameter, float>) {
            return std::bit_cast<float>(at(index, Argument::FloatBits).value);
        } else if constexpr (std::is_pointer_v<Parameter> && std::is_same_v<Pointee, float>) {
            const Argument& a = at(index, Argument::Pointer);
            if (c_.buffers[a.buffer].bytes) fatal("a float pointer into a byte buffer");
            return floats_[a.buffer].data() + fence_ + a.element;
        } else {
            static_assert(std::is_pointer_v<Parameter> && std::is_same_v<Pointee, std::uint8_t>,
                          "a parameter type the vectors cannot carry");
            const Argument& a = at(index, Argument::Pointer);
            if (!c_.buffers[a.buffer].bytes) fatal("a byte pointer into a float buffer");
            return bytes_[a.buffer].data() + fence_ + a.element;
        }
    }

    // Argument `index` as the 32-bit word a 32-bit caller pushes.
    std::uint32_t word(std::size_t index) {
        if (index >= c_.arguments.size()) fatal("wrong arguments");
        const Argument& a = c_.arguments[index];
        if (a.kind != Argument::Pointer) return a.value;
        const void* address = c_.buffers[a.buffer].bytes ? static_cast<const void*>(argument<std::uint8_t*>(index))
                                                          : static_cast<const void*>(argument<float*>(index));
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
    }

    // The elements of buffer k now, as the vectors write them.
    std::vector<std::uint32_t> contents(std::size_t k) const {
        std::vector<std::uint32_t> now;
        if (c_.buffers[k].bytes)
            now.assign(bytes_[k].begin() + fence_, bytes_[k].end() - fence_);
        else
            for (std::size_t i = fence_; i + fence_ < floats_[k].size(); ++i) now.push_back(float_bits(k, i));
        return now;
    }

    // Whether the fences around buffer k still hold their pattern.
    bool fence_intact(std::size_t k) const {
        const std::size_t n = c_.buffers[k].bytes ? bytes_[k].size() : floats_[k].size();
        for (std::size_t i = 0; i < fence_; ++i)
            for (std::size_t at : {i, n - 1 - i})
                if (c_.buffers[k].bytes ? bytes_[k][at] != kFenceByte : float_bits(k, at) != kFenceWord)
                    return false;
        return true;
    }

    std::size_t argument_count() const { return c_.arguments.size(); }

    [[noreturn]] void fatal(const char* what) const {
        std::fprintf(stderr, "case %s %s: %s\n", c_.routine.c_str(), c_.name.c_str(), what);
        std::exit(2);
    }

private:
    std::uint32_t float_bits(std::size_t k, std::size_t i) const {
        std::uint32_t bits;
        std::memcpy(&bits, &floats_[k][i], sizeof bits);
        return bits;
    }
    const Argument& at(std::size_t index, Argument::Kind kind) const {
        if (index >= c_.arguments.size() || c_.arguments[index].kind != kind) fatal("wrong arguments");
        return c_.arguments[index];
    }

    const Case& c_;
    std::size_t fence_;
    std::vector<std::vector<float>> floats_;
    std::vector<std::vector<std::uint8_t>> bytes_;
};

// What a call returned, as the vectors write it.
struct CallResult {
    char kind = 'n';  // 'n' none, 'i' signed 32-bit integer, 'f' float bits
    std::uint32_t value = 0;
};

// Runs the prepared call; a replay wraps it in the caller's state it tests.
using CallWrapper = std::function<void(const std::function<void()>& call)>;

inline void plain_call(const std::function<void()>& call) { call(); }

template <class Result, class... Parameters, std::size_t... Index>
CallResult call_with_indices(Result(TAVIX_EXPORT_CALL* routine)(Parameters...), CaseMemory& memory,
                      const CallWrapper& wrap, std::index_sequence<Index...>) {
    if (memory.argument_count() != sizeof...(Parameters)) memory.fatal("not the routine's number of arguments");
    // Every argument is ready before the wrapper sets the caller's state.
    std::tuple<Parameters...> arguments{memory.template argument<Parameters>(Index)...};
    CallResult out;
    if constexpr (std::is_void_v<Result>) {
        wrap([&] { std::apply(routine, arguments); });
    } else {
        Result value{};
        wrap([&] { value = std::apply(routine, arguments); });
        if constexpr (std::is_same_v<Result, float>) {
            out = {'f', std::bit_cast<std::uint32_t>(value)};
        } else {
            static_assert(std::is_same_v<Result, std::int32_t>, "a result type the vectors cannot carry");
            out = {'i', static_cast<std::uint32_t>(value)};
        }
    }
    return out;
}

template <class Result, class... Parameters>
CallResult call_typed(Result(TAVIX_EXPORT_CALL* routine)(Parameters...), CaseMemory& memory,
                      const CallWrapper& wrap) {
    return call_with_indices(routine, memory, wrap, std::index_sequence_for<Parameters...>{});
}

// One export: its row, and how to call it at `address` on a case's memory.
struct Caller {
    exports::Row row;
    CallResult (*call)(void* address, CaseMemory& memory, const CallWrapper& wrap);
};

// Every export of the table, by name.
inline const std::map<std::string, Caller>& callers() {
    static const std::map<std::string, Caller> table = {
#define TAVIX_EXPORT(name, ordinal, bytes, result, parameters)                                               \
    {#name,                                                                                                   \
     {{#name, ordinal, bytes}, [](void* address, CaseMemory& memory, const CallWrapper& wrap) {               \
          const auto routine = reinterpret_cast<decltype(&::name)>(address);                                 \
          return call_typed(routine, memory, wrap);                                                           \
      }}},
#define TAVIX_EXTENSION(name, platform, result, parameters)
#include "export_table.h"
#undef TAVIX_EXPORT
#undef TAVIX_EXTENSION
    };
    return table;
}

}  // namespace tavix::vectors
