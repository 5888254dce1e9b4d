#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>

namespace recovery {

// A canonical Huffman code of deflate (up to 15 bits, at most 288 symbols), decoded from a
// least-significant-bit-first stream: codes of up to 9 bits through one table look-up, longer
// ones bit by bit.
class HuffmanTable {
public:
    static constexpr int kMaxBits = 15;
    static constexpr int kFastBits = 9;

    // Builds the code from a length per symbol (0: unused). False for an over-subscribed set and
    // for an incomplete one, except the single one-bit code deflate allows.
    bool Build(const quint8* lengths, int count);

    // The symbol whose code starts the 32 bits `bits` (the next stream bit is bit 0), and its
    // length in `length`; -1 when no code matches.
    int Decode(quint32 bits, int& length) const;

private:
    struct Fast {
        qint16 symbol = -1;
        quint8 length = 0;
    };
    std::array<Fast, 1u << kFastBits> m_fast {};
    std::array<quint16, kMaxBits + 1> m_count {};
    std::array<quint16, 288> m_symbols {};
};

} // namespace recovery
