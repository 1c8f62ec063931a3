#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "host/input_error.h"
#include "host/reading/open_for_reading.h"
#include "host/text/format.h"

namespace tavix::host {

namespace {

std::mutex givenUpLock;
std::set<std::string> givenUp;  // FIFOs no writer opened in time

[[noreturn]] void no_writer(const std::string& path, double writerWait) {
    throw InputError(path + ": no writer opened the FIFO within " + format_double(writerWait) + " s");
}

// Waits for a writer of the FIFO `fd` (open without blocking): a read gives
// 0 while there is none, and bytes or EAGAIN (none yet) once there is one;
// a writer that came and went without writing leaves an empty stream
// (POLLHUP).  The byte read, if any, goes to `first`.  False on a failure
// (errno says it).
bool wait_for_writer(int fd, const std::string& path, double writerWait, int& first) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(writerWait);
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(fd, &byte, 1);
        if (n > 0) first = byte;
        if (n > 0 || (n < 0 && errno == EAGAIN)) return true;
        if (n < 0 && errno != EINTR) return false;
        pollfd hangUp{fd, POLLIN, 0};
        if (poll(&hangUp, 1, 0) > 0 && (hangUp.revents & POLLHUP)) return true;
        if (std::chrono::steady_clock::now() >= end) {
            const std::lock_guard<std::mutex> hold(givenUpLock);
            givenUp.insert(path);
            no_writer(path, writerWait);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::FILE* open_for_reading(const std::string& path, double writerWait) {
    {
        const std::lock_guard<std::mutex> hold(givenUpLock);
        if (givenUp.count(path)) no_writer(path, writerWait);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat s;
    struct statfs on;
    int first = -1;
    // An anonymous pipe (/dev/stdin, <(...)) never waits for its writer, as
    // a FIFO of a file system does.
    const bool fifo = fstat(fd, &s) == 0 && S_ISFIFO(s.st_mode) && fstatfs(fd, &on) == 0 &&
                      static_cast<unsigned long>(on.f_type) != PIPEFS_MAGIC;
    bool opened = false;
    try {
        opened = !fifo || wait_for_writer(fd, path, writerWait, first);
    } catch (...) {
        close(fd);
        throw;
    }
    std::FILE* file = opened && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    if (first >= 0) std::ungetc(first, file);
    return file;
}

}  // namespace tavix::host
