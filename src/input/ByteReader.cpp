/*
 * Clips each read to the file's length, hands it to the subclass's ReadSome, and goes on in
 * sector-sized attempts when that fails part way. Stretches that still fail go through
 * NoteUnreadable into a mutable list, which TouchesUnreadable searches later, so its answer covers
 * only what earlier reads ran into. The zero-fill flag decides whether a failed stretch becomes
 * zeros or ends the read.
 */
#include "input/ByteReader.h"

#include "input/RecoveryLog.h"
#include "input/SystemError.h"

#include <algorithm>
#include <cstring>

namespace recovery {

namespace {
    // Past this many separate ranges, a new one is merged into the last so memory stays bounded.
    constexpr std::size_t kMaxRangesKept = 4096;
}

std::size_t ByteReader::ReadAt(quint64 offset, void* out, std::size_t size) const
{
    const quint64 length = Length();
    if (offset >= length || size == 0)
        return 0;
    size = std::size_t(std::min<quint64>(size, length - offset));
    auto* bytes = static_cast<unsigned char*>(out);
    int error = 0;
    const std::size_t got = ReadSome(offset, bytes, size, &error);
    if (got >= size || error == 0)
        return got;
    if (m_readError == 0)
        m_readError = error;

    // Sector by sector from where the read failed: keep every sector that can be read.
    const quint64 end = offset + size;
    quint64 pos = offset + got;
    while (pos < end) {
        // The first step only reaches the next sector boundary: from pos 1000 it reads 24 bytes to
        // 1024, then whole sectors of 512.
        const quint64 sectorEnd = std::min((pos / kSectorSize + 1) * kSectorSize, end);
        const std::size_t want = std::size_t(sectorEnd - pos);
        int sectorError = 0;
        const std::size_t n = ReadSome(pos, bytes + (pos - offset), want, &sectorError);
        if (n == want) {
            pos = sectorEnd;
            continue;
        }
        if (sectorError == 0)
            return std::size_t(pos + n - offset); // the file ended
        const quint64 badBegin = pos + n;
        NoteUnreadable(badBegin, sectorEnd);
        if (!m_zeroFill)
            return std::size_t(badBegin - offset);
        // The n bytes read before the fault are kept; zeros cover only the rest of the sector.
        std::memset(bytes + (badBegin - offset), 0, std::size_t(sectorEnd - badBegin));
        pos = sectorEnd;
    }
    return size;
}

void ByteReader::NoteUnreadable(quint64 begin, quint64 end) const
{
    qCDebug(lcRecovery) << "unreadable bytes" << begin << "to" << end;
    for (Range& r : m_unreadable) {
        if (begin <= r.end && end >= r.begin) {
            r.begin = std::min(r.begin, begin);
            r.end = std::max(r.end, end);
            return;
        }
    }
    if (m_unreadable.size() < kMaxRangesKept) {
        m_unreadable.push_back({ begin, end });
        return;
    }
    // At the limit the last range stretches to span the new one, so readable bytes in between
    // count as unreadable too.
    Range& last = m_unreadable.back();
    last.begin = std::min(last.begin, begin);
    last.end = std::max(last.end, end);
}

bool ByteReader::TouchesUnreadable(quint64 offset, quint64 length) const
{
    // A length of 0 is tested as one byte, so an empty span inside a range still counts.
    const quint64 end = offset + std::max<quint64>(length, 1);
    return std::any_of(
        m_unreadable.begin(), m_unreadable.end(), [&](const Range& r) { return r.begin < end && r.end > offset; });
}

QString ByteReader::ReadErrorText() const
{
    return m_readError == 0 ? QString() : SystemErrorText(m_readError);
}

} // namespace recovery
