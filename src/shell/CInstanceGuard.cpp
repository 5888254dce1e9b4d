#include "shell/CInstanceGuard.h"

#include "shell/ShellTexts.h"

#include <QDir>
#include <QStandardPaths>

namespace shell {

namespace {

    QString LockFilePath(const QString& folder)
    {
        const QString dir = folder.isEmpty() ? CInstanceGuard::DefaultFolder() : folder;
        return QDir(dir).filePath(texts::kInstanceLockName + QStringLiteral(".lock"));
    }

} // namespace

CInstanceGuard::CInstanceGuard(const QString& folder)
    : m_path(LockFilePath(folder))
    , m_lock(m_path)
{
    // Age never makes the lock stale: only a holder that is gone does (QLockFile checks its pid).
    m_lock.setStaleLockTime(0);
    m_locked = m_lock.tryLock(0);
    m_anotherInstance = !m_locked && m_lock.error() == QLockFile::LockFailedError;
}

QString CInstanceGuard::DefaultFolder()
{
    // The runtime folder is per user and per logon, like the original per-session name.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}

} // namespace shell
