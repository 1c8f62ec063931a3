/*
 * Runs numbered pieces of work over a pool of threads, each thread taking the next free number
 * from a shared counter until none is left. The caller waits for the pool, and failures surface
 * only after the last piece has ended. Meanwhile a further thread may draw a progress line on a
 * terminal. A run started inside a worker stays on that one thread, so nesting doesn't multiply
 * the threads.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "terminal.h"

namespace tavix::tool {

namespace {

thread_local bool insideRun = false;

// The progress line, drawn from its own thread once a second has passed.
class Progress {
public:
    Progress(int total, std::string what, std::string unit)
        : total_(total), what_(std::move(what)), unit_(std::move(unit)) {
        if (total > 1 && stderr_is_terminal()) thread_ = std::thread([this] { draw(); });
    }
    ~Progress() {
        {
            // Set under the lock, or the flag could change between draw()'s test of it and its
            // sleep, and the wake-up would be missed.
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void done_one() { ++done_; }

private:
    void draw() {
        const auto start = std::chrono::steady_clock::now();
        std::size_t width = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        // False after each 200 ms without an end, true once finished_ is set.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return finished_; })) {
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
            const std::string line =
                what_ + ": " + std::to_string(done_.load()) + " of " + std::to_string(total_) + " " + unit_;
            width = std::max(width, line.size());
            std::fprintf(stderr, "\r%s", line.c_str());
            std::fflush(stderr);
        }
        if (width) std::fprintf(stderr, "\r%s\r", std::string(width, ' ').c_str());
    }

    const int total_;
    const std::string what_, unit_;
    std::atomic<int> done_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace

void run_parallel(int count, const std::function<void(int)>& work, const std::string& what, const std::string& unit) {
    if (count <= 0) return;
    if (count == 1) return work(0);  // a single piece leaves the cores to any run inside it
    // One slot per piece, so the workers write to different elements and need no lock.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    Progress progress(count, what, unit);
    std::atomic<int> next{0};
    const auto worker = [&] {
        insideRun = true;
        for (int i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                failures[static_cast<std::size_t>(i)] = std::current_exception();
            }
            progress.done_one();
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int threads = insideRun ? 1 : static_cast<int>(std::min<unsigned>(cores, static_cast<unsigned>(count)));
    if (threads <= 1) {
        // This thread is the caller's own, so its flag is put back afterwards; pool threads end
        // with theirs.
        const bool outer = insideRun;
        worker();
        insideRun = outer;
    } else {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
    }
    // The failure of the lowest-numbered piece is the one thrown; later ones are dropped.
    for (const std::exception_ptr& e : failures)
        if (e) std::rethrow_exception(e);
}

}  // namespace tavix::tool
