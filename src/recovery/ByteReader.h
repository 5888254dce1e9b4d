#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace recovery {

// Random access to the bytes of a damaged archive: a file, memory (fuzzing) or a reader that
// injects faults (tests). Reads never go past Length(): a read there is short, never filled from
// undefined memory. A read that fails for another reason is short too, and the first such failure
// is kept as the reader's error. Used by one thread at a time.
class ByteReader {
public:
    virtual ~ByteReader() = default;

    virtual quint64 Length() const = 0;

    // Copies up to `size` bytes from `offset` into `out`; returns how many were read.
    virtual std::size_t ReadAt(quint64 offset, void* out, std::size_t size) const = 0;

    // The system error code of the first read that failed other than at the end (0: none).
    int ReadError() const { return m_readError; }
    QString ReadErrorText() const;

protected:
    void NoteReadError(int code) const
    {
        if (m_readError == 0)
            m_readError = code;
    }

private:
    mutable int m_readError = 0;
};

} // namespace recovery
