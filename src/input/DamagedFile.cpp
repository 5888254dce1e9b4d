/*
 * Opens a file read-only by descriptor and serves positioned reads from it. Open fixes the length
 * from fstat, and ByteReader::ReadAt clips requests to that length before they reach ReadSome. A
 * failed Open leaves the descriptor at -1 and the length at 0, with the error code and its text
 * kept for the caller.
 */
#include "input/DamagedFile.h"
#include "input/RecoveryLog.h"

#include "input/SystemError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace recovery {

DamagedFile::~DamagedFile()
{
    Close();
}

bool DamagedFile::Open(const QString& path)
{
    Close();
    m_errorText.clear();
    m_errorCode = 0;
#ifdef _WIN32
    m_fd = _wopen(reinterpret_cast<const wchar_t*>(path.utf16()), _O_RDONLY | _O_BINARY);
#else
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
#endif
    if (m_fd < 0) {
        m_errorCode = errno;
        m_errorText = SystemErrorText(m_errorCode);
        return false;
    }
    struct stat st { };
    if (::fstat(m_fd, &st) != 0 || (st.st_mode & S_IFMT) == S_IFDIR) {
        // Taken before Close, whose own system call may change errno. A folder can pass fstat
        // without an error, so EISDIR is supplied for it.
        const int code = (st.st_mode & S_IFMT) == S_IFDIR ? EISDIR : errno;
        Close();
        m_errorCode = code;
        m_errorText = SystemErrorText(code);
        return false;
    }
    m_length = quint64(st.st_size);
    return true;
}

void DamagedFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_length = 0;
}

std::size_t DamagedFile::ReadSome(quint64 offset, void* out, std::size_t size, int* error) const
{
    if (m_fd < 0) {
        *error = EBADF;
        return 0;
    }
    std::size_t done = 0;
    auto* bytes = static_cast<char*>(out);
    while (done < size) {
#ifdef _WIN32
        // No pread on Windows; seek and read under the single-thread rule of this class.
        if (_lseeki64(m_fd, qint64(offset + done), SEEK_SET) < 0) {
            *error = errno;
            break;
        }
        const int got = _read(m_fd, bytes + done, unsigned(std::min<std::size_t>(size - done, 1 << 30)));
#else
        // pread may return fewer bytes than asked, so the loop goes on until size is met, the file
        // ends or an error comes; an interrupted call is repeated.
        const ssize_t got = ::pread(m_fd, bytes + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
#endif
        if (got < 0) {
            *error = errno;
            qCDebug(lcRecovery) << "read error at" << (offset + done) << qPrintable(SystemErrorText(errno));
        }
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

} // namespace recovery
