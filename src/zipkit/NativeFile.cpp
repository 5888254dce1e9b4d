/*
 * Wraps a C stream and does its own write buffering on top. Open and AdoptDuplicate both switch
 * the stream's buffering off and, for writing, go through StartWriting, which sets the three
 * positions the write path shares: where the caller stands, where the pending bytes begin, and
 * where the descriptor really is. Write and Seek mostly move only the first; WriteAt brings the
 * descriptor into line when bytes have to go out. Failures pass through Fail, which keeps the
 * first error until the next open.
 */
#include "zipkit/NativeFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zipkit {

namespace {
    // Writes are gathered up to this many bytes.
    constexpr std::size_t kWriteBehind = 1024 * 1024;

    bool SeekTo(std::FILE* file, qint64 offset, int origin)
    {
#ifdef _WIN32
        return _fseeki64(file, offset, origin) == 0;
#else
        return fseeko(file, off_t(offset), origin) == 0;
#endif
    }

    qint64 Position(std::FILE* file)
    {
#ifdef _WIN32
        return _ftelli64(file);
#else
        return ftello(file);
#endif
    }

    std::FILE* OpenFile(const QString& path, NativeFile::Mode mode)
    {
#ifdef _WIN32
        // The N flag on Windows and the e flag elsewhere keep child processes from inheriting the
        // file.
        const wchar_t* how = mode == NativeFile::Mode::Read ? L"rbN" : L"wbN";
        return _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), how);
#else
        const char* how = mode == NativeFile::Mode::Read ? "rbe" : "wbe";
        return std::fopen(QFile::encodeName(path).constData(), how);
#endif
    }
}

NativeFile::~NativeFile()
{
    // The result is lost here, so a caller that must know whether its last bytes were written has
    // to call Close() itself first.
    Close();
}

// Returns false in every case, so callers can write "return Fail()". A later failure does not
// replace the first number, which is usually the cause of the rest.
bool NativeFile::Fail()
{
    // Some C libraries leave errno at 0 for a failure they detect themselves.
    if (m_error == 0)
        m_error = errno != 0 ? errno : EIO;
    return false;
}

bool NativeFile::Open(const QString& path, Mode mode)
{
    if (m_file)
        Close();
    // Clears what the previous file left behind, including an error from closing it just above.
    // errno is zeroed before the system calls so that Fail() cannot pick up a stale value.
    m_error = 0;
    errno = 0;
    m_file = OpenFile(path, mode);
    if (!m_file)
        return Fail();
    // Must come before any other operation on the stream. Without a stream buffer, ReadOnce() can
    // read the descriptor directly and miss nothing that was read ahead.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    return mode == Mode::Read || StartWriting();
}

bool NativeFile::StartWriting()
{
    m_writing = true;
    m_pending.clear();
    errno = 0;
    // An adopted descriptor may stand anywhere in its file, so the start is asked for, not assumed
    // to be 0. A pipe has no position and fails here.
    m_cursor = Position(m_file);
    m_pendingAt = m_cursor;
    m_filePosition = m_cursor;
    return m_cursor >= 0 || Fail();
}

bool NativeFile::AdoptDuplicate(int descriptor)
{
    if (m_file)
        Close();
    m_error = 0;
    errno = 0;
#ifdef _WIN32
    const int copy = _dup(descriptor);
    m_file = copy >= 0 ? _fdopen(copy, "wb") : nullptr;
    if (!m_file && copy >= 0)
        _close(copy);
#else
    // A duplicate shares its file offset with the original, so writing here also moves the
    // caller's descriptor. Until fdopen succeeds no stream owns the copy, which is why it is
    // closed by hand on failure.
    const int copy = ::dup(descriptor);
    m_file = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (!m_file && copy >= 0)
        ::close(copy);
#endif
    if (!m_file)
        return Fail();
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    return StartWriting();
}

std::size_t NativeFile::Read(void* data, std::size_t size)
{
    if (!m_file)
        return 0;
    errno = 0;
    const std::size_t got = std::fread(data, 1, size, m_file);
    // A short count alone may just be the end of the file; only the stream's error flag makes it a
    // failure.
    if (got < size && std::ferror(m_file))
        Fail();
    return got;
}

std::size_t NativeFile::ReadOnce(void* data, std::size_t size)
{
    if (!m_file)
        return 0;
    // Repeats only when a signal interrupted the read before any byte arrived.
    for (;;) {
        errno = 0;
#ifdef _WIN32
        const long got = _read(_fileno(m_file), data, unsigned(std::min<std::size_t>(size, 1u << 30)));
#else
        const long got = long(::read(fileno(m_file), data, size));
#endif
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR) {
            Fail();
            return 0;
        }
    }
}

