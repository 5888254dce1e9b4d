#pragma once

#include "input/ByteReader.h"

#include <QtGlobal>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace recovery {

// Reads a damaged file through one fixed buffer and finds four-byte signatures in it. It yields
// exactly the windows a one-byte-at-a-time walk would examine, in the same order, but searches
// memory with memchr instead of reading each offset. Memory stays at the buffer size whatever the
// file's length. One thread.
class BufferedWindowReader {
public:
    // Small enough that a buffer just copied out of the page cache is still in the core's cache
    // when it is searched: the 1 GiB scan as a process took 0.128-0.140 s with 1 MiB, 0.121-0.128 s
    // with this.
    static constexpr std::size_t kDefaultBufferSize = 256 * 1024;

    BufferedWindowReader(const ByteReader& file, std::stop_token stop, std::size_t bufferSize = kDefaultBufferSize);

    quint64 Length() const { return m_file.Length(); }

    // The first window start s >= from with s + 4 <= Length() whose bytes equal `first`, `second`
    // or `third` (little-endian; all begin with the same byte), or nothing when there is none. The stop
    // token is read each time the buffer is refilled; a request ends the search with StopRequested() set.
    std::optional<quint64> FindWindow(quint64 from, quint32 first, quint32 second, quint32 third = 0);

    // Positioned read through the buffer; short at the end of the file.
    std::size_t ReadAt(quint64 offset, void* out, std::size_t size);

    bool StopRequested() const { return m_stopRequested; }
    // Reads the stop token now (between headers), as the walk does before each window.
    bool CheckStop();

private:
    bool Fill(quint64 offset);

    const ByteReader& m_file;
    std::stop_token m_stop;
    std::unique_ptr<unsigned char[]> m_buffer; // not zero-filled: only what was read is looked at
    std::size_t m_capacity = 0;
    quint64 m_base = 0;
    std::size_t m_size = 0;
    bool m_stopRequested = false;
};

} // namespace recovery
