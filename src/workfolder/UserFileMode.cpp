#include "workfolder/UserFileMode.h"

#include <QByteArray>
#include <QFile>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace recovery {

int UserFileMode()
{
#ifdef _WIN32
    return 0666;
#else
    // umask() can only be read by changing it, which races with every other thread creating
    // files; the kernel shows it in /proc/self/status instead.
    static const int mode = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
                if (!line.startsWith("Umask:"))
                    continue;
                bool ok = false;
                const int mask = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok)
                    return 0666 & ~mask;
            }
        }
        return 0644;
    }();
    return mode;
#endif
}

bool GiveUserFileMode(int fd)
{
#ifdef _WIN32
    (void)fd;
    return true;
#else
    return ::fchmod(fd, mode_t(UserFileMode())) == 0;
#endif
}

bool GiveUserFileMode(const char* path)
{
#ifdef _WIN32
    (void)path;
    return true;
#else
    return ::chmod(path, mode_t(UserFileMode())) == 0;
#endif
}

} // namespace recovery
