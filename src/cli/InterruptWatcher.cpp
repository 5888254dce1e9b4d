/*
 * Handles interrupts on a thread of its own that waits with sigwait, so the callbacks run as
 * ordinary code there, free of signal handler limits. The first signal calls one callback and each
 * later one the other.
 */
#include "cli/InterruptWatcher.h"

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace cli {

#ifndef _WIN32
namespace {
    // SIGUSR2 only wakes the watcher when it is destroyed.
    sigset_t WatchedSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGUSR2);
        return set;
    }
}

InterruptWatcher::InterruptWatcher(std::function<void()> onFirst, std::function<void()> onSecond)
    : m_onFirst(std::move(onFirst))
    , m_onSecond(std::move(onSecond))
{
    const sigset_t set = WatchedSignals();
    // Blocked before the thread starts, so it inherits the mask; sigwait needs the signals
    // blocked, or their default action could end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = std::thread([this] {
        const sigset_t watched = WatchedSignals();
        int presses = 0;
        for (;;) {
            int signal = 0;
            if (sigwait(&watched, &signal) != 0 || signal == SIGUSR2)
                return;
            if (++presses == 1)
                m_onFirst();
            else
                m_onSecond();
        }
    });
}

InterruptWatcher::~InterruptWatcher()
{
    // A blocked signal stays pending, so the wake-up is not lost while a callback is running; join
    // then waits for that callback.
    pthread_kill(m_thread.native_handle(), SIGUSR2);
    m_thread.join();
}
#else
InterruptWatcher::InterruptWatcher(std::function<void()> onFirst, std::function<void()> onSecond)
    : m_onFirst(std::move(onFirst))
    , m_onSecond(std::move(onSecond))
{
}
InterruptWatcher::~InterruptWatcher() = default;
#endif

} // namespace cli
