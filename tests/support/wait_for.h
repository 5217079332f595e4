#pragma once

// Waiting for a condition that another process or thread brings about: polls it until it holds
// or the patience is used up. Give generous patience; the condition ends the wait as soon as it
// holds, so a fast machine does not pay for a slow one.

#include <chrono>
#include <thread>

namespace ostiv::test {

// True as soon as `condition()` holds; false when it still does not after `patience` (it is
// asked once more at the end, so a condition that became true during the last pause counts).
// `interval` is the pause between two polls; zero polls without pausing.
template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::milliseconds patience,
             std::chrono::milliseconds interval = std::chrono::milliseconds(20))
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        if (interval.count() > 0)
            std::this_thread::sleep_for(interval);
    }
    return static_cast<bool>(condition());
}

} // namespace ostiv::test
