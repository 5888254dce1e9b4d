#include "zipkit/NativeFile.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zipkit {

namespace {
    std::FILE* OpenFile(const QString& path, NativeFile::Mode mode)
    {
#ifdef _WIN32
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
    if (m_file)
        std::fclose(m_file);
}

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
    m_error = 0;
    errno = 0;
    m_file = OpenFile(path, mode);
    if (!m_file)
        return Fail();
    if (mode == Mode::Read)
        std::setvbuf(m_file, nullptr, _IONBF, 0);
    return true;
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
    const int copy = ::dup(descriptor);
    m_file = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (!m_file && copy >= 0)
        ::close(copy);
#endif
    return m_file != nullptr || Fail();
}

std::size_t NativeFile::Read(void* data, std::size_t size)
{
    if (!m_file)
        return 0;
    errno = 0;
    const std::size_t got = std::fread(data, 1, size, m_file);
    if (got < size && std::ferror(m_file))
        Fail();
    return got;
}

bool NativeFile::Write(const void* data, std::size_t size)
{
    if (!m_file)
        return false;
    errno = 0;
    return std::fwrite(data, 1, size, m_file) == size || Fail();
}

bool NativeFile::Seek(qint64 offset, int origin)
{
    if (!m_file)
        return false;
    errno = 0;
#ifdef _WIN32
    return _fseeki64(m_file, offset, origin) == 0 || Fail();
#else
    return fseeko(m_file, off_t(offset), origin) == 0 || Fail();
#endif
}

qint64 NativeFile::Tell()
{
    if (!m_file)
        return -1;
    errno = 0;
#ifdef _WIN32
    const qint64 at = _ftelli64(m_file);
#else
    const qint64 at = ftello(m_file);
#endif
    if (at < 0)
        Fail();
    return at;
}

qint64 NativeFile::Size()
{
    const qint64 at = Tell();
    if (at < 0 || !Seek(0, SEEK_END))
        return -1;
    const qint64 size = Tell();
    return Seek(at, SEEK_SET) ? size : -1;
}

bool NativeFile::Facts(FileFacts& facts)
{
    if (!m_file)
        return false;
#ifdef __linux__
    struct statx st { };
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
    errno = 0;
    const bool flushed = std::fflush(m_file) == 0 || Fail();
    errno = 0;
    const bool closed = std::fclose(m_file) == 0 || Fail();
    m_file = nullptr;
    return flushed && closed && m_error == 0;
}

} // namespace zipkit
