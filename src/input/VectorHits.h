#pragma once

#include <QtGlobal>

#include <cstddef>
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

#if defined(__GNUC__) || defined(__clang__)
// The signature searches' vector loop: compares Width windows per step, each window's four bytes
// loaded as four vectors (v0 holds every window's first byte, v3 its fourth), and returns the
// first window that `hitsOf(v0, v1, v2, v3, hits)` marks in `hits`, or nullptr with `*rest` where the caller
// goes on one window at a time. Steps while `end - p >= Width + tail`. `hitsOf` is inlined into
// the caller, so it runs with the caller's instruction set (AVX2 in the AVX2 search).
template <int Width, typename HitsOf>
__attribute__((always_inline)) inline const unsigned char* FirstVectorWindow(const unsigned char* p,
    const unsigned char* end, std::ptrdiff_t tail, const HitsOf& hitsOf, const unsigned char** rest)
{
    typedef unsigned char Bytes __attribute__((vector_size(Width)));
    typedef signed char Mask __attribute__((vector_size(Width)));
    while (end - p >= Width + tail) {
        Bytes v0, v1, v2, v3;
        std::memcpy(&v0, p, Width);
        std::memcpy(&v1, p + 1, Width);
        std::memcpy(&v2, p + 2, Width);
        std::memcpy(&v3, p + 3, Width);
        Mask hits;
        hitsOf(v0, v1, v2, v3, hits); // by reference: a vector returned by value has no fixed ABI
        if (const int hit = FirstHit<Width>(hits); hit >= 0)
            return p + hit;
        p += Width;
    }
    *rest = p;
    return nullptr;
}
#endif

} // namespace recovery
