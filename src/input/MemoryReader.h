#pragma once

#include "input/ByteReader.h"

#include <QByteArrayView>

namespace recovery {

// A damaged archive held in memory; the bytes must outlive the reader.
class MemoryReader : public ByteReader {
public:
    explicit MemoryReader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    quint64 Length() const override { return quint64(m_bytes.size()); }

protected:
    std::size_t ReadSome(quint64 offset, void* out, std::size_t size, int* error) const override;

private:
    QByteArrayView m_bytes;
};

} // namespace recovery
