/*
 * Copies bytes out of the viewed memory, cut at its end; it sets no error, so a short read means
 * the end.
 */
#include "input/MemoryReader.h"

#include <algorithm>
#include <cstring>

namespace recovery {

std::size_t MemoryReader::ReadSome(quint64 offset, void* out, std::size_t size, int*) const
{
    if (offset >= Length())
        return 0;
    const std::size_t n = std::size_t(std::min<quint64>(size, Length() - offset));
    if (n > 0)
        std::memcpy(out, m_bytes.data() + offset, n);
    return n;
}

} // namespace recovery
