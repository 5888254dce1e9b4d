#include "input/BufferedWindowReader.h"

#include "input/VectorHits.h"
#include "zipkit/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace recovery {

namespace {
    const unsigned char* FindSignatureOneByOne(
        const unsigned char* p, const unsigned char* end, quint32 a, quint32 b, quint32 c)
    {
        for (; end - p >= 4; ++p) {
            const quint32 window = zipkit::Le32(p);
            if (window == a || window == b || window == c)
                return p;
        }
        return nullptr;
    }

#if (defined(__GNUC__) || defined(__clang__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define OBRENTA_VECTOR_SCAN 1
    // Compares as many windows per step as a vector register holds bytes: every window whose four
    // bytes equal `a`, `b` or `c` (which share their first two bytes) sets its byte in the mask.
    // Every window whose four bytes equal `a`, `b` or `c` (which share their first two bytes).
    struct SignatureHits {
        unsigned char a0, a1, a2, a3, b2, b3, c2, c3;
        template <typename V, typename M>
        __attribute__((always_inline)) void operator()(
            const V& v0, const V& v1, const V& v2, const V& v3, M& hits) const
        {
            hits = (v0 == a0) & (v1 == a1)
                & (((v2 == a2) & (v3 == a3)) | ((v2 == b2) & (v3 == b3)) | ((v2 == c2) & (v3 == c3)));
        }
    };

    template <int Width>
    inline const unsigned char* FindSignatureVector(
        const unsigned char* p, const unsigned char* end, quint32 a, quint32 b, quint32 c)
    {
        const auto byteOf = [](quint32 sig, int i) { return static_cast<unsigned char>(sig >> (8 * i)); };
        const SignatureHits hits { byteOf(a, 0), byteOf(a, 1), byteOf(a, 2), byteOf(a, 3), byteOf(b, 2), byteOf(b, 3),
            byteOf(c, 2), byteOf(c, 3) };
        const unsigned char* rest = p;
        if (const unsigned char* hit = FirstVectorWindow<Width>(p, end, 3, hits, &rest))
            return hit;
        return FindSignatureOneByOne(rest, end, a, b, c);
    }

#if defined(__x86_64__) || defined(__i386__)
    __attribute__((target("avx2"))) const unsigned char* FindSignatureAvx2(
        const unsigned char* p, const unsigned char* end, quint32 a, quint32 b, quint32 c)
    {
        return FindSignatureVector<32>(p, end, a, b, c);
    }

    // One signature (the local-header scan's case): four compares and one mask per 32 windows.
    __attribute__((target("avx2"))) const unsigned char* FindOneSignatureAvx2(
        const unsigned char* p, const unsigned char* end, quint32 sig)
    {
        typedef char Bytes __attribute__((vector_size(32)));
        const auto byteOf = [sig](int i) { return static_cast<char>(sig >> (8 * i)); };
        const char s0 = byteOf(0), s1 = byteOf(1), s2 = byteOf(2), s3 = byteOf(3);
        while (end - p >= 32 + 3) {
            Bytes v0, v1, v2, v3;
            std::memcpy(&v0, p, 32);
            std::memcpy(&v1, p + 1, 32);
            std::memcpy(&v2, p + 2, 32);
            std::memcpy(&v3, p + 3, 32);
            const Bytes hits = (v0 == s0) & (v1 == s1) & (v2 == s2) & (v3 == s3);
            if (const unsigned bits = unsigned(__builtin_ia32_pmovmskb256(hits)))
                return p + __builtin_ctz(bits);
            p += 32;
        }
        return FindSignatureOneByOne(p, end, sig, sig, sig);
    }
#endif
#endif

    // The first window start p in [begin, end - 4] whose four bytes read `a`, `b` or `c`. Many
    // windows are compared per step in vector registers (AVX2 where the processor has it, else
    // SSE2 or NEON), so even data where nearly every byte could start a signature is searched at
    // memory speed.
    const unsigned char* FindSignature(
        const unsigned char* p, const unsigned char* end, quint32 a, quint32 b, quint32 c)
    {
#ifdef OBRENTA_VECTOR_SCAN
#if defined(__x86_64__) || defined(__i386__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && a == b && a == c)
            return FindOneSignatureAvx2(p, end, a);
        if (avx2)
            return FindSignatureAvx2(p, end, a, b, c);
#endif
        return FindSignatureVector<16>(p, end, a, b, c);
#else
        return FindSignatureOneByOne(p, end, a, b, c);
#endif
    }
}

BufferedWindowReader::BufferedWindowReader(const ByteReader& file, std::stop_token stop, std::size_t bufferSize)
    : m_file(file)
    , m_stop(std::move(stop))
    , m_buffer(
          new unsigned char[std::size_t(std::clamp<quint64>(file.Length(), 64, std::max<std::size_t>(bufferSize, 64)))])
    , m_capacity(std::size_t(std::clamp<quint64>(file.Length(), 64, std::max<std::size_t>(bufferSize, 64))))
{
}

bool BufferedWindowReader::CheckStop()
{
    if (m_stop.stop_requested())
        m_stopRequested = true;
    return m_stopRequested;
}

bool BufferedWindowReader::Fill(quint64 offset)
{
    m_base = offset;
    m_size = m_file.ReadAt(offset, m_buffer.get(), m_capacity);
    return m_size > 0;
}

std::optional<quint64> BufferedWindowReader::FindWindow(quint64 from, quint32 first, quint32 second, quint32 third)
{
    if (third == 0)
        third = first;
    const quint64 length = Length();
    Q_ASSERT((first & 0xFFFF) == (second & 0xFFFF) && (first & 0xFFFF) == (third & 0xFFFF));
    quint64 pos = from;
    while (pos <= length && length - pos >= 4) {
        // Make the buffer hold at least the window at pos.
        if (pos < m_base || pos + 4 > m_base + m_size) {
            if (CheckStop())
                return std::nullopt;
            if (!Fill(pos) || m_size < 4)
                return std::nullopt;
        }
        const unsigned char* begin = m_buffer.get() + (pos - m_base);
        const unsigned char* end = m_buffer.get() + m_size;
        if (const unsigned char* hit = FindSignature(begin, end, first, second, third))
            return m_base + quint64(hit - m_buffer.get());
        // No match among the complete windows of this buffer; continue with the first window
        // that did not fit (it may straddle the buffer's end).
        const quint64 nextPos = m_base + (m_size >= 3 ? m_size - 3 : 0);
        pos = std::max(nextPos, pos + 1);
        if (pos + 4 > m_base + m_size && m_base + m_size >= length)
            return std::nullopt;
    }
    return std::nullopt;
}

std::size_t BufferedWindowReader::ReadAt(quint64 offset, void* out, std::size_t size)
{
    if (size == 0)
        return 0;
    if (offset >= m_base && offset + size <= m_base + m_size) {
        std::memcpy(out, m_buffer.get() + (offset - m_base), size);
        return size;
    }
    if (size > m_capacity)
        return m_file.ReadAt(offset, out, size);
    Fill(offset);
    const std::size_t n = std::min(size, m_size);
    std::memcpy(out, m_buffer.get(), n);
    return n;
}

} // namespace recovery
