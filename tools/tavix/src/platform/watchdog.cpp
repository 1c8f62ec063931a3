/*
 * Keeps a list of pointers to the callers' Watch objects and sleeps until the earliest deadline
 * not yet acted on, or until a new watch arrives. One mutex guards the list and each listed Watch.
 * Expiry actions run with it held, so once forget returns the Watch and whatever its action
 * captured are no longer touched; an action must not call watch or forget itself.
 */
#include "platform/watchdog.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace tavix::tool {

namespace {

using Clock = std::chrono::steady_clock;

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
            Clock::time_point earliest = Clock::time_point::max();
            for (const Watch* w : watches_)
                if (!w->expired) earliest = std::min(earliest, w->deadline);
            if (earliest == Clock::time_point::max()) {
                wake_.wait(hold);
                continue;
            }
            // A newly added watch wakes this early; nothing is due then, and the loop recomputes
            // the earliest deadline.
            wake_.wait_until(hold, earliest);
            const Clock::time_point now = Clock::now();
            for (Watch* w : watches_)
                if (!w->expired && now >= w->deadline) {
                    w->expired = true;
                    w->expire();
                }
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::list<Watch*> watches_;
    bool started_ = false;
};

}  // namespace

void watch(Watch& w) { Watchdog::instance().watch(w); }
void forget(Watch& w) { Watchdog::instance().forget(w); }

Clock::time_point deadline_after(double seconds) {
    // 1e9 s is 1e18 ns, which still fits a 64-bit nanosecond count.
    constexpr double kLongest = 1e9;  // seconds
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, kLongest)));
}

}  // namespace tavix::tool
