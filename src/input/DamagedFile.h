#pragma once

#include "input/ByteReader.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace recovery {

// A damaged archive opened for reading only. Used by one thread at a time.
class DamagedFile : public ByteReader {
public:
    DamagedFile() = default;
    ~DamagedFile() override;
    DamagedFile(const DamagedFile&) = delete;
    DamagedFile& operator=(const DamagedFile&) = delete;

    // Returns false and keeps the system's text for the error when the file cannot be opened
    // (a folder cannot be opened either).
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    quint64 Length() const override { return m_length; }
    const QString& ErrorText() const { return m_errorText; }
    int ErrorCode() const { return m_errorCode; }

protected:
    std::size_t ReadSome(quint64 offset, void* out, std::size_t size, int* error) const override;

private:
    int m_fd = -1;
    quint64 m_length = 0;
    QString m_errorText;
    int m_errorCode = 0;
};

} // namespace recovery
