// The calling thread's notice sink on Linux (platform_linux.cpp), for the
// library's own Linux extensions that take a thread's notices for the length
// of one call and give the host's setting back before they return.
#pragma once

#include "Tavix_Lib.h"

namespace tavix::platform {

struct NoticeSink {
    tavix_notice_sink sink;
    void* context;
};

// Sets the calling thread's sink and returns the one it replaces.
NoticeSink exchange_notice_sink(NoticeSink sink);

}  // namespace tavix::platform
