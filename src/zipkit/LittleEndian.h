#pragma once

#include <cstdint>

namespace zipkit {

// Little-endian readers for ZIP header fields. Each reads its bytes one by one, so `p` needs no
// alignment and the result does not depend on the host byte order. The caller guarantees that
// 2, 4 or 8 bytes are readable at `p`.
constexpr std::uint16_t Le16(const unsigned char* p)
{
    return std::uint16_t(std::uint16_t(p[0]) | std::uint16_t(p[1]) << 8);
}

constexpr std::uint32_t Le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr std::uint64_t Le64(const unsigned char* p)
{
    return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32;
}

} // namespace zipkit
