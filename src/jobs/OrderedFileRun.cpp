#include "jobs/OrderedFileRun.h"

#include "jobs/FileRowsBuffer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace jobs {

// The files taken and not yet released, from the front of the list on. Guarded by the run's view
// lock.
struct OrderedFileRun::Window {
    int next = 0; // the next file to take
    int front = 0; // the first file not released
    std::deque<std::unique_ptr<FileRowsBuffer>> buffers; // files front .. next - 1
    std::deque<bool> done;
    std::condition_variable_any released;
};

OrderedFileRun::OrderedFileRun(ViewOperations& view, int workers, int filesAhead)
    : m_view(view)
    , m_workers(std::max(1, workers))
    , m_filesAhead(std::max(m_workers, filesAhead > 0 ? filesAhead : m_workers * kFilesAheadPerWorker))
{
}

int OrderedFileRun::AvailableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int OrderedFileRun::Run(int count, std::stop_token stop, const FileStep& step)
{
    Window window;
    {
        std::vector<std::jthread> helpers;
        const int extra = std::min(m_workers, count) - 1;
        for (int w = 0; w < extra; ++w)
            helpers.emplace_back([this, &window, count, stop, &step] { Work(window, count, stop, step); });
        Work(window, count, stop, step);
    }
    return window.next;
}

void OrderedFileRun::Work(Window& w, int count, std::stop_token stop, const FileStep& step)
{
    std::unique_lock lock(m_viewLock);
    for (;;) {
        // Never more files held than allowed: a long file at the front then holds the others back
        // rather than letting their rows pile up.
        w.released.wait(lock, stop, [&] { return w.next >= count || w.next < w.front + m_filesAhead; });
        if (stop.stop_requested() || w.next >= count)
            return;
        const int index = w.next++;
        w.buffers.push_back(std::make_unique<FileRowsBuffer>(m_view, m_viewLock, index == w.front));
        w.done.push_back(false);
        FileRowsBuffer& buffer = *w.buffers.back();
        lock.unlock();
        step(index, buffer);
        lock.lock();
        w.done[std::size_t(index - w.front)] = true;
        // Release every finished file at the front; the first one still running goes live.
        while (!w.done.empty() && w.done.front()) {
            w.buffers.pop_front();
            w.done.pop_front();
            ++w.front;
            if (!w.buffers.empty())
                w.buffers.front()->Release();
        }
        w.released.notify_all();
    }
}

} // namespace jobs
