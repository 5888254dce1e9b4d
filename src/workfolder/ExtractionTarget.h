#pragma once

#include "workfolder/EntryOutput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace recovery {

// Where extracted entries go: a work folder on disk, or memory (fuzzing, tests). Paths are
// relative to the target's root, as an entry path with ":" removed: "/" and the native separator
// separate folders, and a leading separator is a relative part like any other. One thread.
class ExtractionTarget {
public:
    virtual ~ExtractionTarget() = default;

    // Makes every folder leading to `relativePath`; returns the system error codes of the folders
    // that could not be made (an existing folder is not an error), in order.
    virtual std::vector<int> MakeFolders(const QString& relativePath) = 0;
    // Starts a file; null with `*error` set when the target does not take it.
    virtual std::unique_ptr<EntryOutput> Create(const QString& relativePath, int* error) = 0;
    // The size of a regular file in place, or -1 (missing, a folder, a link).
    virtual qint64 FileSize(const QString& relativePath) const = 0;
    // Up to `maxBytes` of a file in place (empty when it cannot be read).
    virtual QByteArray ReadFile(const QString& relativePath, qint64 maxBytes) const = 0;
    // Removes whatever is in place under the name; a link goes, its target stays.
    virtual void Remove(const QString& relativePath) = 0;
    // Every file in place, relative to the root with "/" separators, in no particular order.
    virtual QStringList Files() const = 0;
};

} // namespace recovery
