/*
 * Shortens a read attempt to end at the first bad byte in the request, reads up to there from the
 * wrapped reader, then reports that range's error.
 */
#include "input/FaultInjectingReader.h"

#include <algorithm>

namespace recovery {

void FaultInjectingReader::FailRange(quint64 offset, quint64 length, int error)
{
    m_bad.push_back({ offset, offset + length, error });
}

std::size_t FaultInjectingReader::ReadSome(quint64 offset, void* out, std::size_t size, int* error) const
{
    // The first bad byte inside the request ends the attempt there.
    quint64 end = offset + size;
    int failure = 0;
    for (const BadRange& bad : m_bad) {
        if (bad.begin < end && bad.end > offset) {
            // With a bad range starting at 600, a read of 512 to 1024 ends at 600; one starting
            // inside the range gets nothing.
            end = std::max(bad.begin, offset);
            failure = bad.error;
        }
    }
    const std::size_t got = m_inner.ReadAt(offset, out, std::size_t(end - offset));
    if (failure != 0 && got == std::size_t(end - offset))
        *error = failure;
    return got;
}

} // namespace recovery
