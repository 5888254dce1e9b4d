#pragma once

#include <QDir>
#include <QString>

#include <sys/mount.h>

namespace testsupport {

// A real file system of a few hundred KiB (tmpfs) mounted for one test, so that writes fail with
// ENOSPC as on a full disk. Mounting needs the privilege to mount (root in CI); IsMounted() says
// whether it worked. Unmounted again when the object goes.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& path, int kibibytes)
        : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0700";
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool IsMounted() const { return m_mounted; }
    const QString& Path() const { return m_path; }

private:
    QString m_path;
    bool m_mounted = false;
};

} // namespace testsupport
