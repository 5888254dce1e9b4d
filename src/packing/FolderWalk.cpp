#include "packing/FolderWalk.h"

#include "workfolder/NativePath.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace recovery {

namespace {
#ifdef _WIN32
    constexpr QDir::Filters kFilters = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
#else
    // Only regular files: a pipe or a device would block or never end.
    constexpr QDir::Filters kFilters = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;
#endif
}

FolderWalk::FolderWalk(const QString& root)
    : m_rootLength(int(root.size()))
{
    m_open.push_back(List(root, true));
}

FolderWalk::Folder FolderWalk::List(const QString& path, bool sorted)
{
    Folder folder;
    folder.path = path;
    // The links stay in the list until it is sorted: QDir sorted them with the rest, and a
    // different list could order names that differ only in case differently.
    std::vector<bool> links;
    QDirIterator it(path, kFilters);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        folder.items.push_back({ std::uint32_t(folder.names.size()), std::uint32_t(name.size()), info.isDir() });
        links.push_back(info.isSymLink()); // never packs what lies outside the work folder
        folder.names += name;
    }
    std::vector<std::uint32_t> order(folder.items.size());
    std::iota(order.begin(), order.end(), 0u);
    if (sorted && order.size() > 1) {
        // QDir's order (QDir::Name | QDir::IgnoreCase): the lower-case names compared, by the same
        // std::sort over the listing in the same order, so even ties come out as they did.
        QString lower;
        std::vector<Item> lowered(folder.items.size());
        for (std::size_t i = 0; i < folder.items.size(); ++i) {
            const Item& item = folder.items[i];
            const QString l = QStringView(folder.names).mid(item.offset, item.length).toString().toLower();
            lowered[i] = { std::uint32_t(lower.size()), std::uint32_t(l.size()), false };
            lower += l;
        }
        const auto name = [&](std::uint32_t i) { return QStringView(lower).mid(lowered[i].offset, lowered[i].length); };
        std::sort(
            order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return name(a).compare(name(b)) < 0; });
    }
    std::vector<Item> items;
    items.reserve(order.size());
    for (const std::uint32_t i : order)
        if (!links[i])
            items.push_back(folder.items[i]);
    folder.items = std::move(items);
    return folder;
}

bool FolderWalk::PutFirst(const QString& name)
{
    const Folder& root = m_open.front();
    const bool found = std::any_of(root.items.begin(), root.items.end(), [&](const Item& item) {
        return !item.folder && QStringView(root.names).mid(item.offset, item.length) == name;
    });
    if (found) {
        m_first = name;
        m_firstPending = true;
    }
    return found;
}

bool FolderWalk::Next(QString& relative, QString& full)
{
    if (m_firstPending) {
        m_firstPending = false;
        full = JoinPath(m_open.front().path, m_first);
        relative = full.mid(m_rootLength + 1);
        return true;
    }
    while (!m_open.empty()) {
        Folder& folder = m_open.back();
        if (folder.next >= folder.items.size()) {
            m_open.pop_back();
            continue;
        }
        const Item item = folder.items[folder.next++];
        const QStringView name = QStringView(folder.names).mid(item.offset, item.length);
        if (item.folder) {
            // The reference into the list ends here: the push may move it.
            const QString path = JoinPath(folder.path, name.toString());
            m_open.push_back(List(path, true));
            continue;
        }
        if (m_open.size() == 1 && !m_first.isEmpty() && name == m_first)
            continue; // handed over first
        full = JoinPath(folder.path, name.toString());
        relative = full.mid(m_rootLength + 1);
        return true;
    }
    return false;
}

std::size_t FolderWalk::CountFiles(const QString& root)
{
    std::size_t files = 0;
    std::vector<QString> pending { root };
    while (!pending.empty()) {
        const Folder folder = List(pending.back(), false);
        pending.pop_back();
        for (const Item& item : folder.items) {
            if (item.folder)
                pending.push_back(
                    JoinPath(folder.path, QStringView(folder.names).mid(item.offset, item.length).toString()));
            else
                ++files;
        }
    }
    return files;
}

} // namespace recovery
