#include "workfolder/AtomicFileWriter.h"
#include "input/RecoveryLog.h"

#include "input/SystemError.h"
#include "workfolder/NativePath.h"
#include "workfolder/UserFileMode.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace recovery {

namespace {
    // Short, so a target name near the length limit still gets a temporary beside it.
    const QLatin1String kTemporaryPrefix(".~ot");

    QString RandomTemporaryName()
    {
        return kTemporaryPrefix + QString::number(QRandomGenerator::global()->generate64(), 36);
    }

    QString FolderOf(const QString& target)
    {
        const qsizetype cut = std::max(target.lastIndexOf(QLatin1Char('/')), target.lastIndexOf(QDir::separator()));
        return cut >= 0 ? target.left(cut + 1) : QString();
    }

    int OpenNew(const QString& path)
    {
#ifdef _WIN32
        return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
            _S_IREAD | _S_IWRITE);
#else
        return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
    }

    void CloseQuietly(int& fd)
    {
        if (fd < 0)
            return;
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
        fd = -1;
    }

    long WriteSome(int fd, const char* data, std::size_t size)
    {
#ifdef _WIN32
        return _write(fd, data, unsigned(std::min<std::size_t>(size, 1u << 30)));
#else
        return long(::write(fd, data, size));
#endif
    }
}

AtomicFileWriter::AtomicFileWriter(const QString& target, bool unnamed)
    : m_target(target)
    , m_preferUnnamed(unnamed)
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    Discard();
}

void AtomicFileWriter::Fail(int code)
{
    if (m_errorCode == 0) {
        m_errorCode = code != 0 ? code : EIO;
        m_errorText = SystemErrorText(m_errorCode);
        qCDebug(lcRecovery) << "cannot write" << m_target << qPrintable(m_errorText);
    }
    m_failed = true;
}

bool AtomicFileWriter::Open()
{
    const QString folder = FolderOf(m_target);
    m_failed = false;
    if (m_preferUnnamed && OpenUnnamed(folder))
        return true;
    return OpenNamed(folder);
}

