#include "workfolder/WorkFolders.h"

#include "workfolder/NativePath.h"
#include "workfolder/PrivateTempFolder.h"

#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#endif

namespace recovery {

namespace fs = std::filesystem;

QString GetWorkRoot()
{
    const QString folder = PrivateTempFolder::Path();
    if (folder.isEmpty())
        return {};
    return JoinPath(folder, QStringLiteral("MthTemp"));
}

QString MakeWorkFolderPath(const QString& listText, int index)
{
    const QString root = GetWorkRoot();
    if (root.isEmpty())
        return {};
    return JoinPath(root, FileNamePart(listText) + QString::number(index));
}

namespace {
#ifdef _WIN32
    void DeleteBelow(const fs::path& folder, std::stop_token stop)
    {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (const fs::directory_iterator end; !ec && it != end && !stop.stop_requested(); it.increment(ec)) {
            const fs::path item = it->path();
            std::error_code statusError;
            const fs::file_status status = fs::symlink_status(item, statusError);
            if (!statusError && fs::is_directory(status))
                DeleteBelow(item, stop);
            std::error_code ignored;
            fs::remove(item, ignored); // a link goes, its target stays
        }
    }
#else
    // Folders deeper than this below the one being emptied are moved up to it instead of being
    // descended into, so the walk holds at most this many descriptors however deep the tree is.
    constexpr int kMaxDepth = 48;

    struct Walk {
        int topFd; // the folder being emptied
        std::stop_token stop;
        bool backwards = false; // takes each folder's entries from its end
        unsigned movedUp = 0;
        unsigned long long removed = 0;
    };

    bool IsDot(const char* name)
    {
        return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
    }

    void EmptyFolderAt(int fd, int depth, Walk& walk);

    // Removes one entry of the folder open at `fd`: a file or link at once, a folder after
    // emptying it. Failures are ignored; the passes over the top folder take what is left.
    void TakeEntry(int fd, const char* name, unsigned char type, int depth, Walk& walk)
    {
        bool folder = type == DT_DIR;
        if (type == DT_UNKNOWN) {
            struct stat st { };
            folder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!folder) {
            if (::unlinkat(fd, name, 0) == 0) {
                ++walk.removed;
                return;
            }
            if (errno != EISDIR)
                return; // a failure that is ignored (or the other walker took it)
            // The listing was out of date: a folder now stands there.
        }
        if (depth >= kMaxDepth) {
            char moved[40];
            std::snprintf(moved, sizeof moved, ".deep-%u-%llx", walk.movedUp++,
                static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
            if (::renameat(fd, name, walk.topFd, moved) == 0)
                return; // emptied when the walk comes round to it at the top
        }
        // A listing read while its folder is being emptied may miss a name: try again while that
        // still frees something.
        for (int attempt = 0; attempt < 8 && !walk.stop.stop_requested(); ++attempt) {
            const unsigned long long before = walk.removed;
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                EmptyFolderAt(child, depth + 1, walk);
            if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) {
                ++walk.removed;
                return;
            }
            if (errno != ENOTEMPTY || walk.removed == before)
                return; // gone already, or the other walker is still emptying it and removes it
        }
    }

    // Empties the folder open at `fd` (which it closes). Never follows a link: a folder is opened
    // with O_NOFOLLOW relative to its parent's descriptor, and a link is unlinked like a file.
    void EmptyFolderAt(int fd, int depth, Walk& walk)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        std::vector<std::pair<std::string, unsigned char>> listing; // backwards: read first
        while (!walk.stop.stop_requested()) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            if (IsDot(entry->d_name))
                continue;
            if (walk.backwards)
                listing.emplace_back(entry->d_name, entry->d_type);
            else
                TakeEntry(fd, entry->d_name, entry->d_type, depth, walk);
        }
        for (auto it = listing.rbegin(); it != listing.rend() && !walk.stop.stop_requested(); ++it)
            TakeEntry(fd, it->first.c_str(), it->second, depth, walk);
        ::closedir(dir);
    }

    // Passes over the top folder, open at `top`, as long as they free something: they take the
    // folders moved up from deep down, and names a listing missed.
    void EmptyTop(int top, bool backwards, std::stop_token stop)
    {
        Walk walk { top, stop, backwards };
        for (int pass = 0; pass < 1000 && !stop.stop_requested(); ++pass) {
            const unsigned long long before = walk.removed;
            // A description of its own (dup() would share the read position with the other walker).
            const int fd = ::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                break;
            EmptyFolderAt(fd, 0, walk);
            if (walk.removed == before)
                break;
        }
    }

    // Two walkers where there are two cores, one taking every folder's entries from the end: they
    // work in different folders until they meet, and deleting in different folders runs in
    // parallel in the file system (for fresh files, about twice as fast).
    void DeleteBelow(const QString& folder, std::stop_token stop)
    {
        const QByteArray native = QFile::encodeName(folder);
        const int top = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (top < 0)
            return; // missing, a file, or a link to somewhere else
        {
            std::jthread backwards;
            if (std::thread::hardware_concurrency() > 1)
                backwards = std::jthread([top, stop] { EmptyTop(top, true, stop); });
            EmptyTop(top, false, stop);
        }
        ::close(top);
    }
#endif
}

void DeleteFolderTree(const QString& folder, std::stop_token stop)
{
#ifdef _WIN32
    const fs::path path = ToFsPath(folder);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec)))
        return; // missing, a file, or a link to somewhere else
    DeleteBelow(path, stop);
#else
    DeleteBelow(folder, stop);
#endif
}

void RemoveWorkTree(const QString& folder, std::stop_token stop)
{
    if (folder.isEmpty())
        return;
    DeleteFolderTree(folder, stop);
    if (stop.stop_requested())
        return;
    std::error_code ignored;
    const fs::path path = ToFsPath(folder);
    if (fs::is_directory(fs::symlink_status(path, ignored)))
        fs::remove(path, ignored);
}

QString MoveAside(const QString& folder, const QString& into)
{
    if (folder.isEmpty())
        return {};
    const fs::path from = ToFsPath(folder);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(from, ec)))
        return {};
    const QString privateFolder = into.isEmpty() ? PrivateTempFolder::Path() : into;
    if (privateFolder.isEmpty())
        return {};
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString aside = JoinPath(
            privateFolder, QStringLiteral("trash-") + QString::number(QRandomGenerator::global()->generate64(), 36));
        std::error_code renameError;
        // rename() refuses to replace a folder that is not empty, and an unlikely name clash
        // with an empty one only loses an empty folder that was to be deleted anyway.
        fs::rename(from, ToFsPath(aside), renameError);
        if (!renameError)
            return aside;
        if (renameError != std::errc::directory_not_empty && renameError != std::errc::file_exists)
            break;
    }
    return {};
}

bool IsMovedAsideName(const QString& name)
{
    return name.startsWith(QLatin1String("trash-"));
}

} // namespace recovery
