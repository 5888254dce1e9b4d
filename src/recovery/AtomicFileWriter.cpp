/*
 * Writes into an exclusively created temporary file in the target's folder, then puts it in the
 * target's place with one rename. The expected order is Open, the Write calls, then Commit, which
 * closes the file through Finish before renaming. The descriptor and the temporary name are
 * tracked apart, so a closed file can still wait for its rename or removal.
 */
#include "recovery/AtomicFileWriter.h"
#include "recovery/RecoveryLog.h"

#include "recovery/NativePath.h"
#include "recovery/SystemError.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace recovery {

namespace {
    int OpenNew(const QString& path)
    {
#ifdef _WIN32
        return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
            _S_IREAD | _S_IWRITE);
#else
        // With O_EXCL a name that exists, even as a symbolic link, fails with EEXIST, and Open
        // tries another one.
        return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
    }

    long WriteSome(int fd, const char* data, std::size_t size)
    {
#ifdef _WIN32
        // _write takes an unsigned count, so one call is capped at 1 GiB and the loop in Write
        // sends the rest.
        return _write(fd, data, unsigned(std::min<std::size_t>(size, 1u << 30)));
#else
        return long(::write(fd, data, size));
#endif
    }
}

AtomicFileWriter::AtomicFileWriter(const QString& target)
    : m_target(target)
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    Discard();
}

void AtomicFileWriter::Fail(int code)
{
    // Only the first error is kept, as later ones may just follow from it; code 0 becomes EIO so
    // that a failure has a nonzero code.
    if (m_errorCode == 0) {
        m_errorCode = code != 0 ? code : EIO;
        m_errorText = SystemErrorText(m_errorCode);
        qCDebug(lcRecovery) << "cannot write" << m_target << qPrintable(m_errorText);
    }
    m_failed = true;
}

bool AtomicFileWriter::Open()
{
    // The separator stays in the folder part: "/a/b.odt" gives "/a/", and a bare name gives an
    // empty folder, so the temporary is made in the current one.
    const qsizetype cut = std::max(m_target.lastIndexOf(QLatin1Char('/')), m_target.lastIndexOf(QDir::separator()));
    const QString folder = cut >= 0 ? m_target.left(cut + 1) : QString();
    // A short name of our own, so a target name near the length limit still gets a temporary.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = QStringLiteral(".~ot") + QString::number(QRandomGenerator::global()->generate64(), 36);
        m_fd = OpenNew(folder + name);
        if (m_fd >= 0) {
            m_tempPath = folder + name;
            m_failed = false;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    Fail(errno);
    return false;
}

bool AtomicFileWriter::Write(const char* data, std::size_t size)
{
    if (m_fd < 0 || m_failed)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const long n = WriteSome(m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno; it is reported as a full disk instead of being
            // retried forever.
            Fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool AtomicFileWriter::Commit()
{
    if (m_tempPath.isEmpty())
        return false;
    if (!Finish()) {
        Discard();
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(ToFsPath(m_tempPath), ToFsPath(m_target), ec);
    if (ec) {
        Fail(ec.value());
        Discard();
        return false;
    }
    // With the name cleared, the destructor's Discard has nothing left to remove.
    m_tempPath.clear();
    return true;
}

bool AtomicFileWriter::Finish()
{
    if (m_tempPath.isEmpty())
        return false;
    if (m_fd >= 0) {
        // close() reports late write errors of some file systems (NFS, quotas).
#ifdef _WIN32
        const int r = _close(m_fd);
#else
        const int r = ::close(m_fd);
#endif
        m_fd = -1;
        if (r != 0 && !m_failed)
            Fail(errno);
    }
    return !m_failed;
}

void AtomicFileWriter::ReleaseForOtherWriter()
{
    if (m_fd >= 0) {
#ifdef _WIN32
        _close(m_fd);
#else
        ::close(m_fd);
#endif
        m_fd = -1;
    }
}

void AtomicFileWriter::Discard()
{
    ReleaseForOtherWriter();
    if (m_tempPath.isEmpty())
        return;
    QFile::remove(m_tempPath);
    m_tempPath.clear();
}

} // namespace recovery
