// A study's manifest as the C API holds it, with what its view points into.
#pragma once

#include <string>
#include <vector>

#include "host/include/tavix_host.h"
#include "host/study/manifest.h"

struct tavix_host_manifest {
    tavix::host::Manifest manifest;
    std::vector<std::string> columns;  // host::study_columns()
    std::vector<std::vector<const char*>> groupPointers, problemPointers;
    std::vector<const char*> groupNamePointers, columnPointers;
    std::vector<tavix_host_manifest_row> rows;
    tavix_host_manifest_view view{};
};
