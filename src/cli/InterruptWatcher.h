#pragma once

#include <functional>
#include <thread>

namespace cli {

// Turns Ctrl+C into calls on a thread of its own (never inside a signal handler): the first press
// calls `onFirst` (the stop request), the second `onSecond` (abort). Construct it before any other
// thread starts, so every thread inherits the blocked signal. Stops watching when destroyed.
class InterruptWatcher {
public:
    InterruptWatcher(std::function<void()> onFirst, std::function<void()> onSecond);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

private:
    std::function<void()> m_onFirst;
    std::function<void()> m_onSecond;
    std::thread m_thread;
};

} // namespace cli
