#pragma once

#include <functional>
#include <mutex>
#include <stop_token>

namespace jobs {

class ViewOperations;

// Runs one step per file of a job on a pool of workers and shows what the steps write as one
// worker would: file by file in the list's order. Each file is taken by one worker, in the list's
// order; its step writes to a FileRowsBuffer that is held back until the files before it are
// done, so the file at the front writes straight to the view while later files wait in memory.
// At most `workers` files are being worked on, and at most `filesAhead` taken and not yet released
// (by default kFilesAheadPerWorker per worker), which bounds the rows held back: a long file at the
// front lets the others go on with the short ones behind it, up to that bound. A stop request ends
// the taking of files; the files already taken are finished and released.
// Run() on the job thread; the steps run on it and on workers - 1 threads of its own.
class OrderedFileRun {
public:
    using FileStep = std::function<void(int index, ViewOperations& fileView)>;

    // A finished file holds back a few rows of text, some KiB.
    static constexpr int kFilesAheadPerWorker = 64;

    OrderedFileRun(ViewOperations& view, int workers, int filesAhead = 0);

    // Runs `step` for the files 0 to count - 1 and returns when every file taken has been released
    // to the view: the first index not taken (count when none was left out by a stop).
    int Run(int count, std::stop_token stop, const FileStep& step);

    // The cores this process may run on (at least 1): the default number of workers.
    static int AvailableCores();

private:
    struct Window;
    void Work(Window& window, int count, std::stop_token stop, const FileStep& step);

    ViewOperations& m_view;
    const int m_workers;
    const int m_filesAhead;
    std::mutex m_viewLock; // every call to the view, and the state of the buffers
};

} // namespace jobs
