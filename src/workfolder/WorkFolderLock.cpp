#include "workfolder/WorkFolderLock.h"

#include "input/RecoveryLog.h"
#include "workfolder/NativePath.h"
#include "workfolder/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace recovery {

namespace {
    QString LockFileOf(const QString& folder)
    {
        QString path = folder;
        while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator())))
            path.chop(1);
        return path + QStringLiteral(".lock");
    }

    void CloseFd(int fd)
    {
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
    }

    // Opens (creating when asked) and locks the lock file without waiting; -1 when it is held or
    // cannot be opened. On POSIX the descriptor is checked to still be the file under that name: a
    // sweep may have removed the name between our open() and flock().
    int OpenAndLock(const QString& lockFile, bool create, bool exclusiveCreate)
    {
#ifdef _WIN32
        int flags = _O_RDWR | _O_BINARY | _O_NOINHERIT;
        if (create)
            flags |= _O_CREAT | (exclusiveCreate ? _O_EXCL : 0);
        int fd = -1;
        // No sharing: a second opener fails while we hold it, and a held file cannot be deleted.
        _wsopen_s(&fd, reinterpret_cast<const wchar_t*>(lockFile.utf16()), flags, _SH_DENYRW, _S_IREAD | _S_IWRITE);
        return fd;
#else
        const QByteArray native = QFile::encodeName(lockFile);
        int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
        if (create)
            flags |= O_CREAT | (exclusiveCreate ? O_EXCL : 0);
        const int fd = ::open(native.constData(), flags, 0600);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held {
        }, named {};
        if (::fstat(fd, &held) != 0 || ::lstat(native.constData(), &named) != 0 || held.st_ino != named.st_ino
            || held.st_dev != named.st_dev || !S_ISREG(named.st_mode)) {
            ::close(fd);
            return -1;
        }
        return fd;
#endif
    }

    bool IsRunFolderName(const QString& name)
    {
        return name == QLatin1String("MthTemp") || name.startsWith(QLatin1String("cli-"));
    }
}

WorkFolderLock::~WorkFolderLock()
{
    Release();
}

bool WorkFolderLock::TryLock(const QString& folder, bool create, bool exclusiveCreate)
{
    const QString lockFile = LockFileOf(folder);
    const int fd = OpenAndLock(lockFile, create, exclusiveCreate);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_folder = folder;
    m_lockFile = lockFile;
    return true;
}

bool WorkFolderLock::Acquire(const QString& folder)
{
    Release();
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (TryLock(folder, true, false))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    qCInfo(lcRecovery) << "the lock of" << folder << "stays held";
    return false;
}

QString WorkFolderLock::CreateLockedFolder(const QString& parent, const QString& prefix)
{
    Release();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString folder = JoinPath(parent, prefix + QString::number(QRandomGenerator::global()->generate64(), 36));
        if (!TryLock(folder, true, true))
            continue; // the name is taken, or a sweep removed our lock file before we held it
        if (QDir().mkdir(folder))
            return folder;
        Release();
    }
    return {};
}

void WorkFolderLock::Release()
{
    if (m_fd < 0)
        return;
        // The name goes first, while we still hold the lock: whoever opens it afterwards gets a new file.
#ifdef _WIN32
    CloseFd(m_fd);
    m_fd = -1;
    QFile::remove(m_lockFile);
#else
    ::unlink(QFile::encodeName(m_lockFile).constData());
    CloseFd(m_fd);
    m_fd = -1;
#endif
    m_folder.clear();
    m_lockFile.clear();
}

QStringList WorkFolderLock::ClaimAbandonedFolders(const QString& privateFolder)
{
    QStringList claimed;
    if (privateFolder.isEmpty())
        return claimed;
    const QDir dir(privateFolder);
    QStringList candidates;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = JoinPath(privateFolder, name);
        if (IsMovedAsideName(name)) {
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                claimed.append(path);
            continue;
        }
        const QString base = name.endsWith(QLatin1String(".lock")) ? name.chopped(5) : name;
        if (IsRunFolderName(base) && !candidates.contains(base))
            candidates.append(base);
    }
    for (const QString& name : candidates) {
        const QString folder = JoinPath(privateFolder, name);
        WorkFolderLock probe;
        if (!probe.TryLock(folder, true, false))
            continue; // in use by a running program
        const QString aside = MoveAside(folder, privateFolder);
        if (!aside.isEmpty()) {
            qCInfo(lcRecovery) << "a run left" << folder;
            claimed.append(aside);
        }
        probe.Release();
    }
    return claimed;
}

} // namespace recovery
