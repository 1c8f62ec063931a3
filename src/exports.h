// The export table (export_table.h) as C++: the rows as data, and the type
// of each routine as a host calls it.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "Tavix_Lib.h"

#if defined(_WIN32)
#  define TAVIX_EXPORT_CALL __stdcall
#else
#  define TAVIX_EXPORT_CALL
#endif

namespace tavix::exports {

struct Row {
    const char* name;
    int ordinal;        // in the DLL
    int argumentBytes;  // the stdcall decoration: name@argumentBytes
};

inline constexpr Row kRows[] = {
#define TAVIX_EXPORT(name, ordinal, bytes, result, parameters) {#name, ordinal, bytes},
#define TAVIX_EXTENSION(name, platform, result, parameters)
#include "export_table.h"
#undef TAVIX_EXPORT
#undef TAVIX_EXTENSION
};
inline constexpr std::size_t kCount = std::size(kRows);

// The exports of the ELF library only, by their plain names.
inline constexpr const char* kLinuxExtensions[] = {
#define TAVIX_EXPORT(name, ordinal, bytes, result, parameters)
#define TAVIX_EXTENSION(name, platform, result, parameters) #name,
#include "export_table.h"
#undef TAVIX_EXPORT
#undef TAVIX_EXTENSION
    nullptr,  // so that the array is never empty
};

// The bytes one parameter takes on the 32-bit Windows stack.
template <class Parameter>
constexpr int stack_bytes() {
    if constexpr (std::is_pointer_v<Parameter>)
        return 4;
    else
        return static_cast<int>((sizeof(Parameter) + 3) / 4 * 4);
}

template <class Function>
struct Signature;
template <class Result, class... Parameters>
struct Signature<Result(TAVIX_EXPORT_CALL*)(Parameters...)> {
    using result = Result;
    static constexpr int argumentBytes = (0 + ... + stack_bytes<Parameters>());
};

}  // namespace tavix::exports
