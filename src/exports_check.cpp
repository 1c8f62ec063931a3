// Holds the public header to the export table at compile time: every row is
// declared in Tavix_Lib.h with the row's signature and decoration, and the
// ordinals run 1, 2, ... in the order of the rows.  The .def and the version
// script are written from the same rows, so a routine missing from the
// header, or declared otherwise, stops the build here.
#include "exports.h"

namespace tavix::exports {
namespace {

#define TAVIX_EXPORT(name, ordinal, bytes, result, parameters)                                               \
    static_assert(std::is_same_v<decltype(&::name), result(TAVIX_EXPORT_CALL*) parameters>,                   \
                  "Tavix_Lib.h declares " #name " as its row in export_table.h says");                        \
    static_assert(Signature<decltype(&::name)>::argumentBytes == (bytes),                                     \
                  "the argument bytes of " #name "'s row are those of its parameters on 32-bit Windows");
#define TAVIX_EXTENSION(name, platform, result, parameters)
#include "export_table.h"
#undef TAVIX_EXPORT
#undef TAVIX_EXTENSION

constexpr bool ordinals_run_from_one() {
    for (std::size_t i = 0; i < kCount; ++i)
        if (kRows[i].ordinal != static_cast<int>(i) + 1) return false;
    return true;
}
static_assert(ordinals_run_from_one(), "the rows of export_table.h are in ordinal order, from 1 without a gap");

}  // namespace
}  // namespace tavix::exports
