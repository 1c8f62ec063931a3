/*
 * Worker threads, or the calling thread alone, draw piece numbers from a shared InOrderWindow
 * until it returns -1, and report each finished piece to the window and to the progress counter.
 * An exception is stored under its piece's number rather than stopping the run, so the remaining
 * pieces are still worked on. Progress owns a separate drawing thread that sees just an atomic
 * count and a finished flag. A thread-local mark tells a nested run that the cores are already in
 * use.
 */
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/terminal.h"

namespace tavix::tool {

namespace {

// Set on a thread while it works on pieces, so that a run started from inside a piece uses one
// thread instead of multiplying threads.
thread_local bool insideRun = false;

// The progress line, drawn from its own thread once a second has passed.
class Progress {
public:
    Progress(int total, std::string what, std::string unit)
        : total_(total), what_(std::move(what)), unit_(std::move(unit)) {
        if (total > 1 && stderr_is_terminal()) thread_ = std::thread([this] { draw(); });
    }
    // The flag is set under the mutex so that the drawing thread cannot miss it between its test
    // and its wait; the join lets the line be wiped before the members go.
    ~Progress() {
        {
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
        // Redraws about five times a second; the predicate ends the wait early once finished_ is
        // set, so a short run is not held up.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return finished_; })) {
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
            const std::string line =
                what_ + ": " + std::to_string(done_.load()) + " of " + std::to_string(total_) + " " + unit_;
            // The widest line so far is remembered so that the end can blank it fully; 0 means
            // nothing was drawn and nothing needs wiping.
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

// The pieces a run hands out in order, no further than `window` ahead of the
// first piece not yet done (a window of `count` or more never waits).
class InOrderWindow {
public:
    InOrderWindow(int count, int window) : count_(count), window_(window), done_(static_cast<std::size_t>(count)) {}

    // The next piece to work on, once it is within the window; -1 when none is left.
    int take() {
        std::unique_lock lock(mutex_);
        if (next_ >= count_) return -1;
        // The number is claimed before the wait, which keeps the order. With a window of 8, piece
        // 8 waits until piece 0 is done. The frontier piece itself never waits, so its holder can
        // always move the window on.
        const int piece = next_++;
        moved_.wait(lock, [&] { return piece < frontier_ + window_; });
        return piece;
    }

    void finish(int piece) {
        std::lock_guard lock(mutex_);
        done_[static_cast<std::size_t>(piece)] = true;
        while (frontier_ < count_ && done_[static_cast<std::size_t>(frontier_)]) ++frontier_;
        // Several threads may be waiting for different pieces, so all must test again.
        moved_.notify_all();
    }

private:
    const int count_;
    const int window_;
    int next_ = 0;
    int frontier_ = 0;  // the first piece not yet done
    std::vector<bool> done_;
    std::mutex mutex_;
    std::condition_variable moved_;
};

}  // namespace

void run_parallel(int count, const std::function<void(int)>& work, const std::string& what, const std::string& unit,
                  Results results) {
    if (count <= 0) return;
    if (count == 1) return work(0);  // a single piece leaves the cores to any run inside it
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    Progress progress(count, what, unit);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int threads = insideRun ? 1 : static_cast<int>(std::min<unsigned>(cores, static_cast<unsigned>(count)));
    InOrderWindow pieces(count, results == Results::writtenInOrder ? 2 * threads : count);
    const auto worker = [&] {
        insideRun = true;
        for (int i; (i = pieces.take()) >= 0;) {
            try {
                work(i);
            } catch (...) {
                // Each piece writes its own slot, so no lock is needed, and finish below still
                // runs; without it the window would stay stuck at this piece.
                failures[static_cast<std::size_t>(i)] = std::current_exception();
            }
            pieces.finish(i);
            progress.done_one();
        }
    };
    if (threads <= 1) {
        // The calling thread outlives the run, so its mark is put back; pool threads simply end
        // with theirs set.
        const bool outer = insideRun;
        worker();
        insideRun = outer;
    } else {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
    }
    for (const std::exception_ptr& e : failures)
        if (e) std::rethrow_exception(e);
}

}  // namespace tavix::tool
