/*
 * Hands folders from the owner thread to one worker thread through a queue. Queue() starts the
 * worker with the first folder, and Run() takes folders from the front until a stop is requested.
 * One mutex guards the queue and flags, and one condition variable wakes both the worker and
 * callers waiting for idle.
 */
#include "jobs/BackgroundDeleter.h"

#include "jobs/JobsLog.h"
#include "workfolder/WorkFolders.h"

namespace jobs {

BackgroundDeleter::BackgroundDeleter()
    : m_delete([](const QString& folder, std::stop_token stop) { recovery::RemoveWorkTree(folder, stop); })
{
}

BackgroundDeleter::~BackgroundDeleter()
{
    // Usually the program is closing: its window is gone, and a small tree is worth finishing.
    WaitUntilIdle(std::chrono::seconds(1));
    {
        std::lock_guard lock(m_mutex);
        // A callback that Run() has already copied still finishes, since join() waits for it; no
        // other starts after this.
        m_onIdle = nullptr;
    }
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void BackgroundDeleter::Delete(const QString& folder)
{
    const QString aside = recovery::MoveAside(folder);
    if (aside.isEmpty()) {
        recovery::RemoveWorkTree(folder);
        return;
    }
    Queue(aside);
}

void BackgroundDeleter::DeleteMovedAside(const QStringList& folders)
{
    for (const QString& folder : folders)
        Queue(folder);
}

void BackgroundDeleter::Queue(const QString& folder)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(folder);
        if (!m_thread.joinable())
            m_thread = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
    }
    m_changed.notify_all();
}

bool BackgroundDeleter::Busy() const
{
    std::lock_guard lock(m_mutex);
    return m_working || !m_queue.empty();
}

bool BackgroundDeleter::WaitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // Idle once the idle callback has run too, so that its effects are there when this returns.
    auto idle = [this] { return !m_working && m_queue.empty() && !m_callingBack; };
    // wait_for() adds the limit to the current time, which would overflow for the largest
    // duration.
    if (limit == std::chrono::milliseconds::max()) {
        m_changed.wait(lock, idle);
        return true;
    }
    return m_changed.wait_for(lock, limit, idle);
}

void BackgroundDeleter::SetIdleCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_onIdle = std::move(callback);
}

void BackgroundDeleter::SetDeleteFunction(DeleteFunction function)
{
    std::lock_guard lock(m_mutex);
    m_delete = std::move(function);
}

void BackgroundDeleter::Run(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_changed.wait(lock, stop, [this] { return !m_queue.empty(); }))
            return; // stopped
        const QString folder = m_queue.front();
        m_queue.pop_front();
        m_working = true;
        // Copied under the lock, as SetDeleteFunction() may replace it while the deletion runs
        // unlocked.
        const DeleteFunction remove = m_delete;
        lock.unlock();
        qCDebug(lcJobs) << "deleting" << folder;
        remove(folder, stop);
        lock.lock();
        m_working = false;
        const bool idle = m_queue.empty();
        const std::function<void()> onIdle = idle ? m_onIdle : nullptr;
        m_changed.notify_all();
        if (onIdle) {
            // Set before the lock is released, so a waiter woken by the notify above still finds
            // the deleter not idle. The callback must not call WaitUntilIdle() without a limit: it
            // would wait for its own end.
            m_callingBack = true;
            lock.unlock();
            onIdle();
            lock.lock();
            m_callingBack = false;
            m_changed.notify_all();
        }
        // The wait above returns true for a non-empty queue even after a stop, so this check
        // leaves the remaining folders aside.
        if (stop.stop_requested())
            return;
    }
}

} // namespace jobs
