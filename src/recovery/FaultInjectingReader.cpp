/*
 * Passes reads to m_inner but cuts them short at the first byte of a range given to FailRange,
 * noting that range's error.
 */
#include "recovery/FaultInjectingReader.h"

#include <algorithm>

namespace recovery {

void FaultInjectingReader::FailRange(quint64 offset, quint64 length, int error)
{
    m_bad.push_back({ offset, offset + length, error });
}

std::size_t FaultInjectingReader::ReadAt(quint64 offset, void* out, std::size_t size) const
{
    // The first bad byte inside the request ends the read there.
    quint64 end = offset + size;
    int error = 0;
    for (const BadRange& bad : m_bad) {
        // end only shrinks, so the lowest bad byte wins whatever the order of m_bad.
        if (bad.begin < end && bad.end > offset) {
            const quint64 firstBad = std::max(bad.begin, offset);
            end = firstBad;
            error = bad.error;
        }
    }
    const std::size_t got = m_inner.ReadAt(offset, out, std::size_t(end - offset));
    // A shorter inner read never reached the bad byte, so its error is not noted.
    if (error != 0 && got == std::size_t(end - offset))
        NoteReadError(error);
    return got;
}

} // namespace recovery
