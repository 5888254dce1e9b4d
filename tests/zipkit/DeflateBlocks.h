#pragma once

#include <QByteArray>

#include <vector>

namespace testsupport {

// The BTYPE of each block while the blocks are stored ones (a compressed block cannot be skipped
// without decoding it, so the walk ends there). `whole` tells whether the final block was reached
// exactly at the end of the stream.
inline std::vector<int> LeadingBlockTypes(const QByteArray& stream, bool* whole)
{
    std::vector<int> types;
    *whole = false;
    qsizetype at = 0;
    while (at < stream.size()) {
        const auto header = quint8(stream[at]);
        const int type = (header >> 1) & 3;
        types.push_back(type);
        if (type != 0 || at + 5 > stream.size())
            break;
        const auto* p = reinterpret_cast<const unsigned char*>(stream.constData() + at + 1);
        const unsigned len = p[0] | unsigned(p[1]) << 8;
        const unsigned nlen = p[2] | unsigned(p[3]) << 8;
        if ((len ^ 0xFFFF) != nlen)
            break;
        at += 5 + qsizetype(len);
        if (header & 1) {
            *whole = at == stream.size();
            break;
        }
    }
    return types;
}

} // namespace testsupport
