/*
 * Picks the folder for private work files. Path() returns an override as it was given, if one is
 * set; otherwise on POSIX it tries the temporary folder, then the user's cache, and takes the
 * first that EnsurePrivate() accepts. The override is shared by all threads under a mutex.
 */
#include "workfolder/PrivateTempFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace recovery {

namespace {
    QMutex g_overrideMutex;
    QString g_override;
}

bool PrivateTempFolder::EnsurePrivate(const QString& folder)
{
#ifdef _WIN32
    return QDir().mkpath(folder);
#else
    const QByteArray native = QFile::encodeName(folder);
    struct stat st { };
    // lstat() looks at a link itself, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(native.constData(), &st) != 0) {
        if (::mkdir(native.constData(), 0700) != 0 || ::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false; // a link, a file, or somebody else's folder
    // A mode of 0755 leaves 055 under the mask, so the folder is narrowed to 0700 before use.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
#endif
}

QString PrivateTempFolder::Path()
{
    {
        QMutexLocker lock(&g_overrideMutex);
        if (!g_override.isEmpty())
            return g_override;
    }
#ifdef _WIN32
    return QDir::tempPath();
#else
    // Users can share the temporary folder, so the name carries the uid.
    const QString inTemp = QDir::tempPath() + QStringLiteral("/obrenta-torvello-") + QString::number(::getuid());
    if (EnsurePrivate(inTemp))
        return inTemp;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache)) {
        const QString inCache = cache + QStringLiteral("/obrenta-torvello");
        if (EnsurePrivate(inCache))
            return inCache;
    }
    return {};
#endif
}

void PrivateTempFolder::SetOverride(const QString& folder)
{
    QMutexLocker lock(&g_overrideMutex);
    g_override = folder;
}

} // namespace recovery
