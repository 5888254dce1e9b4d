#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdio>
#include <vector>

namespace zipkit {

// A file opened through the C library, so that every failure leaves the system's error number
// here instead of in errno. Reads are unbuffered (callers read large chunks). Writes are held in a
// buffer of our own until Flush(), and seeks within it do not send them: an archive writer that
// goes back to fill in a header it wrote moments ago costs no system call. So a write error may
// first show at a later Write(), Flush(), Seek(SEEK_END), Size() or Close(). One thread; closes itself when destroyed.
// What the system says about an open file, asked once.
struct FileFacts {
    qint64 size = -1;
    QDateTime modified;
    QDateTime accessed;
    QDateTime created; // its birth where the file system keeps it, else its last status change
};

class NativeFile {
public:
    enum class Mode {
        Read, // existing file, read-only
        Create, // created or truncated, write-only
    };

    NativeFile() = default;
    ~NativeFile();
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    bool Open(const QString& path, Mode mode);
    // Writes through a duplicate of the open descriptor `descriptor`, from its current position;
    // the caller keeps its own descriptor (and with it the file and any lock on it).
    bool AdoptDuplicate(int descriptor);
    bool IsOpen() const { return m_file != nullptr; }

    // Up to `size` bytes; fewer at the end of the file or on an error (then Error() is set).
    std::size_t Read(void* data, std::size_t size);
    // One read of the system (a file's end shows as fewer bytes, and a regular file gives fewer
    // only at its end): up to `size` bytes, 0 at the end or on an error (then Error() is set).
    std::size_t ReadOnce(void* data, std::size_t size);
    bool Write(const void* data, std::size_t size);
    bool Seek(qint64 offset, int origin); // origin: SEEK_SET, SEEK_CUR or SEEK_END
    qint64 Tell(); // -1 on failure
    qint64 Size(); // -1 on failure; the position is kept
    // Size and times of the open file in one system call; false on failure (Error() says why).
    bool Facts(FileFacts& facts);
    // Sends the bytes held back to the system; false when that failed (Error() says why).
    bool Flush();
    bool Close(); // flushes; false when the flush or the close failed

    // The system's error number of the first failure, 0 when nothing failed.
    int Error() const { return m_error; }

private:
    bool Fail();
    bool StartWriting();
    bool WriteAt(qint64 offset, const void* data, std::size_t size);
    bool FlushPending();

    std::FILE* m_file = nullptr;
    int m_error = 0;
    bool m_writing = false; // opened for writing: the members below are in use
    std::vector<char> m_pending; // bytes not yet written, for the file from m_pendingAt on
    qint64 m_pendingAt = 0;
    qint64 m_cursor = 0; // where the next write goes
    qint64 m_filePosition = -1; // the descriptor's position, when known
};

} // namespace zipkit
