/*
 * Moves the writing and closing of files off the thread that produces them. Submit() queues a
 * descriptor with its bytes and returns a ticket; Run(), on the worker thread, takes items in
 * order, writes them with the mutex released and fills in the ticket that Wait() reads. One
 * condition variable serves both directions, and the two waiting flags tell each side whether a
 * wake-up is needed.
 */
#include "workfolder/FileWriteQueue.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace recovery {

namespace {
    // Writes everything and closes the file; the first system error, or 0.
    int WriteAndClose(int fd, const std::vector<char>& data)
    {
        int error = 0;
        std::size_t done = 0;
        while (done < data.size()) {
#ifdef _WIN32
            const long n
                = _write(fd, data.data() + done, unsigned(std::min<std::size_t>(data.size() - done, 1u << 30)));
#else
            const long n = long(::write(fd, data.data() + done, data.size() - done));
#endif
            // Interrupted before any byte went out: done is unchanged, so the same range is tried
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A result of 0 sets no errno, so it is reported as a full disk instead of being
                // retried forever.
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            done += std::size_t(n);
        }
        // close() reports late write errors of some file systems (NFS, quotas).
#ifdef _WIN32
        const int closed = _close(fd);
#else
        const int closed = ::close(fd);
#endif
        if (closed != 0 && error == 0)
            error = errno != 0 ? errno : EIO;
        return error;
    }
}

FileWriteQueue::FileWriteQueue(std::size_t maxQueuedBytes)
    : m_maxQueuedBytes(maxQueuedBytes)
{
}

FileWriteQueue::~FileWriteQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::shared_ptr<const FileWriteQueue::Ticket> FileWriteQueue::Submit(int fd, std::vector<char> data)
{
    auto ticket = std::make_shared<Ticket>();
    {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::jthread([this] { Run(); });
        // One file larger than the limit still goes, alone.
        m_ownerWaits = true;
        // With a limit of 8 MiB, 6 MiB queued and 3 MiB arriving, this sleeps until enough is
        // written or the queue is empty.
        m_changed.wait(lock, [&] { return m_queue.empty() || m_queuedBytes + data.size() <= m_maxQueuedBytes; });
        m_ownerWaits = false;
        m_queuedBytes += data.size();
        m_queue.push_back({ fd, std::move(data), ticket });
        // Read under the lock: a writer that is not asleep checks the queue again before it waits,
        // so skipping the notify loses nothing.
        if (!m_writerWaits)
            return ticket; // busy: it takes the file when done with the one in hand
    }
    m_changed.notify_all();
    return ticket;
}

int FileWriteQueue::Wait(const std::shared_ptr<const Ticket>& ticket)
{
    std::unique_lock lock(m_mutex);
    m_ownerWaits = true;
    m_changed.wait(lock, [&] { return ticket->done; });
    m_ownerWaits = false;
    return ticket->error;
}

void FileWriteQueue::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_writerWaits = true;
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_closing; });
        m_writerWaits = false;
        if (m_queue.empty())
            return; // closing, and nothing left to write
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        const int error = WriteAndClose(item.fd, item.data);
        // Taken before the swap empties the vector; the bytes count against the limit until they
        // are written.
        const std::size_t written = item.data.size();
        std::vector<char>().swap(item.data); // freed outside the lock
        lock.lock();
        m_queuedBytes -= written;
        item.ticket->error = error;
        item.ticket->done = true;
        if (m_ownerWaits)
            m_changed.notify_all();
    }
}

} // namespace recovery
