// A read request of the C API as the host library's load request.
#pragma once

#include <functional>

#include "host/include/tavix_host.h"
#include "host/recording/recording.h"

namespace tavix::host::c_api {

// The axis the request names for its target; none when it names none.
std::optional<Direction> target_axis(const tavix_host_read_request& request);

// The request, its columns (`columns`) aside; InputError for a value that
// is not usable.
LoadRequest load_request(const tavix_host_read_request& request);

// Reads the recording: the request's columns, or `columns` (with the time
// stamps required) when given; `adjust` (when given) changes the load
// request last.
Recording read(const tavix_host_read_request& request, const std::vector<std::string>* columns = nullptr,
               const std::function<void(LoadRequest&)>& adjust = {});

}  // namespace tavix::host::c_api
