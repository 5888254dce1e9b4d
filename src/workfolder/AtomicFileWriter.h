#pragma once

#include <QString>

#include <cstddef>

namespace recovery {

// Writes a file beside its target and puts it in place only on Commit(), so a failed or killed
// write leaves an existing target as it was. A link at the target is replaced, not followed.
// One thread.
//
// Where the file lives until then: with `unnamed` on Linux, an O_TMPFILE file with no name at
// all, which a crash simply frees, linked into place on Commit() (and renamed over an existing
// target, which so is replaced in one step). Otherwise, or where the file system refuses
// O_TMPFILE, a temporary named ".~ot<random>" beside the target, locked with flock() while we hold
// it: RemoveAbandonedTemporaries() later tells one left by a killed process from one in use.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& target, bool unnamed = false);
    ~AtomicFileWriter(); // discards an uncommitted file
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file; false when the target's folder does not take it.
    bool Open();
    // Creates the target itself, where no file (nor link) has its name yet: for a private folder,
    // in which nobody sees a file before it is complete and a killed run's folder goes whole.
    // Commit() then only closes it, and Discard() removes it unless Disown() was called. False
    // when the name is taken or refused: Open() is the way then.
    bool OpenInPlace();
    // The target's name went to another file meanwhile: Discard() leaves it alone.
    void Disown() { m_disowned = true; }
    // Hands the open file of an in-place writer over to the caller, who writes the rest, closes it
    // and reports a failure through Fail(); the writer counts it as closed. -1 for any other.
    int TakeDescriptor();
    // Records a failure of the writing (the first one's code is kept).
    void Fail(int code);
    bool Write(const char* data, std::size_t size);
    // A file the user keeps (a saved archive): Commit() gives it the mode of the user's new files
    // and puts its data on the disk before it takes the target's name, and the folder's entry
    // after, so that a power cut leaves the earlier file or the complete new one, never one of
    // zero length. Off for private work folders, whose files stay 0600.
    void SetDurable(bool on) { m_durable = on; }
    // Puts the file in place over the target. False (and the file discarded) on failure.
    bool Commit();
    void Discard();
    // Ends the writing (a named temporary is closed), keeping the file for Commit() or Discard().
    bool Finish();

    // The open file, for a writer of its own (the ZIP kit writes through a duplicate of it). The
    // writer must have flushed and closed its duplicate before Commit().
    int Descriptor() const { return m_fd; }
    // True when the file has no name until Commit().
    bool IsUnnamed() const { return m_unnamed; }
    // True when the file is written under the target's name (OpenInPlace()) and not yet committed.
    bool IsInPlace() const { return m_inPlace; }
    // The temporary's name; empty for an unnamed file.
    const QString& TemporaryPath() const { return m_tempPath; }
    // The system's text for the first failure, empty when there was none.
    const QString& ErrorText() const { return m_errorText; }
    // The system error code of the first failure, 0 when there was none.
    int ErrorCode() const { return m_errorCode; }

    // Removes the named temporaries in `folder` that a process of ours left when it was killed:
    // those nobody holds locked. Returns how many went.
    static int RemoveAbandonedTemporaries(const QString& folder);

private:
    bool OpenUnnamed(const QString& folder);
    bool OpenNamed(const QString& folder);
    bool LinkIntoPlace();
    bool CloseReportingErrors();
    bool SyncData();
    bool SyncFolder();

    QString m_target;
    QString m_tempPath;
    int m_fd = -1;
    int m_lockFd = -1; // a named temporary's lock, held from Open() until it is renamed or removed
    bool m_preferUnnamed = false;
    bool m_unnamed = false; // the open file is an O_TMPFILE one
    bool m_inPlace = false; // the open (or closed, uncommitted) file is the target itself
    bool m_disowned = false;
    bool m_durable = false;
    bool m_failed = false;
    int m_errorCode = 0;
    QString m_errorText;
};

} // namespace recovery
