#include "host/reading/open_for_reading.h"

namespace tavix::host {

// No file of a Windows file system is a FIFO.
std::FILE* open_for_reading(const std::string& path, double) { return std::fopen(path.c_str(), "rb"); }

}  // namespace tavix::host