bool NativeFile::Write(const void* data, std::size_t size)
{
    if (!m_file || !m_writing)
        return false;
    // With 50 bytes pending from 100, a write at 120 overwrites part of them and one at 150
    // extends them. One at 151 would leave a gap of unset bytes, so the pending ones go out first.
    const qint64 pendingEnd = m_pendingAt + qint64(m_pending.size());
    // A write that does not touch or extend the pending bytes sends them first.
    if (!m_pending.empty() && (m_cursor < m_pendingAt || m_cursor > pendingEnd) && !FlushPending())
        return false;
    if (m_pending.empty())
        m_pendingAt = m_cursor;
    const std::size_t offset = std::size_t(m_cursor - m_pendingAt);
    // Exactly 1 MiB is still gathered. The order matters when the new data overlaps pending bytes:
    // the older ones must reach the file first, or they would overwrite the newer.
    if (offset + size > kWriteBehind) {
        // Too much to gather: what is pending goes, then this goes straight.
        if (!FlushPending() || !WriteAt(m_cursor, data, size))
            return false;
        m_cursor += qint64(size);
        return true;
    }
    // Grows only, so a header rewritten in the middle leaves the bytes after it in place.
    if (offset + size > m_pending.size())
        m_pending.resize(offset + size);
    std::memcpy(m_pending.data() + offset, data, size);
    m_cursor += qint64(size);
    return true;
}

bool NativeFile::WriteAt(qint64 offset, const void* data, std::size_t size)
{
    errno = 0;
    // Sequential writes skip the seek. After a failure the position is unknown, and -1 matches no
    // valid offset, so the next write seeks again.
    if (offset != m_filePosition && !SeekTo(m_file, offset, SEEK_SET)) {
        m_filePosition = -1;
        return Fail();
    }
    errno = 0;
    const bool written = std::fwrite(data, 1, size, m_file) == size;
    m_filePosition = written ? offset + qint64(size) : -1;
    return written || Fail();
}

bool NativeFile::Flush()
{
    return m_file && (!m_writing || FlushPending());
}

bool NativeFile::FlushPending()
{
    // With nothing to send, an earlier failure is still reported.
    if (m_pending.empty())
        return m_error == 0;
    const bool written = WriteAt(m_pendingAt, m_pending.data(), m_pending.size());
    m_pending.clear(); // the next write starts the pending bytes afresh at its own position
    return written;
}

bool NativeFile::Seek(qint64 offset, int origin)
{
    if (!m_file)
        return false;
    errno = 0;
    if (!m_writing)
        return SeekTo(m_file, offset, origin) || Fail();
    // While writing, only the cursor moves: from 4096, SEEK_CUR with -30 gives 4066. SEEK_END goes
    // through Size(), which sends the pending bytes first because they may lengthen the file.
    qint64 base = 0;
    if (origin == SEEK_CUR)
        base = m_cursor;
    else if (origin == SEEK_END && (base = Size()) < 0)
        return false;
    if (base + offset < 0) {
        errno = EINVAL;
        return Fail();
    }
    m_cursor = base + offset;
    return true;
}

qint64 NativeFile::Tell()
{
    if (!m_file)
        return -1;
    if (m_writing)
        return m_cursor;
    errno = 0;
    const qint64 at = Position(m_file);
    if (at < 0)
        Fail();
    return at;
}

qint64 NativeFile::Size()
{
    if (!m_file || (m_writing && !FlushPending()))
        return -1;
    errno = 0;
    const qint64 at = Position(m_file);
    // The seeks below move the descriptor, so the next WriteAt() must not rely on the old value.
    m_filePosition = -1;
    const qint64 size = at >= 0 && SeekTo(m_file, 0, SEEK_END) ? Position(m_file) : -1;
    if (size < 0 || !SeekTo(m_file, at, SEEK_SET)) {
        Fail();
        return -1;
    }
    return size;
}

// Asks the system only, so bytes still pending are not in the size.
bool NativeFile::Facts(FileFacts& facts)
{
    if (!m_file)
        return false;
#ifdef __linux__
    struct statx st { };
    // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself.
    if (statx(fileno(m_file), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return Fail();
    const auto time = [](const struct statx_timestamp& t) {
        return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
    };
    facts.size = qint64(st.stx_size);
    facts.modified = time(st.stx_mtime);
    facts.accessed = time(st.stx_atime);
    facts.created = (st.stx_mask & STATX_BTIME) ? time(st.stx_btime) : time(st.stx_ctime);
    return true;
#else
#ifdef _WIN32
    struct _stat64 st { };
    if (_fstat64(_fileno(m_file), &st) != 0)
        return Fail();
#else
    struct stat st { };
    if (fstat(fileno(m_file), &st) != 0)
        return Fail();
#endif
    facts.size = qint64(st.st_size);
    facts.modified = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtime));
    facts.accessed = QDateTime::fromSecsSinceEpoch(qint64(st.st_atime));
    facts.created = QDateTime::fromSecsSinceEpoch(qint64(st.st_ctime)); // creation time on Windows
    return true;
#endif
}

bool NativeFile::Close()
{
    if (!m_file)
        return m_error == 0;
    // Each step runs even if the one before failed, so the stream is released in any case; the
    // results are combined only at the end.
    const bool sent = !m_writing || FlushPending();
    errno = 0;
    const bool flushed = std::fflush(m_file) == 0 || Fail();
    errno = 0;
    const bool closed = std::fclose(m_file) == 0 || Fail();
    m_file = nullptr;
    m_writing = false;
    m_pending = {};
    return sent && flushed && closed && m_error == 0;
}

} // namespace zipkit
