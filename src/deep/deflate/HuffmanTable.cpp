/*
 * Turns a list of code lengths into two views of one canonical code, and decodes from them. Build
 * checks that the lengths fit together, sorts the symbols by length and then fills the look-up
 * table from that order. Decode tries the table first and falls back to the counts and sorted
 * symbols, so it needs a Build that returned true.
 */
#include "deep/deflate/HuffmanTable.h"

namespace recovery {

bool HuffmanTable::Build(const quint8* lengths, int count)
{
    m_count.fill(0);
    m_fast.fill(Fast {});
    for (int s = 0; s < count; ++s)
        ++m_count[lengths[s]];
    m_count[0] = 0;
    // Codes still free at the current length: lengths 1, 2, 2 give 2-1=1, then 2-2=0, a complete
    // set.
    int left = 1;
    int maxLength = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - m_count[len];
        if (left < 0)
            return false; // over-subscribed
        if (m_count[len] != 0)
            maxLength = len;
    }
    if (left > 0 && maxLength > 1)
        return false; // incomplete: only a single one-bit code may be
    std::array<quint16, kMaxBits + 2> offsets {};
    for (int len = 1; len <= kMaxBits; ++len)
        offsets[len + 1] = quint16(offsets[len] + m_count[len]);
    // Ascending symbols keep ties within a length in canonical order.
    for (int s = 0; s < count; ++s)
        if (lengths[s] != 0)
            m_symbols[offsets[lengths[s]]++] = quint16(s);

    // Codes of up to kFastBits bits, bit-reversed, fill every table slot they prefix.
    quint32 code = 0;
    int index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
        for (int k = 0; k < m_count[len]; ++k, ++code, ++index) {
            quint32 reversed = 0;
            for (int b = 0; b < len; ++b)
                reversed |= ((code >> b) & 1u) << (len - 1 - b);
            // Code 110 of length 3 reverses to 011 and fills slots 3, 11, 19 and so on.
            for (quint32 slot = reversed; slot < (1u << kFastBits); slot += 1u << len)
                m_fast[slot] = { qint16(m_symbols[std::size_t(index)]), quint8(len) };
        }
        code <<= 1;
    }
    return true;
}

int HuffmanTable::Decode(quint32 bits, int& length) const
{
    const Fast& f = m_fast[bits & ((1u << kFastBits) - 1)];
    if (f.symbol >= 0) {
        length = f.length;
        return f.symbol;
    }
    // Canonical decoding one bit at a time.
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        code |= int((bits >> (len - 1)) & 1u);
        const int n = m_count[len];
        // With lengths 1, 2, 2 and stream bits 1, 0: 1-0 is not below 1, then 2-2 is below 2,
        // giving sorted symbol 1.
        if (code - first < n) {
            length = len;
            return m_symbols[std::size_t(index + code - first)];
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return -1;
}

} // namespace recovery
