/*
 * Serves reads and a forward search over a file through one buffer; m_base and m_size describe the
 * file range it holds. FindWindow scans that range for 32-bit little-endian values and refills as
 * it advances. ReadAt shares the buffer, so a small read just after a hit can often be served from
 * memory, but one outside the range moves it.
 */
#include "recovery/BufferedWindowReader.h"

#include <algorithm>
#include <cstring>

namespace recovery {

namespace {
    quint32 Le32(const unsigned char* p)
    {
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
}

BufferedWindowReader::BufferedWindowReader(
    const DamagedFile& file, const std::atomic<int>& jobRunning, std::size_t bufferSize)
    : m_file(file)
    , m_jobRunning(jobRunning)
    , m_buffer(std::max<std::size_t>(bufferSize, 64))
{
}

bool BufferedWindowReader::CheckStop()
{
    // A stop is latched: once seen, it holds even if the flag becomes nonzero again.
    if (m_jobRunning.load(std::memory_order_relaxed) == 0)
        m_stopRequested = true;
    return m_stopRequested;
}

bool BufferedWindowReader::Fill(quint64 offset)
{
    m_base = offset;
    m_size = m_file.ReadAt(offset, m_buffer.data(), m_buffer.size());
    return m_size > 0;
}

std::optional<quint64> BufferedWindowReader::FindWindow(quint64 from, quint32 first, quint32 second, quint32 third)
{
    // Zero means that no third value is wanted; repeating the first keeps four zero bytes from
    // matching.
    if (third == 0)
        third = first;
    const quint64 length = Length();
    // memchr looks for this one byte, so the values searched for must share their low byte.
    const unsigned char lead = static_cast<unsigned char>(first & 0xFF);
    Q_ASSERT(lead == static_cast<unsigned char>(second & 0xFF));
    quint64 pos = from;
    while (pos <= length && length - pos >= 4) {
        // Make the buffer hold at least the window at pos.
        if (pos < m_base || pos + 4 > m_base + m_size) {
            if (CheckStop())
                return std::nullopt;
            if (!Fill(pos) || m_size < 4)
                return std::nullopt;
        }
        const unsigned char* begin = m_buffer.data() + (pos - m_base);
        const unsigned char* end = m_buffer.data() + m_size;
        const unsigned char* hit
            = static_cast<const unsigned char*>(std::memchr(begin, lead, std::size_t(end - begin)));
        while (hit && end - hit >= 4) {
            const quint32 window = Le32(hit);
            if (window == first || window == second || window == third)
                return m_base + quint64(hit - m_buffer.data());
            hit = static_cast<const unsigned char*>(std::memchr(hit + 1, lead, std::size_t(end - hit - 1)));
        }
        // No match among the complete windows of this buffer; continue with the first window
        // that did not fit (it may straddle the buffer's end).
        const quint64 nextPos = m_base + (m_size >= 3 ? m_size - 3 : 0);
        // A full 64-byte buffer at base 0 holds the windows 0 to 60, so the search goes on at 61
        // and bytes 61 to 63 are read again. The pos + 1 guarantees progress.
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
        std::memcpy(out, m_buffer.data() + (offset - m_base), size);
        return size;
    }
    // A request larger than the buffer goes straight to the file and leaves the buffered range as
    // it was.
    if (size > m_buffer.size())
        return m_file.ReadAt(offset, out, size);
    Fill(offset);
    // Near the end of the file the fill can be short; the caller then gets the smaller count.
    const std::size_t n = std::min(size, m_size);
    std::memcpy(out, m_buffer.data(), n);
    return n;
}

} // namespace recovery
