#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace recovery {

// The files below a folder in packing order: depth first, each folder's entries in QDir's
// case-insensitive name order, symbolic links and other non-regular files left out. Only the
// folders on the way down are listed at a time, each as two packed strings and a few bytes per
// entry, so a work folder of any number of files costs little memory.
class FolderWalk {
public:
    // `root` without a trailing separator.
    explicit FolderWalk(const QString& root);

    // The next file: its path relative to the root (native separators) and its full path. False
    // when every file has been handed over.
    bool Next(QString& relative, QString& full);

    // Hands the root's file `name` over first, and not again at its place (a package's mimetype).
    // False, and nothing changes, when the root has no such file. Before the first Next().
    bool PutFirst(const QString& name);

    // How many files a walk of `root` hands over.
    static std::size_t CountFiles(const QString& root);

private:
    struct Item {
        std::uint32_t offset = 0; // into the folder's names
        std::uint32_t length = 0;
        bool folder = false;
    };
    struct Folder {
        QString path;
        QString names; // every entry's name, one after another
        std::vector<Item> items; // in packing order
        std::size_t next = 0;
    };

    static Folder List(const QString& path, bool sorted);

    int m_rootLength = 0;
    std::vector<Folder> m_open; // the root, then each folder on the way down
    QString m_first; // handed over before the walk, and skipped at the root
    bool m_firstPending = false;
};

} // namespace recovery
