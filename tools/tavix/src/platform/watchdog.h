// One thread for the whole run that acts on every watched piece of work
// still running at its deadline: what a library call that runs too long is
// given up by (give_up_linux.cpp, give_up_windows.cpp).
#pragma once

#include <chrono>
#include <functional>

namespace tavix::tool {

struct Watch {
    std::chrono::steady_clock::time_point deadline;
    std::function<void()> expire;  // run once, on the watchdog's thread, when the deadline passes
    bool expired = false;
};

// Watches `w` from now until forget(w); the thread starts with the first
// watch and is never destroyed, so that it outlives every call, even at exit.
void watch(Watch& w);
void forget(Watch& w);

// The deadline `seconds` from now (at most some thirty years, within the
// clock's range).
std::chrono::steady_clock::time_point deadline_after(double seconds);

}  // namespace tavix::tool
