#pragma once

#include <cstddef>

namespace recovery {

// One file being written into an extraction target. A file that had the entry's name stays as it
// was until Commit(); where the name was free, a target may write in place, so the name can show a
// file before Commit(). Discard() (or destruction without Commit) leaves nothing behind. One thread.
class EntryOutput {
public:
    virtual ~EntryOutput() = default;

    virtual bool Write(const char* data, std::size_t size) = 0;
    // Ends writing but keeps the file pending, for a later Commit() or Discard().
    virtual bool Finish() = 0;
    // Puts the file in place under its name; false (and the file discarded) on failure.
    virtual bool Commit() = 0;
    virtual void Discard() = 0;
    // The system error code of the first failure, 0 when there was none.
    virtual int ErrorCode() const = 0;
};

} // namespace recovery
