#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace recovery {

// Writes files out and closes them on a thread of its own, so that the thread that decodes the
// entries goes on with the next one meanwhile: creating, filling and closing a file is most of
// what extracting a small entry costs. The bytes queued are bounded: Submit() waits while more
// than the limit is queued. The thread starts with the first file. Submit() and Wait() belong to
// one thread, the owner's.
class FileWriteQueue {
public:
    // What became of one submitted file.
    struct Ticket {
        bool done = false;
        int error = 0; // the system error of the write or the close, 0 when both went well
    };

    explicit FileWriteQueue(std::size_t maxQueuedBytes = 8 * 1024 * 1024);
    ~FileWriteQueue(); // writes whatever is queued, then ends the thread
    FileWriteQueue(const FileWriteQueue&) = delete;
    FileWriteQueue& operator=(const FileWriteQueue&) = delete;

    // Takes over `fd`, open for writing, and `data`, which is written to it before it is closed.
    std::shared_ptr<const Ticket> Submit(int fd, std::vector<char> data);
    // Waits until the ticket's file is written and closed; returns its error, 0 when none.
    int Wait(const std::shared_ptr<const Ticket>& ticket);

private:
    struct Item {
        int fd;
        std::vector<char> data;
        std::shared_ptr<Ticket> ticket;
    };
    void Run();

    const std::size_t m_maxQueuedBytes;
    std::mutex m_mutex; // guards everything below but the thread
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_closing = false;
    // Who sleeps on m_changed: the other side wakes it only then, saving a system call per file.
    bool m_ownerWaits = false;
    bool m_writerWaits = false;
    std::jthread m_thread;
};

} // namespace recovery
