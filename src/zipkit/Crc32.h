#pragma once

#include <QtGlobal>

#include <cstddef>

namespace zipkit {

// The CRC-32 of ZIP entries over `size` bytes, continuing from `crc` (0 to start): libdeflate's,
// several times zlib's speed, where the build has it; zlib's otherwise.
quint32 Crc32(const void* data, std::size_t size, quint32 crc = 0);

} // namespace zipkit
