/*
 * Checksums a buffer through one of two libraries, chosen at build time.
 */
#include "zipkit/Crc32.h"

#include <zlib.h>

#include <algorithm>

#ifdef OBRENTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zipkit {

quint32 Crc32(const void* data, std::size_t size, quint32 crc)
{
#ifdef OBRENTA_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong value = crc;
    std::size_t done = 0;
    while (done < size) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so 2.5 GiB goes in
        // three calls.
        const uInt piece = uInt(std::min<std::size_t>(size - done, 1u << 30));
        value = crc32(value, bytes + done, piece);
        done += piece;
    }
    return quint32(value);
#endif
}

} // namespace zipkit
