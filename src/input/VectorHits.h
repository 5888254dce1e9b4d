#pragma once

#include <QtGlobal>

#include <cstring>

namespace recovery {

// The index of the first byte set in `hits`, a vector compare's result of Width bytes (each 0 or
// all ones), or -1 when none is set. Little-endian byte order.
template <int Width, typename Mask> inline int FirstHit(const Mask& hits)
{
    static_assert(sizeof(Mask) == Width && Width % 8 == 0);
    for (int part = 0; part < Width / 8; ++part) {
        quint64 bits;
        std::memcpy(&bits, reinterpret_cast<const char*>(&hits) + 8 * part, 8);
        if (bits)
            return 8 * part + __builtin_ctzll(bits) / 8;
    }
    return -1;
}

} // namespace recovery