bool AtomicFileWriter::OpenInPlace()
{
#ifdef _WIN32
    return false;
#else
    // O_EXCL with O_CREAT never follows a link at the name: it fails with EEXIST.
    const int fd = ::open(QFile::encodeName(m_target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_failed = false;
    m_inPlace = true;
    m_disowned = false;
    return true;
#endif
}

int AtomicFileWriter::TakeDescriptor()
{
    if (!m_inPlace)
        return -1;
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool AtomicFileWriter::OpenUnnamed(const QString& folder)
{
#if defined(__linux__) && defined(O_TMPFILE)
    const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int fd = ::open(native.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false; // not offered here (or a failure the named temporary then reports)
    // Locked too, for the moment on commit when it may carry a temporary name.
    ::flock(fd, LOCK_EX);
    m_fd = fd;
    m_unnamed = true;
    return true;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

bool AtomicFileWriter::OpenNamed(const QString& folder)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = folder + RandomTemporaryName();
        int fd = OpenNew(path);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
#ifndef _WIN32
        // A sweep of another of our processes may remove the name between our open and our lock.
        struct stat st { };
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            CloseQuietly(fd);
            continue;
        }
        m_lockFd = ::dup(fd);
#endif
        m_fd = fd;
        m_tempPath = path;
        m_unnamed = false;
        return true;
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
            Fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool AtomicFileWriter::Finish()
{
    if (m_inPlace)
        return CloseReportingErrors();
    if (m_unnamed)
        return m_fd >= 0 && !m_failed; // it must stay open: closing it would free it
    if (m_tempPath.isEmpty())
        return false;
    return SyncData() && CloseReportingErrors();
}

bool AtomicFileWriter::SyncData()
{
    if (!m_durable || m_fd < 0 || m_failed)
        return !m_failed;
    if (!GiveUserFileMode(m_fd)) {
        Fail(errno);
        return false;
    }
#ifdef _WIN32
    if (_commit(m_fd) != 0) {
#else
    if (::fsync(m_fd) != 0) {
#endif
        Fail(errno);
        return false;
    }
    return true;
}

bool AtomicFileWriter::SyncFolder()
{
#ifdef _WIN32
    return true; // the rename is journalled with the file's own metadata
#else
    if (!m_durable)
        return true;
    int fd = ::open(QFile::encodeName(FolderOf(m_target)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true; // a folder we may not read: the entry is in place all the same
    // Some file systems cannot sync a folder (EINVAL); only a failing disk is a failure.
    const bool synced = ::fsync(fd) == 0 || errno != EIO;
    const int error = errno;
    CloseQuietly(fd);
    if (!synced)
        Fail(error);
    return synced;
#endif
}

bool AtomicFileWriter::CloseReportingErrors()
{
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

bool AtomicFileWriter::LinkIntoPlace()
{
#if defined(__linux__) && defined(O_TMPFILE)
    const QByteArray target = QFile::encodeName(m_target);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    auto link = [&](const char* name) {
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        // Without /proc only the privileged form is left.
        if (errno == ENOENT && ::linkat(m_fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
            return 0;
        return errno;
    };
    int error = link(target.constData());
    if (error == 0)
        return true;
    if (error != EEXIST) {
        Fail(error);
        return false;
    }
    // A file (or a link) of that name exists: link under a temporary name, which our lock covers,
    // and rename that over it, so the target is replaced in one step.
    const QString folder = FolderOf(m_target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray temporary = QFile::encodeName(folder + RandomTemporaryName());
        error = link(temporary.constData());
        if (error == EEXIST)
            continue;
        if (error != 0)
            break;
        if (::rename(temporary.constData(), target.constData()) == 0)
            return true;
        error = errno;
        ::unlink(temporary.constData());
        break;
    }
    Fail(error != 0 ? error : EEXIST);
    return false;
#else
    Fail(ENOSYS);
    return false;
#endif
}

bool AtomicFileWriter::Commit()
{
    if (m_inPlace) {
        if (!Finish()) {
            Discard();
            return false;
        }
        m_inPlace = false;
        return true;
    }
    if (m_unnamed) {
        // The data reaches the disk first: the name then never stands for a file still being
        // allocated, and a rename over an earlier file has nothing left to flush while it runs.
        const bool done = m_fd >= 0 && !m_failed && SyncData() && LinkIntoPlace() && SyncFolder();
        CloseQuietly(m_fd);
        m_unnamed = false;
        return done;
    }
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
    m_tempPath.clear();
    CloseQuietly(m_lockFd);
    return SyncFolder();
}

void AtomicFileWriter::Discard()
{
    CloseQuietly(m_fd);
    if (m_inPlace && !m_disowned)
        QFile::remove(m_target);
    m_inPlace = false;
    m_unnamed = false; // closing it freed it
    if (!m_tempPath.isEmpty()) {
        QFile::remove(m_tempPath); // while our lock still holds it
        m_tempPath.clear();
    }
    CloseQuietly(m_lockFd);
}

int AtomicFileWriter::RemoveAbandonedTemporaries(const QString& folder)
{
    int removed = 0;
#ifdef _WIN32
    // A temporary that its writer holds open cannot be deleted here.
    const QStringList names = QDir(folder).entryList(
        QStringList { kTemporaryPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        removed += QFile::remove(JoinPath(folder, name)) ? 1 : 0;
#else
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    const QByteArray prefix = QByteArray(kTemporaryPrefix.data(), kTemporaryPrefix.size());
    while (const dirent* entry = ::readdir(dir)) {
        if (!QByteArray(entry->d_name).startsWith(prefix))
            continue;
        int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {
        }, named {};
        // Held by its writer: in use. Free: its writer is gone (a name replaced meanwhile is left).
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino
            && named.st_dev == held.st_dev && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        CloseQuietly(fd);
    }
    ::closedir(dir);
#endif
    if (removed > 0)
        qCInfo(lcRecovery) << "removed" << removed << "temporaries left in" << folder;
    return removed;
}

} // namespace recovery
