// The version tavix is built as (the project's, given by the build).
#pragma once

namespace tavix::tool {

#ifdef TAVIX_VERSION
inline constexpr const char* kVersion = TAVIX_VERSION;
#else
inline constexpr const char* kVersion = "unknown";
#endif

}  // namespace tavix::tool
