#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "Tavix_Lib.h"
#include "give_up.h"

namespace tavix::tool {

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    Clock::time_point deadline;
    int* flag;
};

// One thread for the whole run, started with the first call: it sets the
// flag of every watched call whose deadline has passed.  Never destroyed, so
// that it outlives every call, even at exit.
class Watchdog {
public:
    static Watchdog& instance() {
        static Watchdog* const one = new Watchdog;
        return *one;
    }
    void watch(Watch& w) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!started_) std::thread([this] { run(); }).detach(), started_ = true;
        watches_.push_back(&w);
        wake_.notify_one();
    }
    void forget(Watch& w) {
        const std::lock_guard<std::mutex> hold(lock_);
        watches_.remove(&w);
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            if (watches_.empty()) {
                wake_.wait(hold);
                continue;
            }
            Clock::time_point earliest = Clock::time_point::max();
            for (const Watch* w : watches_) earliest = std::min(earliest, w->deadline);
            wake_.wait_until(hold, earliest);
            const Clock::time_point now = Clock::now();
            for (Watch* w : watches_)
                if (now >= w->deadline) __atomic_store_n(w->flag, 1, __ATOMIC_RELAXED);
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::list<Watch*> watches_;
    bool started_ = false;
};

}  // namespace

bool run_within(double seconds, const std::function<void()>& call) {
    int flag = 0;
    constexpr double kLongest = 1e9;  // seconds: some thirty years, within the clock's range
    const auto allowed =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, kLongest)));
    Watch w{Clock::now() + allowed, &flag};
    Watchdog::instance().watch(w);
    tavix_set_cancel(&flag);
    call();
    tavix_set_cancel(nullptr);
    Watchdog::instance().forget(w);
    return __atomic_load_n(&flag, __ATOMIC_RELAXED) == 0;
}

}  // namespace tavix::tool
