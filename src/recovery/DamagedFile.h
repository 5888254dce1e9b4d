#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace recovery {

// A damaged archive opened for reading only. Positioned reads never go past the end of the file:
// a read there is short, never filled from undefined memory. Used by one thread at a time.
class DamagedFile {
public:
    DamagedFile() = default;
    ~DamagedFile();
    DamagedFile(const DamagedFile&) = delete;
    DamagedFile& operator=(const DamagedFile&) = delete;

    // Returns false and keeps the system's text for the error when the file cannot be opened
    // (a folder cannot be opened either).
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    quint64 Length() const { return m_length; }
    const QString& ErrorText() const { return m_errorText; }

    // Copies up to `size` bytes from `offset` into `out`; returns how many were read.
    std::size_t ReadAt(quint64 offset, void* out, std::size_t size) const;

private:
    int m_fd = -1;
    quint64 m_length = 0;
    QString m_errorText;
};

} // namespace recovery
