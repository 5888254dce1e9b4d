#pragma once

#include <QString>

#include <cstddef>

namespace recovery {

// Writes a file under a unique temporary name beside its target and renames it over the target
// only on Commit(), so a failed write leaves an existing target as it was and nothing behind.
// A link at the target is replaced, not followed. One thread.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& target);
    ~AtomicFileWriter(); // discards an uncommitted file
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file exclusively; false when the target's folder does not take it.
    bool Open();
    bool Write(const char* data, std::size_t size);
    // Closes the file and renames it over the target. False (and the file discarded) on failure.
    bool Commit();
    void Discard();
    // Flushes and closes the temporary file, keeping it for a later Commit() or Discard().
    bool Finish();
    // Closes our handle but keeps the temporary name, for a writer that opens the path itself;
    // Commit() still renames and the destructor still removes it.
    void ReleaseForOtherWriter();

    const QString& TemporaryPath() const { return m_tempPath; }
    // The system's text for the first failure, empty when there was none.
    const QString& ErrorText() const { return m_errorText; }
    // The system error code of the first failure, 0 when there was none.
    int ErrorCode() const { return m_errorCode; }

private:
    void Fail(int code);

    QString m_target;
    QString m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
    int m_errorCode = 0;
    QString m_errorText;
};

} // namespace recovery
