#pragma once

#include <QtGlobal>

#include <array>

namespace recovery::crcalgebra {

// CRC-32 (the reflected polynomial ZIP uses) as arithmetic modulo its polynomial: bit 31 is x^0,
// bit 0 x^31. The difference of two equally long data's CRC-32s is the CRC-32 of their difference
// without start value and final inversion, and a byte delta d at offset j of n bytes contributes
// table[d] * x^(8 (n - 1 - j)) to it. The polynomial is irreducible, so every nonzero element has
// an inverse.
constexpr quint32 kPolynomial = 0xEDB88320u;
constexpr quint32 kOne = 0x80000000u;

inline quint32 Multiply(quint32 a, quint32 b)
{
    quint32 product = 0;
    for (quint32 m = kOne; m != 0; m >>= 1) {
        if (a & m)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

inline quint32 Power(quint32 a, quint64 n)
{
    quint32 result = kOne;
    for (; n != 0; n >>= 1, a = Multiply(a, a))
        if (n & 1)
            result = Multiply(result, a);
    return result;
}

// The nonzero elements form a group of order 2^32 - 1.
inline quint32 Inverse(quint32 a)
{
    return Power(a, 0xFFFFFFFEull);
}

// x^k for k < 32.
constexpr quint32 X(int k)
{
    return kOne >> k;
}

// Times x: one step of the bitwise CRC.
constexpr quint32 TimesX(quint32 a)
{
    return (a & 1) ? (a >> 1) ^ kPolynomial : a >> 1;
}

struct Tables {
    std::array<quint32, 256> table {}; // the CRC-32 of one byte from a zero register: d * x^32
    std::array<quint8, 256> byTopByte {}; // the table index whose entry has this top byte
    Tables()
    {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = TimesX(c);
            table[i] = c;
            byTopByte[c >> 24] = quint8(i);
        }
    }
    // Times x^8: one zero byte more.
    quint32 Forward(quint32 r) const { return (r >> 8) ^ table[r & 0xFF]; }
    // Times x^-8: undoes one zero byte.
    quint32 Backward(quint32 r) const
    {
        const quint8 i = byTopByte[r >> 24];
        return ((r ^ table[i]) << 8) | i;
    }
};

inline const Tables& Crc()
{
    static const Tables tables;
    return tables;
}

} // namespace recovery::crcalgebra
