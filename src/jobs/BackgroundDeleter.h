#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace jobs {

// Deletes folders on a thread of its own, so that no command waits for a large tree. Delete()
// first moves the folder aside (recovery::MoveAside), so its path is free, and no command can
// reach what is being deleted, the moment Delete() returns; the tree then goes in the background,
// one folder after the other, never following a link. What is still aside when the object is
// destroyed stays there for the next start of either program to delete.
//
// The owner thread calls Delete(), DeleteMovedAside(), Busy() and WaitUntilIdle(); the idle
// callback runs on the deletion thread each time the last queued folder is gone.
class BackgroundDeleter {
public:
    using DeleteFunction = std::function<void(const QString& folder, std::stop_token stop)>;

    BackgroundDeleter();
    // Waits up to a second for the queue to run dry, then stops the deletion between two entries.
    ~BackgroundDeleter();
    BackgroundDeleter(const BackgroundDeleter&) = delete;
    BackgroundDeleter& operator=(const BackgroundDeleter&) = delete;

    // Moves `folder` aside and queues it. A folder that cannot be moved aside (the private folder
    // is gone, the rename is refused) is deleted at once on the calling thread, as before.
    void Delete(const QString& folder);
    // Queues folders that are already aside (a start-up sweep found them).
    void DeleteMovedAside(const QStringList& folders);

    // True while a folder is queued or being deleted.
    bool Busy() const;
    // Waits until nothing is queued or being deleted, at most `limit`; true when idle.
    bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

    void SetIdleCallback(std::function<void()> callback);
    // Replaces how one moved-aside folder is deleted (tests hold a deletion with it).
    void SetDeleteFunction(DeleteFunction function);

private:
    void Queue(const QString& folder);
    void Run(std::stop_token stop);

    mutable std::mutex m_mutex; // guards everything below but the thread
    std::condition_variable_any m_changed;
    std::deque<QString> m_queue;
    bool m_working = false;
    std::function<void()> m_onIdle;
    DeleteFunction m_delete;
    bool m_callingBack = false; // the idle callback is running (Busy() already says no)
    std::jthread m_thread; // started with the first folder, on the owner thread
};

} // namespace jobs
