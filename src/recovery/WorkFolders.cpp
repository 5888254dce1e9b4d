/*
 * Works out where the temporary work folders lie and deletes them with their contents. Deletion
 * runs depth first, asks for the status of each name without following links, and carries on past
 * items that cannot be removed.
 */
#include "recovery/WorkFolders.h"

#include "recovery/NativePath.h"
#include "recovery/PrivateTempFolder.h"

#include <filesystem>
#include <system_error>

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
    // List text ending in a.zip at index 3 gives the folder a.zip3 below the root.
    return JoinPath(root, FileNamePart(listText) + QString::number(index));
}

namespace {
    void DeleteBelow(const fs::path& folder)
    {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        // An error in opening or advancing the iterator ends this folder's loop only; errors of
        // single items go to codes of their own and do not stop it.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const fs::path item = it->path();
            std::error_code statusError;
            const fs::file_status status = fs::symlink_status(item, statusError);
            if (!statusError && fs::is_directory(status))
                DeleteBelow(item);
            std::error_code ignored;
            fs::remove(item, ignored); // a link goes, its target stays
        }
    }
}

void DeleteFolderTree(const QString& folder)
{
    const fs::path path = ToFsPath(folder);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec)))
        return; // missing, a file, or a link to somewhere else
    DeleteBelow(path);
}

void RemoveWorkTree(const QString& folder)
{
    if (folder.isEmpty())
        return;
    DeleteFolderTree(folder);
    std::error_code ignored;
    const fs::path path = ToFsPath(folder);
    // Checked again because DeleteFolderTree leaves a file or a link untouched, and remove would
    // delete either.
    if (fs::is_directory(fs::symlink_status(path, ignored)))
        fs::remove(path, ignored);
}

} // namespace recovery
