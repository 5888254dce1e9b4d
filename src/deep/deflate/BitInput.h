#pragma once

#include <QtGlobal>

namespace recovery {

// Random access to the bits of a deflate stream, least significant bit of each byte first.
class BitInput {
public:
    BitInput(const unsigned char* data, quint64 size)
        : m_data(data)
        , m_size(size)
    {
    }

    quint64 Bits() const { return m_size * 8; }
    quint64 Bytes() const { return m_size; }
    quint8 ByteAt(quint64 offset) const { return m_data[offset]; }

    // The 32 bits that start at `bit` (the first of them in bit 0); zeros past the end.
    quint32 Peek(quint64 bit) const
    {
        const quint64 byte = bit >> 3;
        quint64 v = 0;
        for (quint64 k = 0; k < 5 && byte + k < m_size; ++k)
            v |= quint64(m_data[byte + k]) << (8 * k);
        return quint32(v >> (bit & 7));
    }

private:
    const unsigned char* m_data;
    quint64 m_size;
};

} // namespace recovery
